// The two workbooks at full size (100,000 invoices; 300,000 product lines) against a bare
// libxlsxwriter loop in constant-memory mode that writes the same cells with the same
// formats, and the memory the exporter adds on top of the records.
#include <sys/resource.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "app/exporters/excel_exporter.h"

using namespace pharnel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// `Bare::list` writes this period as fixed text, so a change here needs the same change there.
const Date FROM = std::chrono::year{2026} / 8 / 1;
const Date TO = std::chrono::year{2026} / 8 / 31;

// Finds the line that begins with `field` and reads the number after it: for "VmRSS:" the line
// "VmRSS:   1234 kB" gives 1234, as strtol skips the blanks and stops before the unit. Pass the
// colon too, or the number would not follow directly. The result is -1 when no line matches.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Pushes the write to the kernel now, so that the stream state returned below already shows a
  // refusal.
  clear.flush();
  return static_cast<bool>(clear);
}

// Processor time of this process: the machine is shared, so wall time mostly measures the
// neighbours; both are printed.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Joins whole seconds and microseconds: 2 s and 500000 µs give 2.5.
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One measured run. `extra_mb` is how far the peak resident size rose above the size before the
// run, in units of 1024 KiB.
struct Run {
  double seconds;  // processor time
  double wall;
  double extra_mb;
};

// Times one call of `fn` and takes the growth of memory around it. The wall clock is started first
// and read last, so it encloses the processor time.
template <typename Fn>
Run measure(Fn fn) {
  const bool reset = reset_peak();
  // After a reset the peak starts again from the current size, so that size is the baseline.
  // Without a reset the old peak is the baseline, and only growth beyond it shows: a run that
  // stays below an earlier peak reports 0.
  const long before = status_kib(reset ? "VmRSS:" : "VmHWM:");
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds();
  fn();
  const double cpu = cpu_seconds() - cpu_start;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  // The peak outlives the memory freed by `fn`, so reading it afterwards is enough. From 300000
  // KiB to a peak of 340960 KiB gives 40960 / 1024 = 40.0.
  return {cpu, wall, (status_kib("VmHWM:") - before) / 1024.0};
}

// The fixed seed gives the same invoices in each process, so runs can be compared. All values come
// from one generator in order; adding or removing a draw changes every value drawn after it.
InvoiceList make_invoices(std::size_t count, int lines_each) {
  std::mt19937_64 random(20260801);
  const auto pick = [&](std::initializer_list<const char*> items) {
    return std::string(*(items.begin() + random() % items.size()));
  };
  // Rounds to a whole number and then divides by 100, which leaves two decimals: 123456.7 becomes
  // 123457 and then 1234.57. The highest result is therefore `top` / 100, so 5e9 allows amounts up
  // to 50 million.
  const auto amount = [&](double top) {
    return std::round(std::uniform_real_distribution<>(1, top)(random)) / 100;
  };
  InvoiceList invoices;
  invoices.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    auto invoice = std::make_shared<Invoice>();
    char text[64];
    invoice->khmshdon = "1";
    invoice->khhdon = pick({"C26TAA", "C26TBB", "K26TMT", "C26MHD"});
    std::snprintf(text, sizeof text, "%07zu", n + 1);
    invoice->shdon = text;
    // The remainders keep each part in range, with days from 1 to 28 and so inside the period. For
    // n = 30 the text is 2026-08-03T06:30:00Z.
    std::snprintf(text, sizeof text, "2026-08-%02zuT%02zu:%02zu:00Z", n % 28 + 1, n % 24, n % 60);
    invoice->tdlap = text;
    invoice->nky = text;
    invoice->ncma = text;
    // Padding to nine digits after the leading 0 keeps the code at ten characters even for a small
    // random number.
    std::snprintf(text, sizeof text, "0%09llu", static_cast<unsigned long long>(random() % 1000000000));
    invoice->nbmst = text;
    invoice->nbten =
        pick({"Công ty TNHH Thương mại Dịch vụ Hoàng Long", "Công ty Cổ phần Đầu tư Phát triển Sao Mai",
              "Hộ kinh doanh Nguyễn Thị Thu Hương", "Công ty TNHH Một thành viên Điện máy Xanh Lá"});
    invoice->nbdchi =
        pick({"Số 12 Đường Lê Lợi, Phường Bến Nghé, Quận 1, TP. Hồ Chí Minh",
              "Tầng 5, Tòa nhà Sông Đà, Số 165 Cầu Giấy, Hà Nội", "Lô A2, KCN Tiên Sơn, Bắc Ninh"});
    invoice->nmmst = "0312345678";
    // Every tenth name is empty, so the runs also meet empty text.
    invoice->nmten = n % 10 == 0 ? "" : "Công ty TNHH Kế toán Minh Khoa";
    invoice->nmtnmua = "Khách lẻ không lấy hóa đơn";
    invoice->nmdchi = "Số 8 Nguyễn Huệ, Quận 1, TP. Hồ Chí Minh";
    invoice->tgtcthue = amount(5e9);
    static const double rates[] = {0, 0.05, 0.08, 0.1};
    // Tax is rounded to two decimals as well: 1000.55 at 0.08 is 80.044, which becomes 80.04.
    invoice->tgtthue = std::round(*invoice->tgtcthue * rates[random() % 4] * 100) / 100;
    invoice->ttcktmai = n % 3 == 0 ? 0 : amount(1e6);
    // Stays unset on three invoices of four, so a missing amount is part of the measured work.
    if (n % 4 == 0) invoice->tgtphi = amount(1e5);
    // Net plus tax only; the discount and the fee above do not enter the total.
    invoice->tgtttbso = *invoice->tgtcthue + *invoice->tgtthue;
    invoice->dvtte = n % 50 == 0 ? "USD" : "VND";
    if (n % 50 == 0) invoice->tgia = 25410.5;
    invoice->tthai = static_cast<long long>(1 + n % 4);
    // The status occurs both as text and as a number, so both forms of `StatusCode` pass through
    // the label code.
    invoice->ttxly = n % 7 == 0 ? StatusCode(std::string("6")) : StatusCode(5LL);
    // Every second invoice carries a tax rate and the others none, which spreads them over the
    // buckets of the summary.
    if (n % 2 == 0) invoice->thttltsuat = JsonObjects{{{"tsuat", pick({"8%", "10%", "KCT", "5%"})}}};
    std::snprintf(text, sizeof text, "%s%016llX", n % 5 == 0 ? "M1-26-" : "00",
                  static_cast<unsigned long long>(random()));
    invoice->mhdon = text;
    invoice->mtdtchieu = "TC" + std::to_string(n);
    invoice->ngcnhat = n % 3 == 0 ? "" : "https://tracuu.example/" + std::to_string(n);
    invoice->gchu = "Thanh toán trong 30 ngày";
    invoice->htttoan = "TM/CK";
    invoice->nbwebsite = "hoanglong.example";
    invoice->ttttkhac =
        JsonObjects{{{"ttruong", "TotalAmountOC"}, {"dlieu", std::to_string(*invoice->tgtttbso)}}};
    // Sets an empty list before lines are added, because `Bare::detail` dereferences it without a
    // test; with `lines_each` at 0 it would otherwise be unset.
    invoice->hdhhdvu = std::vector<InvoiceLineItem>{};
    for (int l = 0; l < lines_each; ++l) {
      InvoiceLineItem line;
      line.ten = pick({"Giấy in A4 Double A 80gsm", "Mực in HP 12A chính hãng",
                       "Dịch vụ vận chuyển nội thành", "Bàn làm việc gỗ công nghiệp 1m2"});
      line.dvtinh = pick({"Ram", "Hộp", "Chuyến", "Cái"});
      line.sluong = 1 + random() % 20;
      line.dgia = amount(5e7);
      line.tsuat = 8;
      line.tchat = 1 + static_cast<long long>(random() % 3);
      line.thtien = *line.sluong * *line.dgia;
      line.stckhau = l == 0 ? 0 : amount(1e5);
      // The extra fields mix numbers with one amount kept as text, so the columns that read them
      // handle both.
      line.ttkhac = JsonObjects{{{"ttruong", "VATAmountOC"}, {"dlieu", *line.thtien * 0.08}},
                                {{"ttruong", "AmountOC"}, {"dlieu", *line.thtien * 1.08}},
                                {{"ttruong", "VATAmount"}, {"dlieu", std::to_string(*line.thtien * 0.08)}},
                                {{"ttruong", "Amount"}, {"dlieu", *line.thtien * 1.08}}};
      invoice->hdhhdvu->push_back(std::move(line));
    }
    invoices.push_back(std::move(invoice));
  }
  return invoices;
}

// The floor: the same cells and formats straight into libxlsxwriter, nothing else.
struct Bare {
  lxw_workbook* workbook;
  // The workbook owns these formats and frees them when it is closed.
  lxw_format *bold, *list_money, *detail_money, *rate, *date_text;

  explicit Bare(const fs::path& path) {
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps only the current row of a sheet in memory and writes it out
    // when a later row begins. Each sheet must therefore be filled from the top down; a cell in an
    // earlier row would be lost.
    options.constant_memory = LXW_TRUE;
    workbook = workbook_new_opt(path.c_str(), &options);
    bold = workbook_add_format(workbook);
    format_set_bold(bold);
    const auto number = [&](const char* code) {
      lxw_format* format = workbook_add_format(workbook);
      format_set_num_format(format, code);
      return format;
    };
    list_money = number("#,##0.00");
    detail_money = number("#,##0.0");
    rate = number("0.00");
    date_text = number("@");
  }

  // Picks the write call by the type the value holds. `money` is passed in because the list and
  // the detail sheet show amounts with different numbers of decimals.
  void cell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const CellValue& raw, CellKind kind,
            lxw_format* money) {
    lxw_format* format = kind == CellKind::Money      ? money
                         : kind == CellKind::Rate     ? rate
                         : kind == CellKind::DateText ? date_text
                                                      : nullptr;
    // Columns of kind Int are converted first, so that a number held as text is written as a
    // number where `_to_int` can read it.
    const CellValue value = kind == CellKind::Int ? _to_int(raw) : raw;
    if (const auto* whole = std::get_if<long long>(&value)) {
      worksheet_write_number(sheet, row, column, double(*whole), format);
    } else if (const auto* number = std::get_if<double>(&value)) {
      worksheet_write_number(sheet, row, column, *number, format);
    } else if (const auto* view = std::get_if<std::string_view>(&value); view && !view->empty()) {
      // The library reads up to a terminating zero and not to the length of the view, so a column
      // must hand out views that end where their text ends.
      worksheet_write_string(sheet, row, column, view->data(), format);
    } else if (const auto* text = std::get_if<std::string>(&value); text && !text->empty()) {
      worksheet_write_string(sheet, row, column, text->c_str(), format);
    } else if (format) {
      // Empty text fails the tests above and ends here along with missing values. The library
      // ignores a blank cell without a format, so the call is made only when there is one to keep.
      worksheet_write_blank(sheet, row, column, format);
    }
  }

  // Fills both sheets in one pass over the invoices: rows go out at once, while totals and counts
  // are gathered for the summary written afterwards. The order of rows holds for each sheet
  // separately, so the summary can wait.
  void list(const InvoiceList& invoices) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, std::string(_LIST_SHEET_NAME).c_str());
    lxw_worksheet* summary = workbook_add_worksheet(workbook, std::string(_SUMMARY_SHEET_NAME).c_str());
    const auto columns = _list_columns(InvoiceType::PURCHASE);
    // Rows count from 0: the headers are in row 5, columns 0 to 19. Freezing at row 6 keeps
    // everything down to the headers in view, and the data starts there.
    worksheet_autofilter(sheet, 5, 0, 5, 19);
    worksheet_freeze_panes(sheet, 6, 0);
    worksheet_write_string(sheet, 2, 0, "DANH SÁCH HÓA ĐƠN", bold);
    worksheet_write_string(sheet, 3, 0, "Từ ngày 01-08-2026 đến ngày 31-08-2026", nullptr);
    for (lxw_col_t c = 0; c < 20; ++c) worksheet_write_string(sheet, 5, c, columns[c].header.c_str(), bold);
    lxw_row_t row = 6;
    long long position = 0;
    double before_tax = 0, tax = 0, to_pay = 0;
    std::map<std::string, long long> buckets, statuses;
    for (const auto& invoice : invoices) {
      ++position;
      for (lxw_col_t c = 0; c < 20; ++c) {
        // A column without a value function is the running number, which starts at 1 because
        // `position` is raised before the row is written.
        cell(sheet, row, c, columns[c].value ? columns[c].value(*invoice) : CellValue(position),
             columns[c].kind, list_money);
      }
      ++row;
      // An unset amount counts as 0 in the totals.
      before_tax += invoice->tgtcthue.value_or(0);
      tax += invoice->tgtthue.value_or(0);
      to_pay += invoice->tgtttbso.value_or(0);
      ++buckets[_tax_rate_bucket(*invoice)];
      ++statuses[invoice->ttxly_label()];
    }
    // Widths may follow the rows even in constant-memory mode, as the library holds them until the
    // workbook is closed.
    for (lxw_col_t c = 0; c < 20; ++c) worksheet_set_column(sheet, c, c, 20, nullptr);
    worksheet_write_string(summary, 0, 0, "Tổng số hóa đơn", bold);
    worksheet_write_number(summary, 0, 1, double(invoices.size()), list_money);
    worksheet_write_number(summary, 1, 1, before_tax, list_money);
    worksheet_write_number(summary, 2, 1, tax, list_money);
    worksheet_write_number(summary, 3, 1, to_pay, list_money);
    // The buckets start at row 6 and the statuses at row 13, which leaves room for seven buckets.
    // With an eighth, the two blocks would meet in row 13.
    lxw_row_t summary_row = 6;
    for (const auto bucket : _TAX_RATE_BUCKETS) {
      worksheet_write_string(summary, summary_row, 0, ("Thuế suất " + std::string(bucket)).c_str(), nullptr);
      // Looking up a bucket that no invoice fell into adds it with 0, so every rate gets its row.
      worksheet_write_number(summary, summary_row++, 1, double(buckets[std::string(bucket)]), nullptr);
    }
    summary_row = 13;
    // The map is sorted by label, so the order of these rows does not depend on the order of the
    // invoices.
    for (const auto& [status, count] : statuses) {
      worksheet_write_string(summary, summary_row, 0, ("Trạng thái: " + status).c_str(), nullptr);
      worksheet_write_number(summary, summary_row++, 1, double(count), nullptr);
    }
  }

  // One row for each product line, with the fields of its invoice repeated. Headers are in row 1
  // and data from row 2, so 300,000 lines end at row 300001, well below the limit of 1,048,576
  // rows in a sheet.
  void detail(const InvoiceList& invoices) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, std::string(_DETAIL_SHEET_NAME).c_str());
    worksheet_autofilter(sheet, 1, 0, 1, 45);
    worksheet_freeze_panes(sheet, 2, 0);
    for (lxw_col_t c = 0; c < 46; ++c) {
      worksheet_write_string(sheet, 1, c, std::string(_DETAIL_COLUMNS[c].header).c_str(), bold);
    }
    lxw_row_t row = 2;
    for (const auto& invoice : invoices) {
      for (const auto& line : *invoice->hdhhdvu) {
        for (lxw_col_t c = 0; c < 46; ++c) {
          cell(sheet, row, c, _DETAIL_COLUMNS[c].value(*invoice, line), _DETAIL_COLUMNS[c].kind,
               detail_money);
        }
        ++row;
      }
    }
    for (lxw_col_t c = 0; c < 46; ++c) worksheet_set_column(sheet, c, c, 20, nullptr);
  }

  // Writes the file and frees the workbook with its formats, so call it once, as the last use of
  // the object.
  lxw_error close() { return workbook_close(workbook); }
};

}  // namespace

int main() {
  // `mkdtemp` replaces the six X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/pharnel_bench_XXXXXX";
  const fs::path folder = mkdtemp(pattern);
  // Built before any measurement, so the records are part of the memory baseline and not of the
  // extra memory reported.
  const InvoiceList invoices = make_invoices(100000, 3);  // 300,000 lines

  const auto export_list = [&] {
    export_invoice_list_to_excel(invoices, FROM, TO, InvoiceType::PURCHASE, folder / "list.xlsx");
  };
  const auto export_detail = [&] { export_invoice_detail_to_excel(invoices, folder / "detail.xlsx"); };
  const auto bare_list_loop = [&] {
    // Opening and closing belong to the measured time, since the workbook file is put together on
    // close, just as an exporter call has to deliver a finished file.
    Bare bare(folder / "bare_list.xlsx");
    bare.list(invoices);
    if (bare.close() != LXW_NO_ERROR) std::fprintf(stderr, "bare list failed\n");
  };
  const auto bare_detail_loop = [&] {
    Bare bare(folder / "bare_detail.xlsx");
    bare.detail(invoices);
    if (bare.close() != LXW_NO_ERROR) std::fprintf(stderr, "bare detail failed\n");
  };
  // The exporter first, so that its peak memory is not hidden by the bare run's. Each side
  // runs twice, in the order exporter, bare, bare, exporter, and keeps its faster run: the
  // first run of the process pays for cold caches, and the machine is shared.
  const auto faster = [](Run a, const Run& b) {
    if (b.seconds < a.seconds) a.seconds = b.seconds, a.wall = b.wall;
    return a;
  };
  // The first runs are the left argument of `faster` below, so the memory figures printed at the
  // end come from here.
  Run list = measure(export_list);
  Run detail = measure(export_detail);
  Run bare_list = measure(bare_list_loop);
  Run bare_detail = measure(bare_detail_loop);
  bare_list = faster(bare_list, measure(bare_list_loop));
  bare_detail = faster(bare_detail, measure(bare_detail_loop));
  list = faster(list, measure(export_list));
  detail = faster(detail, measure(export_detail));

  std::printf("list export seconds: cpu %.2f, wall %.2f; bare loop cpu %.2f, wall %.2f\n", list.seconds,
              list.wall, bare_list.seconds, bare_list.wall);
  std::printf("detail export seconds: cpu %.2f, wall %.2f; bare loop cpu %.2f, wall %.2f\n", detail.seconds,
              detail.wall, bare_detail.seconds, bare_detail.wall);
  // The ratio uses processor time: 5.0 s against 4.0 s is 1.25 and just meets the target.
  std::printf("list export ratio: %.3f (target <= 1.25)\n", list.seconds / bare_list.seconds);
  std::printf("detail export ratio: %.3f (target <= 1.25)\n", detail.seconds / bare_detail.seconds);
  std::printf("list export extra memory: %.1f MB (target < 64)\n", list.extra_mb);
  std::printf("detail export extra memory: %.1f MB (target < 64)\n", detail.extra_mb);
  fs::remove_all(folder);
  return 0;
}
