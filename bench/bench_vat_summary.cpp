// The VAT summary of 100,000 invoices against the table's own sums line for the same rows:
// the summary reads every rate entry of every invoice, the sums line three amounts.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

#include "app/models/invoice_figures.h"
#include "app/ui/invoice_table.h"
#include "bench_support.h"

using namespace pharnel;
using bench::best_of;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int row_count = 100000;
  const InvoiceList invoices = bench::generated_purchases(row_count);
  std::size_t entries = 0;
  for (const auto& invoice : invoices) entries += invoice->thttltsuat ? invoice->thttltsuat->size() : 0;

  // The table: a new result, then its sums line, which reads every row's amounts once.
  InvoiceTableModel model;
  long long shown = 0;
  VatSummary summary;
  // The two take turns, so that a busy spell of the machine slows both alike and the ratio
  // compares their best runs under the same load.
  double table_seconds = 1e30;
  double summary_seconds = 1e30;
  for (int round = 0; round < 15; ++round) {
    table_seconds = std::min(table_seconds, best_of(1, [&] {
                               model.set_invoices(invoices);
                               shown = model.shown_totals().count;
                             }));
    summary_seconds = std::min(summary_seconds, best_of(1, [&] { summary = summarize_vat(invoices); }));
  }
  if (shown != row_count || summary.counted + summary.left_out + summary.unconverted != row_count) {
    std::fprintf(stderr, "the two passes did not see every row\n");
    return 1;
  }
  std::printf("rows: %d, rate entries: %zu, left out: %lld, not converted: %lld\n", row_count, entries,
              summary.left_out, summary.unconverted);
  std::printf("  table sums line: %.2f ms, VAT summary: %.2f ms\n", table_seconds * 1000,
              summary_seconds * 1000);
  std::printf("vat summary ratio (summary of %d invoices / the table's sums line): %.3f (target <= 2)\n",
              row_count, summary_seconds / table_seconds);
  return 0;
}
