#pragma once
// The sums of an invoice list's three amounts, exact to the cent: the same figures on screen
// and in the list workbook's summary, however many invoices there are.

#include "app/models/invoice.h"
#include "app/utils/money.h"

namespace pharnel {

// Absent amounts count as 0. Adding and removing one invoice at a time keeps the sums exact,
// so a view can follow marks and filters without summing again.
struct InvoiceTotals {
  CentsSum before_tax;  // tgtcthue
  CentsSum tax;         // tgtthue
  CentsSum to_pay;      // tgtttbso
  long long count = 0;

  void add(const Invoice& invoice);
  void remove(const Invoice& invoice);
};

InvoiceTotals total_of(const InvoiceList& invoices);

}  // namespace pharnel
