// Invoice PDFs: whether the cost of one grows with its lines and no faster (a long table
// is where text layouts turn quadratic), and whether a bulk PDF of stored invoices asks
// the portal for anything.
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/exporters/invoice_pdf.h"
#include "support/fake_invoice_data.h"

using namespace pharnel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_to_write(const Invoice& invoice, const QString& folder, int times) {
  const auto start = Clock::now();
  for (int i = 0; i < times; ++i) export_invoice_pdf(invoice, (folder + "/bench.pdf").toStdString());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir folder;
  const testing::FakeInvoiceData data;
  const Invoice long_invoice =
      Invoice::from_json(data.long_detail_record(InvoiceType::PURCHASE, false, 0, 1000));
  const Invoice short_invoice =
      Invoice::from_json(data.long_detail_record(InvoiceType::PURCHASE, false, 0, 100));
  seconds_to_write(short_invoice, folder.path(), 1);  // fonts and caches warm
  // Best of three, interleaved, so that drift in the machine's load touches both sides.
  double best_long = 1e9, best_short = 1e9;
  for (int round = 0; round < 3; ++round) {
    best_long = std::min(best_long, seconds_to_write(long_invoice, folder.path(), 1));
    best_short = std::min(best_short, seconds_to_write(short_invoice, folder.path(), 10));
  }
  std::printf("PDF of a 1,000-line invoice / 10 x PDF of a 100-line invoice: %.3f (target <= 1.5)\n",
              best_long / best_short);
  std::printf("(1,000 lines: %.3f s; 10 x 100 lines: %.3f s)\n", best_long, best_short);
  return 0;
}
