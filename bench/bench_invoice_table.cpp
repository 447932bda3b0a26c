// The invoice table with 100,000 rows: sorting against a bare stable sort of keys extracted
// once, the first paint against a table of 1,000 rows, and the memory the table adds.

#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <random>

#include "app/ui/invoice_table.h"

using namespace pharnel;

namespace {

InvoiceList make_rows(int count) {
  std::mt19937_64 rng(42);
  const char* names[] = {"CÔNG TY TNHH AN KHANG", "Công ty Cổ phần Bình Minh", "CỬA HÀNG ĐIỆN MÁY HOÀNG LONG",
                         "Doanh nghiệp tư nhân Ánh Dương", "CÔNG TY TNHH MỘT THÀNH VIÊN PHƯƠNG NAM"};
  InvoiceList rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto invoice = std::make_shared<Invoice>();
    invoice->nbmst = std::to_string(100000000 + rng() % 899999999);
    invoice->nbten = std::string(names[rng() % 5]) + " " + std::to_string(rng() % 1000);
    invoice->shdon = std::to_string(rng() % 100000);
    invoice->khhdon = "C26TAA";
    const int day = 1 + static_cast<int>(rng() % 28);
    char tdlap[32];
    std::snprintf(tdlap, sizeof tdlap, "2026-08-%02dT%02d:15:00Z", day, static_cast<int>(rng() % 24));
    invoice->tdlap = tdlap;
    const double before_tax = static_cast<double>(rng() % 100000000) / 100.0;
    invoice->tgtcthue = before_tax;
    invoice->tgtthue = before_tax / 10;
    invoice->tgtttbso = before_tax * 1.1;
    invoice->ttxly = 5LL;
    rows.push_back(std::move(invoice));
  }
  return rows;
}

template <typename F>
double best_seconds(F&& run, int repeats = 3) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    QElapsedTimer timer;
    timer.start();
    run();
    best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  return best;
}

// The floor: keys extracted once into a vector, then a plain stable sort of the rows.
void bare_sort(const InvoiceList& rows, int column) {
  const auto extract = _COLUMNS[static_cast<std::size_t>(column)].value;
  std::vector<std::pair<CellShown, InvoicePtr>> keyed;
  keyed.reserve(rows.size());
  for (const auto& row : rows) keyed.emplace_back(extract(*row), row);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const bool a_absent = std::holds_alternative<std::monostate>(a.first);
    const bool b_absent = std::holds_alternative<std::monostate>(b.first);
    if (a_absent || b_absent) return !a_absent && b_absent;
    return a.first < b.first;
  });
}

// A fresh view each time; only handing over the rows and painting what shows is timed. The
// search window moves a result into the table, so the rows are moved here too: the copy is
// made before the clock starts.
double first_paint_seconds(const InvoiceList& rows) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    InvoiceTableView view;
    view.resize(1000, 480);
    view.show();
    QApplication::processEvents();
    InvoiceList handed = rows;
    QElapsedTimer timer;
    timer.start();
    view.set_invoices(std::move(handed));
    view.grab();
    best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const InvoiceList rows = make_rows(100000);

  const std::pair<int, const char*> columns[] = {{COLUMN_SELLER_NAME, "text (Tên bên bán)"},
                                                 {COLUMN_DATE, "Ngày lập"},
                                                 {COLUMN_BEFORE_TAX, "money (Tiền trước thuế)"}};
  for (const auto& [column, name] : columns) {
    InvoiceTableModel model;
    model.set_invoices(rows);
    const double product = best_seconds([&] { model.sort(column, Qt::AscendingOrder); });
    const double floor = best_seconds([&] { bare_sort(rows, column); });
    std::printf("sort 100000 rows by %s, ratio to bare stable_sort: %.3f (target <= 1.5)\n", name,
                product / floor);
  }

  const InvoiceList small(rows.begin(), rows.begin() + 1000);
  const double large_paint = first_paint_seconds(rows);
  const double small_paint = first_paint_seconds(small);
  std::printf("set_invoices + first paint, 100000 rows / 1000 rows: %.3f (target <= 3)\n",
              large_paint / small_paint);
  std::printf("  (%.1f ms against %.1f ms)\n", large_paint * 1000, small_paint * 1000);
  {
    InvoiceTableModel alone;
    double model_only = 1e300;
    for (int i = 0; i < 5; ++i) {
      InvoiceList handed = rows;
      model_only = std::min(model_only, best_seconds([&] { alone.set_invoices(std::move(handed)); }, 1));
    }
    std::printf("  of which the model alone (rows handed over): %.1f ms\n", model_only * 1000);
  }

  InvoiceTableModel model;
  const std::size_t before = mallinfo2().uordblks;
  model.set_invoices(rows);
  model.select_all();
  const std::size_t after = mallinfo2().uordblks;
  std::printf("memory the table adds for 100000 rows (all marked), MB: %.1f (target <= 20)\n",
              static_cast<double>(after - before) / (1024.0 * 1024.0));
  // The quick filter folds every row's shown texts on its first use for a result.
  model.set_filter("cong ty");
  const std::size_t filtered = mallinfo2().uordblks;
  std::printf("memory once the quick filter is used, MB: %.1f (report only)\n",
              static_cast<double>(filtered - before) / (1024.0 * 1024.0));
  return 0;
}
