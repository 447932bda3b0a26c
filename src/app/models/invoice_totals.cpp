#include "app/models/invoice_totals.h"

namespace pharnel {

InvoiceAmounts amounts_of(const Invoice& invoice) {
  return {to_cents(invoice.tgtcthue), to_cents(invoice.tgtthue), to_cents(invoice.tgtttbso)};
}

void InvoiceTotals::add(const InvoiceAmounts& amounts) {
  before_tax.add(amounts.before_tax);
  tax.add(amounts.tax);
  to_pay.add(amounts.to_pay);
  ++count;
}

void InvoiceTotals::remove(const InvoiceAmounts& amounts) {
  before_tax.remove(amounts.before_tax);
  tax.remove(amounts.tax);
  to_pay.remove(amounts.to_pay);
  --count;
}

InvoiceTotals total_of(const InvoiceList& invoices) {
  InvoiceTotals totals;
  for (const auto& invoice : invoices) totals.add(*invoice);
  return totals;
}

}  // namespace pharnel
