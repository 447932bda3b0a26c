#pragma once
// The sums of an invoice list's three amounts, exact to the cent: the same figures on screen
// and in the list workbook's summary, however many invoices there are.

#include "app/models/invoice.h"
#include "app/utils/money.h"

namespace pharnel {

// One invoice's three amounts in whole cents, absent as 0. A view can keep one per row, read
// once per search result, so that totals over many rows read a compact array rather than
// every record.
struct InvoiceAmounts {
  long long before_tax = 0;  // tgtcthue
  long long tax = 0;         // tgtthue
  long long to_pay = 0;      // tgtttbso
};
InvoiceAmounts amounts_of(const Invoice& invoice);

// Adding and removing one invoice at a time keeps the sums exact, so a view can follow marks
// and filters without summing again.
struct InvoiceTotals {
  CentsSum before_tax;
  CentsSum tax;
  CentsSum to_pay;
  long long count = 0;

  void add(const InvoiceAmounts& amounts);
  void remove(const InvoiceAmounts& amounts);
  void add(const Invoice& invoice) { add(amounts_of(invoice)); }
  void remove(const Invoice& invoice) { remove(amounts_of(invoice)); }
};

InvoiceTotals total_of(const InvoiceList& invoices);

}  // namespace pharnel
