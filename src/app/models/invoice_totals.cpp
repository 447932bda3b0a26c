#include "app/models/invoice_totals.h"

namespace pharnel {

void InvoiceTotals::add(const Invoice& invoice) {
  before_tax.add(to_cents(invoice.tgtcthue));
  tax.add(to_cents(invoice.tgtthue));
  to_pay.add(to_cents(invoice.tgtttbso));
  ++count;
}

void InvoiceTotals::remove(const Invoice& invoice) {
  before_tax.remove(to_cents(invoice.tgtcthue));
  tax.remove(to_cents(invoice.tgtthue));
  to_pay.remove(to_cents(invoice.tgtttbso));
  --count;
}

InvoiceTotals total_of(const InvoiceList& invoices) {
  InvoiceTotals totals;
  for (const auto& invoice : invoices) totals.add(*invoice);
  return totals;
}

}  // namespace pharnel
