#pragma once
// The sums of an invoice list's three amounts, exact to the cent: the same figures on screen
// and in the list workbook's summary, however many invoices there are.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/models/invoice.h"
#include "app/utils/money.h"

namespace pharnel {

// The currency of an invoice's amounts when it is not đồng: its `dvtte` without the blanks
// around it. Empty for đồng: `dvtte` absent, empty or "VND" in any case.
std::string_view foreign_currency(const Invoice& invoice);
// A currency code as the window shows it: one line, cut short; the code comes from the portal.
std::string shown_currency(std::string_view code);

// One invoice's three amounts in whole cents, absent as 0. A view can keep one per row, read
// once per search result, so that totals over many rows read a compact array rather than
// every record.
struct InvoiceAmounts {
  long long before_tax = 0;   // tgtcthue
  long long tax = 0;          // tgtthue
  long long to_pay = 0;       // tgtttbso
  std::string_view currency;  // foreign_currency; valid while the invoice lives
  bool left_out = false;      // replaced or cancelled: no longer counts (left_out_of_totals)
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

// All amounts added together as they are, for lists known to be in one currency.
InvoiceTotals total_of(const InvoiceList& invoices);

// The sums in đồng, as the list workbook's summary gives them: an invoice in another currency
// counts at its own exchange rate (`tgia`), rounded to the đồng; one without a usable rate
// cannot be counted in đồng, so it is left out of the sums and listed instead.
struct DongTotals {
  InvoiceTotals totals;
  InvoiceList without_rate;  // in list order
};
DongTotals totals_in_dong(const InvoiceList& invoices);

// Sums that never add two currencies into one figure: đồng apart, and each other currency
// apart. The window shows these.
struct TotalsByCurrency {
  InvoiceTotals dong;
  std::map<std::string, InvoiceTotals, std::less<>> foreign;  // by code; an emptied entry stays at count 0
  long long count = 0;                                        // every invoice added, those left out included
  // Replaced and cancelled invoices are only counted here, unless every status counts as the
  // portal lists them.
  long long left_out = 0;
  bool every_status = false;

  void add(const InvoiceAmounts& amounts);
  void remove(const InvoiceAmounts& amounts);
  // Whether any counted invoice is in a currency other than đồng.
  bool has_foreign() const;
};

TotalsByCurrency totals_by_currency(const InvoiceList& invoices, bool every_status = false);

}  // namespace pharnel
