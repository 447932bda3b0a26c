/*
 * Exports invoices to real .xlsx files in temporary folders, reads them back with XlsxWorkbook and
 * compares cells, formats, widths and sheet settings with values written out here. Most invoices
 * start from list_invoice, so changing one of its fields moves the expected values of many tests.
 * The cell tables share add_cell_columns and check_cell, and export the workbook again for every
 * row. Other tests call the exporter's underscore helpers directly. The last group covers names,
 * folders, full disks and the locale; where it changes the umask, the file-size limit or the
 * locale, it restores them before checking results, because they belong to the whole process.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>

#include "app/exporters/excel_exporter.h"
#include "app/models/invoice_totals.h"
#include "support/split_mix.h"
#include "support/xlsx_reader.h"

// Both types are used as test data columns and so must be known to QVariant. The macro specialises
// a global template, which is why these lines stand before the namespaces.
Q_DECLARE_METATYPE(pharnel::testing::XlsxCell::Type)
Q_DECLARE_METATYPE(pharnel::InvoiceType)

using namespace pharnel;
using namespace pharnel::testing;
using namespace std::chrono;

namespace {

using Type = XlsxCell::Type;
// The range shows up in the title line and the suggested file names. It does not filter the list:
// summary_sums_are_exact_to_the_cent exports invoices without any date, and they all count.
const Date FROM = year{2026} / 8 / 1;
const Date TO = year{2026} / 8 / 31;

// Expects a JSON array and returns its elements in order. A broken literal throws from parse, so a
// typing mistake in the test data does not pass as an empty list.
JsonObjects objects(const char* json) {
  JsonObjects list;
  for (const auto& item : nlohmann::ordered_json::parse(json)) list.push_back(item);
  return list;
}

// A purchase invoice issued at 17:00 UTC, so on the next day in Vietnam.
std::shared_ptr<Invoice> list_invoice() {
  auto invoice = std::make_shared<Invoice>();
  invoice->khmshdon = "1";
  invoice->khhdon = "C26TAA";
  // The leading zeros matter: the number column turns this into 123, while the suggested invoice
  // file name keeps 0000123.
  invoice->shdon = "0000123";
  invoice->tdlap = "2026-08-25T17:00:00Z";
  invoice->nbmst = "0101234567";
  invoice->nbten = "Công ty TNHH Hoa Sen";
  invoice->nbdchi = "12 Lê Lợi, Hà Nội";
  invoice->nmmst = "0309876543";
  // The buyer's name is empty on purpose, so that the buyer name column has to fall back to
  // nmtnmua, "Khách lẻ".
  invoice->nmten = "";
  invoice->nmtnmua = "Khách lẻ";
  invoice->nmdchi = "5 Nguyễn Huệ, TP.HCM";
  invoice->tgtcthue = 1000;
  invoice->tgtthue = 80;
  // A discount of 0 next to fees that are not set at all: the list shows the first as 0 and leaves
  // the second blank. The summary and detail tests build on the same pair.
  invoice->ttcktmai = 0;
  invoice->tgtttbso = 1080;
  invoice->dvtte = "VND";
  invoice->tthai = 1LL;
  invoice->ttxly = 5LL;
  invoice->mhdon = "M1-26-ABCDE";
  return invoice;
}

// The ttkhac entries repeat names on purpose, because the first entry of a name decides. AmountOC
// is null first and 108 second, so its cell stays blank; VATAmount gives 192000 and not 999.
// VATAmountOC is a number written as text, and Amount holds words that must be kept as they are.
InvoiceLineItem line(std::optional<double> thtien, std::optional<long long> tchat) {
  InvoiceLineItem item;
  item.ten = "Bút bi";
  item.dvtinh = "Cái";
  item.sluong = 2.5;
  item.dgia = 40;
  item.tsuat = 8;
  item.thtien = thtien;
  item.tchat = tchat;
  item.stckhau = 0;
  item.ttkhac = objects(R"([{"ttruong":"VATAmountOC","dlieu":"8"},{"ttruong":"AmountOC","dlieu":null},
      {"ttruong":"AmountOC","dlieu":108},{"ttruong":"VATAmount","dlieu":192000},{"ttruong":"VATAmount","dlieu":999},
      {"ttruong":"Amount","dlieu":"không rõ"}])");
  return item;
}

// Rows 3 to 5 of the detail sheet are the lines of the first invoice, rows 6 and 7 those of the
// variable named third, which is the fourth in the list. The two between them give no rows: one
// has an empty line list, the other has none set, as in a plain search record.
InvoiceList detail_invoices() {
  auto first = list_invoice();
  // 10:00 UTC is 17:00 in Vietnam and stays on the 25th. The 18:30 on the next line is 01:30 there
  // and moves to the 26th, so the two date columns differ although the stamps share a day.
  first->nky = "2026-08-25T10:00:00Z";
  first->ncma = "2026-08-25T18:30:00Z";
  first->mhdon = "00ABCDEF";
  first->tgia = 24000;
  first->tgtphi = 5;
  first->tgtttbso = 2592000;
  // A zero TotalAmountOC counts as not given: the payment total falls back to tgtttbso, 2592000.
  first->ttttkhac = objects(R"([{"ttruong":"TotalAmountOC","dlieu":0}])");
  first->gchu = "Ghi chú A";
  first->thtttoan = "";
  first->htttoan = "TM/CK";
  first->nbwebsite = "hoasen.example";
  first->mtdtchieu = "TRACUU01";
  first->ngcnhat = "https://tracuu.example";
  first->dvtte = "USD";
  first->hdhhdvu = {line(100, 1), line(100, 2), line(100, std::nullopt)};
  auto without_lines = list_invoice();
  without_lines->hdhhdvu = std::vector<InvoiceLineItem>{};
  auto third = list_invoice();
  third->tgia = 0;
  third->ngcnhat = "";
  third->ttttkhac = objects(R"([{"ttruong":"TotalAmountOC","dlieu":"2,5 triệu"}])");
  third->hdhhdvu = {line(100, 1), line(std::nullopt, 1)};
  return {first, without_lines, list_invoice(), third};
}

QString in(const QTemporaryDir& dir, const QString& name) {
  return dir.filePath(name);
}

QStringList entries(const QString& folder) {
  // Hidden entries are included, so a temporary file left behind under a dot name makes the folder
  // comparisons fail.
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// Gives the permission bits alone. A file that cannot be examined gives 0, which no expected mode
// equals, so a missing file fails the comparison.
unsigned fs_mode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

const QStringList PURCHASE_HEADERS = {"STT",
                                      "Ký hiệu mẫu số",
                                      "Ký hiệu hóa đơn",
                                      "Số hóa đơn",
                                      "Ngày lập",
                                      "MST người bán/MST người xuất hàng",
                                      "Tên người bán/Tên người xuất hàng",
                                      "Địa chỉ người bán",
                                      "MST người mua/MST người nhận hàng",
                                      "Tên người mua/Tên người nhận hàng",
                                      "Tổng tiền chưa thuế",
                                      "Tổng tiền thuế",
                                      "Tổng tiền chiết khấu thương mại",
                                      "Tổng tiền phí",
                                      "Tổng tiền thanh toán",
                                      "Đơn vị tiền tệ",
                                      "Tỷ giá",
                                      "Trạng thái hóa đơn",
                                      "Kết quả kiểm tra hóa đơn",
                                      "Tên file xuất hóa đơn (XML/HTML/PDF)"};

QStringList sold_headers() {
  // Indexes count from 0, so 7 to 9 are columns H to J. Purchases show seller address, buyer MST
  // and buyer name there; sales show buyer MST, buyer name and buyer address, and have no seller
  // address column.
  QStringList headers = PURCHASE_HEADERS;
  headers[7] = "MST người mua/MST người nhận hàng";
  headers[8] = "Tên người mua/Tên người nhận hàng";
  headers[9] = "Địa chỉ người mua";
  return headers;
}

const QStringList DETAIL_HEADERS = {"Mẫu số HD",
                                    "Ký hiệu hóa đơn",
                                    "Số hóa đơn",
                                    "Ngày lập hóa đơn",
                                    "Ngày người bán ký số",
                                    "Tên người bán",
                                    "MST người bán",
                                    "Địa chỉ người bán",
                                    "Tên người mua",
                                    "MST người mua",
                                    "Địa chỉ người mua",
                                    "Mã VT",
                                    "Tên hàng hóa, dịch vụ",
                                    "Đơn vị tính",
                                    "Số lượng",
                                    "Đơn giá",
                                    "Chiết khấu",
                                    "Thuế suất",
                                    "Tiền chưa thuế nguyên tệ",
                                    "Tiền thuế nguyên tệ",
                                    "Tiền sau thuế nguyên tệ",
                                    "Tiền chưa thuế (VND)",
                                    "Tiền thuế (VND)",
                                    "Tiền sau thuế (VND)",
                                    "Số tiền chiết khấu",
                                    "Tổng tiền chiết khấu thương mại",
                                    "Tổng tiền phí",
                                    "Tổng tiền thanh toán",
                                    "Tổng tiền thanh toán (VND)",
                                    "Tên file hóa đơn (XML/HTML/PDF)",
                                    "Ghi chú: Hóa đơn thay thế, điều chỉnh, bị thay thế, bị điều chỉnh",
                                    "Ghi Chú: Các trường hợp đặc biệt kế toán xem xét kỹ hơn",
                                    "Ghi chú 1",
                                    "Hình thức thanh toán",
                                    "Tính chất",
                                    "Trạng thái hóa đơn",
                                    "Kết quả kiểm tra hóa đơn",
                                    "Biển số xe",
                                    "Website người bán",
                                    "url tra cứu hóa đơn gốc",
                                    "Mã tra cứu hóa đơn gốc",
                                    "Copy dòng này lên google để tìm link tra cứu hóa đơn gốc",
                                    "Đơn vị tiền tệ",
                                    "Tỷ giá",
                                    "MCCQT",
                                    "Ngày CQT ký số"};

// Cell expectation columns shared by the cell tables.
void add_cell_columns() {
  QTest::addColumn<QString>("cell");
  QTest::addColumn<Type>("type");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("format");
}

// Numbers are compared by the text stored in the sheet, "2.5" for example, so a rounded or
// localised figure shows. The format is checked for blank cells too: an empty amount keeps its
// number format, ready for a value typed in later.
void check_cell(const XlsxWorkbook& book, const XlsxSheet& sheet) {
  QFETCH(QString, cell);
  QFETCH(Type, type);
  QFETCH(QString, value);
  QFETCH(QString, format);
  const XlsxCell found = sheet.cell(cell);
  QCOMPARE(found.type, type);
  QCOMPARE(found.value, value);
  QCOMPARE(book.number_format(found.style), format);
  QVERIFY(!book.bold(found.style));
}

}  // namespace

class TestExcelExporter : public QObject {
  Q_OBJECT
 private slots:
  // Runs before every test and every data row. The folder lives as long as the test object, so
  // files of earlier rows are still in it.
  void init() { QVERIFY(dir_.isValid()); }

  void list_layout_data();
  void list_layout();
  void list_cells_data();
  void list_cells();
  void list_widths_follow_the_longest_value();
  void empty_list_has_headers_and_zero_summary();
  void summary_blocks();
  void summary_sums_are_exact_to_the_cent();
  void summary_sums_are_in_dong();
  void detail_layout();
  void detail_cells_data();
  void detail_cells();
  void detail_widths();

  void tax_rate_bucket_data();
  void tax_rate_bucket();
  void to_int_data();
  void to_int();
  void ttkhac_data();
  void ttkhac();
  void value_labels();
  void float_text_and_lengths_data();
  void float_text_and_lengths();
  void cell_text_is_made_safe_data();
  void cell_text_is_made_safe();
  void escapes_count_as_shown();
  void unsafe_values_still_give_a_readable_file();
  void suggested_file_names();

  void never_overwrites_an_existing_file();
  void parent_folders_are_created();
  void longest_file_name_saves();
  void unusable_folder_fails_and_leaves_nothing();
  void full_disk_part_way_fails_and_leaves_nothing_data();
  void full_disk_part_way_fails_and_leaves_nothing();
  void full_disk_is_named();
  void move_into_place_takes_the_next_free_name();
  void incomplete_file_is_detected();
  void numbers_use_a_dot_under_a_vietnamese_locale();

 private:
  QTemporaryDir dir_;
  std::unique_ptr<XlsxWorkbook> list_book(InvoiceType type, const InvoiceList& invoices);
};

std::unique_ptr<XlsxWorkbook> TestExcelExporter::list_book(InvoiceType type, const InvoiceList& invoices) {
  // Tests without data rows share one file name. The old file is removed first because the
  // exporter does not overwrite: it would save under a numbered name, and old workbooks would pile
  // up. The book is read from the path the export returns, which is the one that was really
  // written.
  const QString path = in(dir_, QString("list_%1.xlsx").arg(QString::number(qHash(QTest::currentDataTag()))));
  QFile::remove(path);
  const std::string written = export_invoice_list_to_excel(invoices, FROM, TO, type, path.toStdString());
  return std::make_unique<XlsxWorkbook>(qs(written));
}

void TestExcelExporter::list_layout_data() {
  QTest::addColumn<InvoiceType>("type");
  QTest::addColumn<QStringList>("headers");
  QTest::newRow("purchase") << InvoiceType::PURCHASE << PURCHASE_HEADERS;
  QTest::newRow("sold") << InvoiceType::SOLD << sold_headers();
}

void TestExcelExporter::list_layout() {
  QFETCH(InvoiceType, type);
  QFETCH(QStringList, headers);
  const auto book = list_book(type, {list_invoice()});
  QCOMPARE(book->sheet_names, QStringList({"Danh sách hóa đơn", "Tổng hợp"}));
  QCOMPARE(book->active_sheet, 0);
  const XlsxSheet& sheet = book->sheets[0];
  QCOMPARE(sheet.cell("A3").value, QString("DANH SÁCH HÓA ĐƠN"));
  QVERIFY(book->bold(sheet.cell("A3").style));
  QCOMPARE(sheet.cell("A4").value, QString("Từ ngày 01-08-2026 đến ngày 31-08-2026"));
  QVERIFY(!book->bold(sheet.cell("A4").style));
  // These cells must be missing from the sheet altogether, not merely blank. U6 lies one past the
  // last header and A8 one below the single invoice.
  for (const char* empty : {"A1", "A2", "A5", "B3", "U6", "A8"})
    QCOMPARE(sheet.cells.count(empty), std::size_t(0));
  QCOMPARE(headers.size(), 20);
  for (int c = 1; c <= 20; ++c) {
    const XlsxCell header = sheet.cell(column_letters(c) + "6");
    QCOMPARE(header.type, Type::Text);
    QCOMPARE(header.value, headers[c - 1]);
    QVERIFY(book->bold(header.style));
  }
  QCOMPARE(sheet.frozen_at, QString("A7"));
  QCOMPARE(sheet.auto_filter, QString("A6:T6"));
}

// Row 7 is list_invoice() unchanged and row 8 is the altered copy made in list_cells. Many columns
// are read from both rows to set a plain value against its edge case.
void TestExcelExporter::list_cells_data() {
  QTest::addColumn<InvoiceType>("invoice_type");
  add_cell_columns();
  const auto p = InvoiceType::PURCHASE;
  const auto s = InvoiceType::SOLD;
  QTest::newRow("A index") << p << "A7" << Type::Number << "1"
                           << "General";
  QTest::newRow("A second index") << p << "A8" << Type::Number << "2"
                                  << "General";
  QTest::newRow("B form number as number") << p << "B7" << Type::Number << "1"
                                           << "General";
  QTest::newRow("C series") << p << "C7" << Type::Text << "C26TAA"
                            << "General";
  QTest::newRow("D 0000123 as 123") << p << "D7" << Type::Number << "123"
                                    << "General";
  QTest::newRow("D letters stay text") << p << "D8" << Type::Text << "12A"
                                       << "General";
  // 17:00 UTC is midnight in UTC+7, the first moment of the 26th. The date is written as text with
  // the "@" format, so a spreadsheet program does not reinterpret day and month.
  QTest::newRow("E next day in UTC+7") << p << "E7" << Type::Text << "26/08/2026"
                                       << "@";
  QTest::newRow("E unreadable date empty") << p << "E8" << Type::Blank << ""
                                           << "@";
  QTest::newRow("F seller MST") << p << "F7" << Type::Text << "0101234567"
                                << "General";
  QTest::newRow("G seller name") << p << "G7" << Type::Text << "Công ty TNHH Hoa Sen"
                                 << "General";
  QTest::newRow("H purchase seller address") << p << "H7" << Type::Text << "12 Lê Lợi, Hà Nội"
                                             << "General";
  QTest::newRow("I purchase buyer MST") << p << "I7" << Type::Text << "0309876543"
                                        << "General";
  QTest::newRow("J purchase buyer name fallback") << p << "J7" << Type::Text << "Khách lẻ"
                                                  << "General";
  QTest::newRow("H sold buyer MST") << s << "H7" << Type::Text << "0309876543"
                                    << "General";
  QTest::newRow("I sold buyer name") << s << "I7" << Type::Text << "Khách lẻ"
                                     << "General";
  QTest::newRow("J sold buyer address") << s << "J7" << Type::Text << "5 Nguyễn Huệ, TP.HCM"
                                        << "General";
  QTest::newRow("K before tax") << p << "K7" << Type::Number << "1000"
                                << "#,##0.00";
  QTest::newRow("L tax") << p << "L7" << Type::Number << "80"
                         << "#,##0.00";
  QTest::newRow("M zero discount stays 0") << p << "M7" << Type::Number << "0"
                                           << "#,##0.00";
  // Absent and zero differ in the list: no fee gives a blank cell, while the discount of 0 above
  // is written as 0. Both keep the money format.
  QTest::newRow("N absent fee keeps format") << p << "N7" << Type::Blank << ""
                                             << "#,##0.00";
  QTest::newRow("O total") << p << "O7" << Type::Number << "1080"
                           << "#,##0.00";
  QTest::newRow("P currency") << p << "P7" << Type::Text << "VND"
                              << "General";
  QTest::newRow("Q absent rate keeps format") << p << "Q7" << Type::Blank << ""
                                              << "0.00";
  QTest::newRow("Q rate") << p << "Q8" << Type::Number << "24000.5"
                          << "0.00";
  QTest::newRow("R status label") << p << "R7" << Type::Text << "Hóa đơn mới"
                                  << "General";
  QTest::newRow("S POS code") << p << "S7" << Type::Text << qs(std::string(_LABEL_POS_ACCEPTED)) << "General";
  QTest::newRow("S other code") << p << "S8" << Type::Text << "Đã cấp mã hóa đơn"
                                << "General";
  QTest::newRow("T file name keeps zeros") << p << "T7" << Type::Text << "2026-08-26_0000123_0101234567"
                                           << "General";
  // Without a readable date there is no file name at all, not one with a gap in it.
  QTest::newRow("T no date, no name") << p << "T8" << Type::Blank << ""
                                      << "General";
}

void TestExcelExporter::list_cells() {
  QFETCH(InvoiceType, invoice_type);
  auto second = list_invoice();
  second->shdon = "12A";
  // Day first is not the form the portal's stamps have here, so the date cannot be read; the date
  // cell and the file name of row 8 both end up blank.
  second->tdlap = "25/08/2026";
  second->tgia = 24000.5;
  // The lower-case m makes this an ordinary code, so column S shows the label for an issued code
  // and not the POS one.
  second->mhdon = "m1ABC";
  const auto book = list_book(invoice_type, {list_invoice(), second});
  check_cell(*book, book->sheets[0]);
}

// A width is the longest text in the column, header included, plus 2, with 50 as the limit.
// Characters count, not bytes: the 23 characters of the series symbol give 25. The 60 characters
// of the seller's name would give 62 and are cut to 50. A rate counts as its plain text
// "1500000.0", not as the "0.00" format would show it.
void TestExcelExporter::list_widths_follow_the_longest_value() {
  auto invoice = list_invoice();
  invoice->tgia = 1500000.0;                    // "1500000.0": 9 characters
  invoice->nbten = std::string(60, 'x');        // capped at 50
  invoice->khhdon = "Ký hiệu rất rất rất dài";  // 23 code points, more bytes
  const auto book = list_book(InvoiceType::PURCHASE, {invoice});
  const XlsxSheet& sheet = book->sheets[0];
  QCOMPARE(sheet.width(1), 5.0);    // "STT"
  QCOMPARE(sheet.width(3), 25.0);   // the long series symbol
  QCOMPARE(sheet.width(7), 50.0);   // capped
  QCOMPARE(sheet.width(17), 11.0);  // 1500000.0 beats "Tỷ giá"
  QCOMPARE(sheet.width(14), 15.0);  // "Tổng tiền phí", all values empty
  QCOMPARE(sheet.width(20), 38.0);  // header (36) beats the file name (29)
  QCOMPARE(sheet.widths.size(), std::size_t(20));
}

// Dollars count at their own rate; a currency without a rate is left out and named below the
// sums, and every block stays in its place.
void TestExcelExporter::summary_sums_are_in_dong() {
  auto dong = list_invoice();  // 1000 + 80 = 1080 đồng
  auto dollars = list_invoice();
  // Blanks and lower case around the currency must not matter: this still counts as USD at its
  // rate of 25000.
  dollars->dvtte = " usd ";
  dollars->tgia = 25000.0;
  dollars->tgtcthue = 10.0;
  dollars->tgtthue = 0.8;
  dollars->tgtttbso = 10.8;
  auto euros = list_invoice();
  euros->dvtte = "EUR";
  euros->tgia.reset();
  euros->khhdon = "C26TEU";
  euros->shdon = "77";
  euros->tgtttbso = 5.0;
  const auto book = list_book(InvoiceType::PURCHASE, {dong, dollars, euros});
  const XlsxSheet& summary = book->sheets[1];
  // All three invoices are counted, but the sums hold two. Before tax it is 1000 + 10 x 25000 =
  // 251000, tax 80 + 0.8 x 25000 = 20080, and to pay 1080 + 10.8 x 25000 = 271080.
  QCOMPARE(summary.cell("B1").value, QString("3"));
  QCOMPARE(summary.cell("B2").value, QString("251000"));
  QCOMPARE(summary.cell("B3").value, QString("20080"));
  QCOMPARE(summary.cell("B4").value, QString("271080"));
  QCOMPARE(
      summary.cell("A5").value,
      QString(
          "Các tổng trên tính bằng đồng, chưa gồm 1 hóa đơn ngoại tệ không có tỷ giá: C26TEU số 77 (EUR)."));
  QCOMPARE(summary.cell("B5").type, Type::Blank);
  // The note uses row 5, which is otherwise blank, so the tax block still starts in row 6 and the
  // status block in row 13.
  QCOMPARE(summary.cell("A6").value, QString("Thuế suất"));
  QCOMPARE(summary.cell("A13").value, QString("Theo trạng thái xử lý"));

  // Without such an invoice the row below the sums stays empty.
  const auto plain = list_book(InvoiceType::PURCHASE, {dong, dollars});
  QCOMPARE(plain->sheets[1].cell("B4").value, QString("271080"));
  QCOMPARE(plain->sheets[1].cell("A5").type, Type::Blank);
}

void TestExcelExporter::empty_list_has_headers_and_zero_summary() {
  const auto book = list_book(InvoiceType::PURCHASE, {});
  const XlsxSheet& list = book->sheets[0];
  QCOMPARE(list.cells.size(), std::size_t(22));  // title, range line, 20 headers
  // QString::size matches the exporter's character count here because each Vietnamese letter in
  // the headers is a single UTF-16 unit.
  for (int c = 1; c <= 20; ++c) QCOMPARE(list.width(c), double(PURCHASE_HEADERS[c - 1].size() + 2));
  const XlsxSheet& summary = book->sheets[1];
  for (int row = 1; row <= 4; ++row) {
    const XlsxCell value = summary.cell(QString("B%1").arg(row));
    QCOMPARE(value.type, Type::Number);
    QCOMPARE(value.value, QString("0"));
    QCOMPARE(book->number_format(value.style), QString("#,##0.00"));
  }
  // The five tax-rate rows are written even at zero. The status rows exist only for statuses that
  // occur, so nothing follows the heading in row 13.
  for (int row = 7; row <= 11; ++row) QCOMPARE(summary.cell(QString("B%1").arg(row)).value, QString("0"));
  QCOMPARE(summary.cell("A13").value, QString("Theo trạng thái xử lý"));
  QCOMPARE(summary.cell("A14").type, Type::Blank);
  QCOMPARE(summary.width(1), 23.0);  // "Theo trạng thái xử lý" has 21 characters
}

void TestExcelExporter::summary_blocks() {
  auto eight = list_invoice();  // 80 on 1000
  auto unknown_status = list_invoice();
  unknown_status->ttxly.reset();
  // Without a tax amount no rate can be worked out, so this invoice goes into the "Khác" bucket
  // and adds nothing to the tax sum.
  unknown_status->tgtthue.reset();
  auto seven = list_invoice();
  seven->ttxly = 7LL;
  // The stated rate decides the bucket: 80 on 2000.25 would round to 4% and land in "Khác", but
  // the text "10%" puts the invoice under 10%.
  seven->thttltsuat = objects(R"([{"tsuat":"10%"}])");
  seven->tgtcthue = 2000.25;
  seven->tgtttbso = 1.5;
  const auto book = list_book(InvoiceType::PURCHASE, {eight, unknown_status, seven});
  const XlsxSheet& summary = book->sheets[1];
  const QStringList a = {"Tổng số hóa đơn",
                         "Tổng tiền trước thuế",
                         "Tổng tiền thuế",
                         "Tổng tiền thanh toán",
                         "",
                         "Thuế suất",
                         "Thuế suất 0%",
                         "Thuế suất 5%",
                         "Thuế suất 8%",
                         "Thuế suất 10%",
                         "Thuế suất Khác",
                         "",
                         "Theo trạng thái xử lý",
                         "Trạng thái: 7",
                         "Trạng thái: Không xác định",
                         "Trạng thái: Tổng cục thuế đã nhận"};
  // The sums are 1000 + 1000 + 2000.25 = 4000.25, then 80 + 80 = 160 with one tax absent, then
  // 1080 + 1080 + 1.5 = 2161.5. The status rows come out in text order ("7", "Không", "Tổng"), not
  // in the order of the invoices.
  const QStringList b = {"3", "4000.25", "160", "2161.5", "", "Số lượng hóa đơn", "0", "0", "1", "1", "1",
                         "",  "",        "1",   "1",      "1"};
  for (int row = 1; row <= a.size(); ++row) {
    QCOMPARE(summary.cell(QString("A%1").arg(row)).value, a[row - 1]);
    QCOMPARE(summary.cell(QString("B%1").arg(row)).value, b[row - 1]);
  }
  QCOMPARE(summary.cell("A17").type, Type::Blank);
  for (const char* bold : {"A1", "A2", "A3", "A4", "A6", "B6", "A13"}) {
    QVERIFY2(book->bold(summary.cell(bold).style), qPrintable(bold));
  }
  for (const char* plain : {"A7", "B7", "A14", "B14"}) QVERIFY(!book->bold(summary.cell(plain).style));
  // The invoice count in B1 shares the money format of the sums below it, while the bucket counts
  // use the General format.
  QCOMPARE(book->number_format(summary.cell("B1").style), QString("#,##0.00"));
  QCOMPARE(book->number_format(summary.cell("B9").style), QString("General"));
  QCOMPARE(summary.cell("B14").type, Type::Number);
  QCOMPARE(summary.width(1), 35.0);  // "Trạng thái: Tổng cục thuế đã nhận"
  QCOMPARE(summary.width(2), 18.0);  // "Số lượng hóa đơn"
  QCOMPARE(summary.widths.size(), std::size_t(2));
}

// 100,000 amounts with two decimals, some negative, some absent: each sum in the workbook
// reads as the exact sum of the cents, which is what the screen shows.
void TestExcelExporter::summary_sums_are_exact_to_the_cent() {
  // A fixed seed gives the same amounts on every run, so a failure can be repeated.
  SplitMix rng(20260815);
  // Up to a hundred million đồng, in cents; one in twenty negative, one in fifty absent.
  // Doubles added one by one drift by several cents over such a list.
  const auto amount = [&]() -> std::optional<double> {
    const std::uint64_t roll = rng.next();
    // The absent and negative cases never meet: a multiple of 50 ends in 0, so its remainder by 20
    // is 0 or 10 and never 1.
    if (roll % 50 == 0) return std::nullopt;
    const auto cents = static_cast<long long>(rng.next() % 10'000'000'000ull);
    return static_cast<double>(roll % 20 == 1 ? -cents : cents) / 100.0;
  };
  InvoiceList invoices;
  std::array<long long, 3> exact{};
  for (int i = 0; i < 100000; ++i) {
    auto invoice = std::make_shared<Invoice>();
    invoice->tgtcthue = amount();
    invoice->tgtthue = amount();
    invoice->tgtttbso = amount();
    // The reference sum is kept in whole cents and is therefore free of rounding. It also cannot
    // overflow: 100,000 amounts below 10^10 cents stay under 10^15, far inside 64 bits.
    exact[0] += to_cents(invoice->tgtcthue);
    exact[1] += to_cents(invoice->tgtthue);
    exact[2] += to_cents(invoice->tgtttbso);
    invoices.push_back(std::move(invoice));
  }
  // The shared totals are checked before the workbook, so a failure tells whether adding or
  // writing went wrong. These invoices carry no currency and still count in full, as amounts in
  // đồng.
  const InvoiceTotals totals = total_of(invoices);
  QCOMPARE(totals.before_tax.cents(), exact[0]);
  QCOMPARE(totals.tax.cents(), exact[1]);
  QCOMPARE(totals.to_pay.cents(), exact[2]);
  QCOMPARE(totals.count, 100000LL);

  const auto book = list_book(InvoiceType::PURCHASE, invoices);
  const XlsxSheet& summary = book->sheet("Tổng hợp");
  for (int row = 2; row <= 4; ++row) {
    const XlsxCell cell = summary.cell(QString("B%1").arg(row));
    QCOMPARE(cell.type, Type::Number);
    bool ok = false;
    // A sum below 10^15 cents is under 2^53, about 9 x 10^15, so one double still tells
    // neighbouring cents apart and the comparison below can ask for equality.
    const double written = cell.value.toDouble(&ok);
    QVERIFY(ok);
    // The cell shows two decimals: the figure it shows is the written value to the cent.
    QCOMPARE(QString::fromStdString(format_money_vn(to_cents(written))),
             QString::fromStdString(format_money_vn(exact[static_cast<std::size_t>(row - 2)])));
  }
}

void TestExcelExporter::detail_layout() {
  const std::string written =
      export_invoice_detail_to_excel(detail_invoices(), in(dir_, "layout.xlsx").toStdString());
  const XlsxWorkbook book(qs(written));
  QCOMPARE(book.sheet_names, QStringList({"Invoices"}));
  const XlsxSheet& sheet = book.sheets[0];
  QCOMPARE(DETAIL_HEADERS.size(), 46);
  for (int c = 1; c <= 46; ++c) {
    const XlsxCell header = sheet.cell(column_letters(c) + "2");
    QCOMPARE(header.value, DETAIL_HEADERS[c - 1]);
    QVERIFY(book.bold(header.style));
    // Row 1 stays blank: the detail sheet has no title, its headers stand in row 2 and its data
    // starts in row 3.
    QCOMPARE(sheet.cell(column_letters(c) + "1").type, Type::Blank);
  }
  // AU would be the 47th column, one past the last header.
  QCOMPARE(sheet.cells.count("AU2"), std::size_t(0));
  QCOMPARE(sheet.frozen_at, QString("A3"));
  QCOMPARE(sheet.auto_filter, QString("A2:AT2"));
  // 3 lines, none for the invoice without lines nor for the search record, then 2 lines.
  QVERIFY(sheet.cells.count("A7"));
  QCOMPARE(sheet.cells.count("A8"), std::size_t(0));
}

// Rows 3 to 5 are the first invoice of detail_invoices(), which has most fields set; rows 6 and 7
// are the last one, with a zero exchange rate, an empty lookup address and an amount missing from
// its second line.
void TestExcelExporter::detail_cells_data() {
  add_cell_columns();
  const QString money = "#,##0.0";
  const auto row = [](const char* name, const char* cell, Type type, const QString& value,
                      const QString& format) {
    QTest::newRow(name) << QString(cell) << type << value << format;
  };
  row("A form", "A3", Type::Number, "1", "General");
  row("B series", "B3", Type::Text, "C26TAA", "General");
  row("C number", "C3", Type::Number, "123", "General");
  row("D issue date", "D3", Type::Text, "26/08/2026", "@");
  row("E signed", "E3", Type::Text, "25/08/2026", "@");
  row("F seller", "F3", Type::Text, "Công ty TNHH Hoa Sen", "General");
  row("G seller MST", "G3", Type::Text, "0101234567", "General");
  row("H seller address", "H3", Type::Text, "12 Lê Lợi, Hà Nội", "General");
  row("I buyer fallback", "I3", Type::Text, "Khách lẻ", "General");
  row("J buyer MST", "J3", Type::Text, "0309876543", "General");
  row("K buyer address", "K3", Type::Text, "5 Nguyễn Huệ, TP.HCM", "General");
  row("L always empty", "L3", Type::Blank, "", "General");
  row("M goods", "M3", Type::Text, "Bút bi", "General");
  row("N unit", "N3", Type::Text, "Cái", "General");
  // Quantity and tax rate keep the General format, while the amounts around them show one decimal.
  row("O quantity without format", "O3", Type::Number, "2.5", "General");
  row("P unit price", "P3", Type::Number, "40", money);
  row("Q absent discount keeps format", "Q3", Type::Blank, "", money);
  row("R rate without format", "R3", Type::Number, "8", "General");
  row("S amount", "S3", Type::Number, "100", money);
  // The dlieu is the text "8" in the test data, and it must arrive as a number so that the column
  // can be summed.
  row("T text dlieu read as number", "T3", Type::Number, "8", money);
  row("U first match null", "U3", Type::Blank, "", money);
  // 100 x 24000 = 2400000. In row 6 the rate is 0 and counts as 1, so the amount stays 100 and is
  // not wiped out. An absent amount gives a blank cell, not 0.
  row("V times exchange rate", "V3", Type::Number, "2400000", money);
  row("V rate zero counts 1", "V6", Type::Number, "100", money);
  row("V amount absent", "V7", Type::Blank, "", money);
  row("W first of two", "W3", Type::Number, "192000", money);
  row("X words kept", "X3", Type::Text, "không rõ", money);
  // The detail sheet leaves zero discounts blank, on the line as well as on the invoice. The list
  // sheet differs: its discount column shows the same 0.
  row("Y zero discount empty", "Y3", Type::Blank, "", money);
  row("Z zero trade discount empty", "Z3", Type::Blank, "", money);
  row("AA fees", "AA3", Type::Number, "5", money);
  row("AB zero TotalAmountOC falls back", "AB3", Type::Number, "2592000", money);
  // "2,5 triệu" cannot be read as a number. It is kept as text and does not fall back to the
  // invoice total, as a zero does.
  row("AB words kept", "AB6", Type::Text, "2,5 triệu", money);
  // The field is taken as it stands, without multiplying by the exchange rate of 24000, although
  // the currency is USD.
  row("AC total VND", "AC3", Type::Number, "2592000", money);
  row("AD file name", "AD3", Type::Text, "2026-08-26_0000123_0101234567", "General");
  row("AE empty", "AE3", Type::Blank, "", "General");
  row("AF empty", "AF3", Type::Blank, "", "General");
  row("AG note", "AG3", Type::Text, "Ghi chú A", "General");
  row("AH payment fallback", "AH3", Type::Text, "TM/CK", "General");
  row("AI nature 1", "AI3", Type::Text, "Hàng hoá/dịch vụ", "General");
  // Only nature 1 has a label in these rows; 2 is shown as its digit and an absent one as a blank
  // cell.
  row("AI nature 2", "AI4", Type::Text, "2", "General");
  row("AI nature absent", "AI5", Type::Blank, "", "General");
  row("AJ status", "AJ3", Type::Text, "Hóa đơn mới", "General");
  row("AK code issued", "AK3", Type::Text, "Đã cấp mã hóa đơn", "General");
  row("AL empty", "AL3", Type::Blank, "", "General");
  row("AM website", "AM3", Type::Text, "hoasen.example", "General");
  row("AN empty", "AN3", Type::Blank, "", "General");
  row("AO lookup code", "AO3", Type::Text, "TRACUU01", "General");
  row("AP hint", "AP3", Type::Text, "Tra cứu hóa đơn điện tử https://tracuu.example", "General");
  row("AP empty hint", "AP6", Type::Blank, "", "General");
  row("AQ currency", "AQ3", Type::Text, "USD", "General");
  row("AR rate", "AR3", Type::Number, "24000", "0.00");
  row("AS code", "AS3", Type::Text, "00ABCDEF", "General");
  row("AT CQT date next day", "AT3", Type::Text, "26/08/2026", "@");
  row("AT absent", "AT6", Type::Blank, "", "@");
  // The invoice's own values are repeated on each of its lines, so row 5 names the seller just as
  // row 3 does and the sheet can be filtered.
  row("repeated invoice values", "F5", Type::Text, "Công ty TNHH Hoa Sen", "General");
}

void TestExcelExporter::detail_cells() {
  const QString path = in(dir_, "cells.xlsx");
  // The folder is shared by all rows. Without the removal, the second row's export would be saved
  // as a numbered copy and files would collect.
  QFile::remove(path);
  const XlsxWorkbook book(qs(export_invoice_detail_to_excel(detail_invoices(), path.toStdString())));
  check_cell(book, book.sheets[0]);
}

void TestExcelExporter::detail_widths() {
  const XlsxWorkbook empty(qs(export_invoice_detail_to_excel({}, in(dir_, "empty.xlsx").toStdString())));
  const XlsxSheet& sheet = empty.sheets[0];
  // With no invoices the sheet holds its 46 headers and nothing else, not even blank formatted
  // cells.
  QCOMPARE(sheet.cells.size(), std::size_t(46));
  for (int c = 1; c <= 46; ++c) {
    QCOMPARE(sheet.width(c), std::min(double(DETAIL_HEADERS[c - 1].size() + 2), 50.0));
  }
  const XlsxWorkbook full(
      qs(export_invoice_detail_to_excel(detail_invoices(), in(dir_, "full.xlsx").toStdString())));
  QCOMPARE(full.sheets[0].width(42), 50.0);  // the long hint header is capped
  QCOMPARE(full.sheets[0].width(1), 11.0);   // "Mẫu số HD"
}

void TestExcelExporter::tax_rate_bucket_data() {
  QTest::addColumn<QString>("rates");  // JSON of thttltsuat, empty when absent
  QTest::addColumn<double>("before_tax");
  QTest::addColumn<double>("tax");
  QTest::addColumn<QString>("bucket");
  // A double column cannot hold "not set", so NaN stands for it; tax_rate_bucket leaves the field
  // unset when it meets one.
  const double absent = std::numeric_limits<double>::quiet_NaN();
  // By the amounts this would be 100 on 1000, so 10%. The stated rate wins, with the blanks around
  // it removed.
  QTest::newRow("text 8% with blanks wins over amounts")
      << R"([{"tsuat":" 8% "}])" << 1000.0 << 100.0 << "8%";
  QTest::newRow("only the first entry") << R"([{"tsuat":"10%"},{"tsuat":"5%"}])" << 1000.0 << 80.0 << "10%";
  // A first entry that gives no known rate ends in "Khác" and does not fall back to the amounts,
  // which would say 8% here. Only an empty or absent list uses the amounts.
  QTest::newRow("KCT") << R"([{"tsuat":"KCT"}])" << 1000.0 << 80.0 << "Khác";
  QTest::newRow("number 8") << R"([{"tsuat":8}])" << 1000.0 << 80.0 << "Khác";
  QTest::newRow("missing tsuat") << R"([{"thtien":1}])" << 1000.0 << 80.0 << "Khác";
  QTest::newRow("null tsuat") << R"([{"tsuat":null}])" << 1000.0 << 80.0 << "Khác";
  QTest::newRow("0%") << R"([{"tsuat":"0%"}])" << 1000.0 << 80.0 << "0%";
  QTest::newRow("empty list uses amounts") << "[]" << 1000.0 << 50.0 << "5%";
  QTest::newRow("80 on 1000") << "" << 1000.0 << 80.0 << "8%";
  // Halves round to the even neighbour. 85 on 1000 is 8.5 and becomes 8, and 10.5 becomes 10;
  // rounding up would give 9 and 11, and both would drop into "Khác". The other way round, 4.5
  // becomes 4 and so misses the 5% bucket.
  QTest::newRow("8.5 to even 8") << "" << 1000.0 << 85.0 << "8%";
  QTest::newRow("10.5 to even 10") << "" << 1000.0 << 105.0 << "10%";
  QTest::newRow("4.5 to even 4") << "" << 1000.0 << 45.0 << "Khác";
  QTest::newRow("5.5 to even 6") << "" << 1000.0 << 55.0 << "Khác";
  QTest::newRow("100 on 1000") << "" << 1000.0 << 100.0 << "10%";
  QTest::newRow("no tax") << "" << 1000.0 << 0.0 << "0%";
  QTest::newRow("negative tax") << "" << 1000.0 << -80.0 << "Khác";
  QTest::newRow("zero before tax") << "" << 0.0 << 80.0 << "Khác";
  QTest::newRow("absent before tax") << "" << absent << 80.0 << "Khác";
  QTest::newRow("absent tax") << "" << 1000.0 << absent << "Khác";
}

void TestExcelExporter::tax_rate_bucket() {
  QFETCH(QString, rates);
  QFETCH(double, before_tax);
  QFETCH(double, tax);
  QFETCH(QString, bucket);
  Invoice invoice;
  // An empty string leaves the list unset, while "[]" sets an empty one; both must lead to the
  // amounts.
  if (!rates.isEmpty()) invoice.thttltsuat = objects(rates.toUtf8().constData());
  if (!std::isnan(before_tax)) invoice.tgtcthue = before_tax;
  if (!std::isnan(tax)) invoice.tgtthue = tax;
  QCOMPARE(qs(_tax_rate_bucket(invoice)), bucket);
}

namespace {
// Puts the kind of value in front of it, so the number 12 and the text "12" compare as different.
// The two text kinds, view and owned string, look the same on purpose. Doubles are printed with 17
// digits, enough to tell any two apart.
QString describe(const CellValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return "none";
  if (const auto* whole = std::get_if<long long>(&value)) return "int:" + QString::number(*whole);
  if (const auto* number = std::get_if<double>(&value)) return "number:" + QString::number(*number, 'g', 17);
  if (const auto* view = std::get_if<std::string_view>(&value)) return "text:" + qs(std::string(*view));
  return "text:" + qs(std::get<std::string>(value));
}
}  // namespace

// Only text that is a whole number throughout is converted, with blanks around it and one sign
// allowed. Everything else comes back unchanged, down to an empty text or a lone sign. A number
// too long for 64 bits stays text, so no digit is lost.
void TestExcelExporter::to_int_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::newRow("leading zeros") << "0012"
                                 << "int:12";
  QTest::newRow("blanks and sign") << "  -7 "
                                   << "int:-7";
  QTest::newRow("plus sign") << "+5"
                             << "int:5";
  QTest::newRow("decimal stays") << "1.0"
                                 << "text:1.0";
  QTest::newRow("letters stay") << "12A"
                                << "text:12A";
  QTest::newRow("empty stays") << ""
                               << "text:";
  QTest::newRow("sign alone stays") << "-"
                                    << "text:-";
  QTest::newRow("beyond 64 bits stays text") << "123456789012345678901234"
                                             << "text:123456789012345678901234";
}

void TestExcelExporter::to_int() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  // A CellValue can hold a string_view, so the string behind it must stay alive until describe has
  // copied the characters.
  const std::string raw = text.toStdString();
  QCOMPARE(describe(_to_int(std::string_view(raw))), expected);
  // Values that are not text pass through: 1.0 stays a double and is not turned into a whole
  // number.
  QCOMPARE(describe(_to_int(CellValue(1.0))), QString("number:1"));
  QCOMPARE(describe(_to_int(CellValue())), QString("none"));
}

void TestExcelExporter::ttkhac_data() {
  QTest::addColumn<QString>("entries");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("expected");
  QTest::newRow("absent list") << ""
                               << "Amount"
                               << "none";
  QTest::newRow("empty list") << "[]"
                              << "Amount"
                              << "none";
  QTest::newRow("first of two") << R"([{"ttruong":"VATAmount","dlieu":1},{"ttruong":"VATAmount","dlieu":2}])"
                                << "VATAmount"
                                << "number:1";
  // The search ends at the first entry with the name, even if it has no value. Going on to the 5
  // would show a figure that the first entry does not give.
  QTest::newRow("first null decides")
      << R"([{"ttruong":"Amount","dlieu":null},{"ttruong":"Amount","dlieu":5}])"
      << "Amount"
      << "none";
  QTest::newRow("missing dlieu") << R"([{"ttruong":"Amount"}])"
                                 << "Amount"
                                 << "none";
  QTest::newRow("text number") << R"([{"ttruong":"Amount","dlieu":" 8000 "}])"
                               << "Amount"
                               << "number:8000";
  QTest::newRow("text decimal") << R"([{"ttruong":"Amount","dlieu":"-12.5"}])"
                                << "Amount"
                                << "number:-12.5";
  QTest::newRow("words") << R"([{"ttruong":"Amount","dlieu":"tám nghìn"}])"
                         << "Amount"
                         << "text:tám nghìn";
  QTest::newRow("empty text") << R"([{"ttruong":"Amount","dlieu":""}])"
                              << "Amount"
                              << "text:";
  // Number parsers often accept "inf", but an infinity cannot be stored as a number in a sheet, so
  // it counts as words.
  QTest::newRow("inf is words") << R"([{"ttruong":"Amount","dlieu":"inf"}])"
                                << "Amount"
                                << "text:inf";
  QTest::newRow("case counts") << R"([{"ttruong":"amount","dlieu":1}])"
                               << "Amount"
                               << "none";
  QTest::newRow("other names skipped")
      << R"([{"ttruong":"AmountOC","dlieu":1},{"ttruong":"Amount","dlieu":2}])"
      << "Amount"
      << "number:2";
}

void TestExcelExporter::ttkhac() {
  QFETCH(QString, entries);
  QFETCH(QString, name);
  QFETCH(QString, expected);
  std::optional<JsonObjects> list;
  // An empty string means that the invoice has no such list, which must give the same result as
  // the empty list "[]".
  if (!entries.isEmpty()) list = objects(entries.toUtf8().constData());
  QCOMPARE(describe(_ttkhac(list, name.toStdString())), expected);
}

void TestExcelExporter::value_labels() {
  Invoice invoice;
  QCOMPARE(qs(_date_text(std::nullopt)), QString());
  QCOMPARE(qs(_date_text(std::string())), QString());
  // 16:59:59 UTC is 23:59:59 in Vietnam, still the 25th; one second later the day changes.
  QCOMPARE(qs(_date_text("2026-08-25T16:59:59Z")), QString("25/08/2026"));
  QCOMPARE(qs(_date_text("2026-08-25T17:00:00Z")), QString("26/08/2026"));
  QCOMPARE(qs(_date_text("not a date")), QString());
  QVERIFY(!stamp_day("25/08/2026"));

  invoice.tdlap = "2026-08-25T17:00:00Z";
  invoice.shdon = "0000123";
  invoice.nbmst = "0101234567";
  QCOMPARE(qs(_invoice_file_name(invoice)), QString("2026-08-26_0000123_0101234567"));
  // The file name needs all its parts: an empty seller MST or an absent number gives an empty
  // name, not a shortened one.
  invoice.nbmst = "";
  QCOMPARE(qs(_invoice_file_name(invoice)), QString());
  invoice.nbmst = "0101234567";
  invoice.shdon.reset();
  QCOMPARE(qs(_invoice_file_name(invoice)), QString());

  // The POS label needs more than a leading M: a bare "M", a lower-case "m1" and an M followed by
  // a letter all count as ordinary codes. An absent or empty code has no label.
  const std::vector<std::pair<std::optional<std::string>, std::string_view>> codes = {
      {std::nullopt, ""},
      {"", ""},
      {"M1-26-X", _LABEL_POS_ACCEPTED},
      {"M", _LABEL_CODE_ISSUED},
      {"m1-26-X", _LABEL_CODE_ISSUED},
      {"MA1", _LABEL_CODE_ISSUED},
      {"00A1B2C3", _LABEL_CODE_ISSUED}};
  for (const auto& [code, label] : codes) {
    invoice.mhdon = code;
    QCOMPARE(qs(_check_result_label(invoice)), qs(std::string(label)));
  }

  InvoiceLineItem item;
  QCOMPARE(qs(_tchat_label(item)), QString());
  item.tchat = 1;
  QCOMPARE(qs(_tchat_label(item)), QString("Hàng hoá/dịch vụ"));
  item.tchat = 2;
  QCOMPARE(qs(_tchat_label(item)), QString("2"));

  QCOMPARE(qs(_google_lookup_hint(invoice)), QString());
  invoice.ngcnhat = "";
  QCOMPARE(qs(_google_lookup_hint(invoice)), QString());
  invoice.ngcnhat = "ABC";
  QCOMPARE(qs(_google_lookup_hint(invoice)), QString("Tra cứu hóa đơn điện tử ABC"));
}

// Numbers are written with the fewest digits that read back to the same double, and a whole one
// keeps ".0". Plain notation holds from 0.0001 up to at least 1e15; 0.00001 and 1e16 take an
// exponent of two digits or more. The column widths are counted on this text.
void TestExcelExporter::float_text_and_lengths_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("text");
  QTest::newRow("whole float") << 1500000.0 << "1500000.0";
  QTest::newRow("fraction") << 1.5 << "1.5";
  QTest::newRow("tenth") << 0.1 << "0.1";
  QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004";
  QTest::newRow("negative") << -24000.25 << "-24000.25";
  QTest::newRow("small plain") << 0.0001 << "0.0001";
  QTest::newRow("small exponent") << 0.00001 << "1e-05";
  QTest::newRow("large plain") << 1e15 << "1000000000000000.0";
  QTest::newRow("large exponent") << 1.5e16 << "1.5e+16";
  QTest::newRow("one-digit exponent") << -1e16 << "-1e+16";
  QTest::newRow("three-digit exponent") << 1.25e-300 << "1.25e-300";
  QTest::newRow("negative small plain") << -0.00123 << "-0.00123";
}

void TestExcelExporter::float_text_and_lengths() {
  QFETCH(double, value);
  QFETCH(QString, text);
  QCOMPARE(qs(_float_text(value)), text);
  QCOMPARE(_text_length(value), std::size_t(text.size()));
  // Zero has length 0, in either number type, so a column of zeros keeps the width of its header.
  // Text counts in characters: "Hóa đơn" is 7, although it takes more bytes.
  QCOMPARE(_text_length(0.0), std::size_t(0));
  QCOMPARE(_text_length(0LL), std::size_t(0));
  QCOMPARE(_text_length(-120LL), std::size_t(4));
  QCOMPARE(_text_length(std::string("Hóa đơn")), std::size_t(7));
  QCOMPARE(_text_length(CellValue()), std::size_t(0));
}

void TestExcelExporter::cell_text_is_made_safe_data() {
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QByteArray>("output");
  QTest::newRow("clean") << QByteArray("Hóa đơn\tA\nB\rC") << QByteArray("Hóa đơn\tA\nB\rC");
  // The literals are split because a hex escape in C++ takes in every hex digit that follows:
  // "\x01B" would be read as one escape and not as a control character before a B.
  QTest::newRow("control characters dropped") << QByteArray(
                                                     "A\x01"
                                                     "B\x1f"
                                                     "C\x7f"
                                                     "D\xC2\x85"
                                                     "E")
                                              << QByteArray("ABCDE");
  // The length is passed explicitly, since the array would otherwise end at the NUL and the test
  // would see only "A".
  QTest::newRow("NUL dropped") << QByteArray("A\0B", 3) << QByteArray("AB");
  QTest::newRow("invalid byte replaced") << QByteArray(
                                                "A\xff"
                                                "B")
                                         << QByteArray(
                                                "A\xEF\xBF\xBD"
                                                "B");
  // An incomplete sequence gives one replacement character, not one for each of its bytes. The
  // same goes for the three bytes of the surrogate in the next row.
  QTest::newRow("cut sequence replaced") << QByteArray("A\xE1\xBA") << QByteArray("A\xEF\xBF\xBD");
  QTest::newRow("surrogate replaced") << QByteArray("\xED\xA0\x80") << QByteArray("\xEF\xBF\xBD");
  QTest::newRow("U+FFFF replaced") << QByteArray("\xEF\xBF\xBF") << QByteArray("\xEF\xBF\xBD");
  // A spreadsheet program would show "_x0041_" as "A": its underscore is written escaped.
  QTest::newRow("literal escape") << QByteArray("_x0041_") << QByteArray("_x005F_x0041_");
  QTest::newRow("lower-case hex digits") << QByteArray("a_x00e9_b") << QByteArray("a_x005F_x00e9_b");
  QTest::newRow("escaped underscore itself") << QByteArray("_x005F_") << QByteArray("_x005F_x005F_");
  // The middle underscore closes the first escape and opens the second, so both opening
  // underscores need escaping. A search that continues after the closing one would miss the
  // second.
  QTest::newRow("escapes sharing an underscore")
      << QByteArray("_x0041_x0042_") << QByteArray("_x005F_x0041_x005F_x0042_");
  QTest::newRow("after a control character") << QByteArray("\x01_x0041_") << QByteArray("_x005F_x0041_");
  // Without the control character the rest reads "_x0041_". The escape check therefore has to see
  // the text after the characters are dropped, or a cell would show "A".
  QTest::newRow("joined by a dropped control character") << QByteArray(
                                                                "_x004\x01"
                                                                "1_")
                                                         << QByteArray("_x005F_x0041_");
  // An escape needs a small x, exactly four hex digits and the closing underscore. Text that only
  // looks similar stays as it is.
  QTest::newRow("no escape") << QByteArray("_x004_ _X0041_ _x0041 _x004G_")
                             << QByteArray("_x004_ _X0041_ _x0041 _x004G_");
}

void TestExcelExporter::cell_text_is_made_safe() {
  QFETCH(QByteArray, input);
  QFETCH(QByteArray, output);
  // The function returns a view and takes a scratch string to work in, so both text and scratch
  // must stay alive and unchanged until the result has been compared.
  std::string scratch;
  const std::string text = input.toStdString();
  const std::string_view clean = _cell_text(text, scratch);
  QCOMPARE(QByteArray(clean.data(), clean.size()), output);

  // Long texts are cut at a character boundary.
  std::string long_text;
  for (int i = 0; i < 40000; ++i) long_text += "ạ";
  const std::string_view cut = _cell_text(long_text, scratch);
  // The limit counts characters, not bytes: "ạ" takes three bytes in UTF-8, so the cut text is
  // three times as long in bytes.
  QCOMPARE(cut.size(), _MAX_CELL_TEXT * 3);
  QCOMPARE(QString::fromUtf8(cut.data(), cut.size()).size(), qsizetype(_MAX_CELL_TEXT));
}

void TestExcelExporter::escapes_count_as_shown() {
  // The cell limit holds for the text as stored, escapes included: the escaped underscore
  // fits, the rest is cut.
  std::string scratch;
  // The raw text is exactly as long as the limit, but escaping adds 6 characters. "_x005F_" fills
  // the last 7 places, and the remaining "x0041_" falls away.
  const std::string near_limit = std::string(_MAX_CELL_TEXT - 7, 'a') + "_x0041_";
  QCOMPARE(std::string(_cell_text(near_limit, scratch)), std::string(_MAX_CELL_TEXT - 7, 'a') + "_x005F_");
  // The width counts the characters shown: 5 x 7 = 35, + 2.
  auto invoice = list_invoice();
  std::string seller;
  for (int i = 0; i < 5; ++i) seller += "_x0041_";
  invoice->nbten = seller;
  const auto book = list_book(InvoiceType::PURCHASE, {invoice});
  // Each stored group has 13 characters, 65 in all. Counting those would hit the width limit of
  // 50, not the 37 expected below.
  QCOMPARE(book->sheets[0].cell("G7").value, QString("_x005F_x0041_").repeated(5));
  QCOMPARE(book->sheets[0].width(7), 37.0);
}

void TestExcelExporter::unsafe_values_still_give_a_readable_file() {
  auto invoice = list_invoice();
  invoice->nbten = "Công ty\x01\x02 \xff";
  invoice->nbdchi = std::string(40000, 'a');
  invoice->tgtthue = std::numeric_limits<double>::quiet_NaN();
  invoice->tgtcthue = std::numeric_limits<double>::infinity();
  const auto book = list_book(InvoiceType::PURCHASE, {invoice});  // parses every part
  const XlsxSheet& sheet = book->sheets[0];
  // The two control characters vanish, while the invalid byte becomes a visible replacement
  // character.
  QCOMPARE(sheet.cell("G7").value, QString("Công ty \uFFFD"));
  QCOMPARE(sheet.cell("H7").value.size(), qsizetype(_MAX_CELL_TEXT));
  QCOMPARE(sheet.width(8), 50.0);
  // A sheet has no number for NaN or infinity. The cells become blank but keep the money format.
  for (const char* cell : {"K7", "L7"}) {
    QCOMPARE(sheet.cell(cell).type, Type::Blank);
    QCOMPARE(book->number_format(sheet.cell(cell).style), QString("#,##0.00"));
  }
  QVERIFY(!sheet.xml.contains("NAN") && !sheet.xml.contains("INF"));
  // The summary adds the same amounts, so neither value may reach its sums.
  QVERIFY(!book->sheets[1].xml.contains("NAN") && !book->sheets[1].xml.contains("INF"));
}

void TestExcelExporter::suggested_file_names() {
  QCOMPARE(qs(default_list_export_filename("0101234567", FROM, TO, InvoiceType::PURCHASE)),
           QString("0101234567_HDCTMuaVao 01-08-2026_31-08-2026.xlsx"));
  // Without an MST, absent or empty, the name starts at the type and no leading underscore
  // remains.
  QCOMPARE(qs(default_list_export_filename(std::nullopt, FROM, TO, InvoiceType::SOLD)),
           QString("HDCTBanRa 01-08-2026_31-08-2026.xlsx"));
  QCOMPARE(qs(default_list_export_filename("", FROM, TO, InvoiceType::SOLD)),
           QString("HDCTBanRa 01-08-2026_31-08-2026.xlsx"));
  QCOMPARE(qs(default_detail_export_filename(FROM, TO, InvoiceType::PURCHASE)),
           QString("Chi_tiet_HD_mua_vao_theo_tung_san_pham_01-08-2026_31-08-2026.xlsx"));
  // Days and months are padded to two digits, and a range that crosses a month shows both ends in
  // full.
  QCOMPARE(qs(default_detail_export_filename(year{2026} / 9 / 5, year{2026} / 10 / 1, InvoiceType::SOLD)),
           QString("Chi_tiet_HD_ban_ra_theo_tung_san_pham_05-09-2026_01-10-2026.xlsx"));
}

void TestExcelExporter::never_overwrites_an_existing_file() {
  QTemporaryDir dir;
  for (const char* name : {"out.xlsx", "out_2.xlsx"}) {
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  const std::string list = export_invoice_list_to_excel({list_invoice()}, FROM, TO, InvoiceType::PURCHASE,
                                                        dir.filePath("out.xlsx").toStdString());
  // out.xlsx and out_2.xlsx are taken, so the list becomes out_3. The detail export asks for the
  // same name and, finding out_3 taken as well, becomes out_4.
  QCOMPARE(qs(list), dir.filePath("out_3.xlsx"));
  const std::string detail =
      export_invoice_detail_to_excel(detail_invoices(), dir.filePath("out.xlsx").toStdString());
  QCOMPARE(qs(detail), dir.filePath("out_4.xlsx"));
  for (const char* name : {"out.xlsx", "out_2.xlsx"}) {
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
  }
  QCOMPARE(XlsxWorkbook(qs(list)).sheet_names.size(), 2);
  QCOMPARE(XlsxWorkbook(qs(detail)).sheet_names.size(), 1);
  // Exactly the four workbooks, so neither export has left a temporary file behind.
  QCOMPARE(entries(dir.path()), QStringList({"out.xlsx", "out_2.xlsx", "out_3.xlsx", "out_4.xlsx"}));
  // Saved like any new file: readable by others under the usual umask.
  const mode_t previous = umask(022);
  const std::string shared = export_invoice_detail_to_excel({}, dir.filePath("shared.xlsx").toStdString());
  umask(previous);
  QCOMPARE(fs_mode(shared), 0644u);
}

void TestExcelExporter::parent_folders_are_created() {
  QTemporaryDir dir;
  const QString path = dir.filePath("a/b/c/list.xlsx");
  QCOMPARE(qs(export_invoice_list_to_excel({}, FROM, TO, InvoiceType::SOLD, path.toStdString())), path);
  QCOMPARE(entries(dir.filePath("a/b/c")), QStringList({"list.xlsx"}));

  // A bare file name lands in the working directory.
  const QString bare = "bare_name_test.xlsx";
  // A copy left by an interrupted run would push the export to a numbered name. The returned path
  // must be the bare name, with no folder put in front.
  QFile::remove(bare);
  QCOMPARE(qs(export_invoice_detail_to_excel({}, bare.toStdString())), bare);
  QVERIFY(QFile::exists(bare));
  QFile::remove(bare);
}

void TestExcelExporter::longest_file_name_saves() {
  // 255 bytes, the longest name the usual file systems take.
  const QString name = QString(250, 'n') + ".xlsx";
  const QString path = dir_.filePath("long/" + name);
  QCOMPARE(qs(export_invoice_detail_to_excel(detail_invoices(), path.toStdString())), path);
  QCOMPARE(entries(dir_.filePath("long")), QStringList({name}));
}

void TestExcelExporter::unusable_folder_fails_and_leaves_nothing() {
  QTemporaryDir dir;
  QFile blocker(dir.filePath("blocker"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A folder under a regular file can be neither created nor written, even by root.
  const QString path = dir.filePath("blocker/sub/out.xlsx");
  try {
    export_invoice_list_to_excel({list_invoice()}, FROM, TO, InvoiceType::PURCHASE, path.toStdString());
    QFAIL("the export should fail");
  } catch (const ExcelExportError& error) {
    const QString message = QString::fromUtf8(error.what());
    QVERIFY2(message.contains("Không thể tạo thư mục"), qPrintable(message));
    QVERIFY2(message.contains(dir.filePath("blocker/sub")), qPrintable(message));
  }
  // Here the parent itself is the regular file, so there is a path but no folder. The test asks
  // only for a PharnelError, not for the message about creating a folder.
  const QString direct = dir.filePath("blocker/out.xlsx");
  QVERIFY_THROWS_EXCEPTION(PharnelError,
                           export_invoice_detail_to_excel(detail_invoices(), direct.toStdString()));
  // The file in the way must survive untouched, still empty, with nothing written next to it.
  QCOMPARE(entries(dir.path()), QStringList({"blocker"}));
  QCOMPARE(QFileInfo(dir.filePath("blocker")).size(), 0);
}

void TestExcelExporter::full_disk_part_way_fails_and_leaves_nothing_data() {
  QTest::addColumn<int>("limit_kib");
  // The sheet's temporary data (about 1 MB) no longer fits, but the compressed file would:
  // the library itself reports success here.
  QTest::newRow("temporary data cut") << 256;
  QTest::newRow("the file itself cut") << 1;
}

void TestExcelExporter::full_disk_part_way_fails_and_leaves_nothing() {
  QFETCH(int, limit_kib);
  QTemporaryDir dir;
  auto invoice = std::make_shared<Invoice>(*detail_invoices().front());
  // 500 equal lines make a large sheet that compresses very well. This gap between temporary data
  // and finished file is what lets the first limit cut one and not the other.
  invoice->hdhhdvu = std::vector<InvoiceLineItem>(500, line(100, 1));
  // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
  // again without special rights.
  small.rlim_cur = rlim_t(limit_kib) * 1024;
  QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString message;
  try {
    export_invoice_detail_to_excel({invoice}, dir.filePath("full.xlsx").toStdString());
  } catch (const ExcelExportError& error) {
    message = QString::fromUtf8(error.what());
  }
  // Restored before the first check that can leave the function, otherwise later tests would run
  // under the small limit. If the export did not throw, message is still empty and the next check
  // fails.
  setrlimit(RLIMIT_FSIZE, &previous);
  QVERIFY2(message.contains(dir.filePath("full.xlsx")), qPrintable(message));
  QVERIFY2(message.contains("tệp vượt quá kích thước tối đa cho phép"), qPrintable(message));
  // The user gets the system's reason in Vietnamese, not the name of an error code from the
  // library.
  QVERIFY2(!message.contains("ZIP_ERRNO"), qPrintable(message));
  QCOMPARE(entries(dir.path()), QStringList());
}

void TestExcelExporter::full_disk_is_named() {
  if (!QFile::exists("/dev/full")) QSKIP("no /dev/full here");
  // Every write to /dev/full fails as on a full disk.
  lxw_workbook* workbook = workbook_new("/dev/full");
  QVERIFY(workbook);
  // libxlsxwriter builds the file when the workbook is closed, so adding a sheet and a cell raises
  // no error yet; the failure shows in _close_workbook.
  worksheet_write_string(workbook_add_worksheet(workbook, nullptr), 0, 0, "Hóa đơn", nullptr);
  try {
    _close_workbook(workbook);
    QFAIL("closing on a full disk should fail");
  } catch (const ExcelExportError& error) {
    QCOMPARE(QString::fromUtf8(error.what()),
             QString("Lỗi khi lưu bảng tính: ổ đĩa đã đầy, không còn chỗ trống để ghi"));
  }
}

void TestExcelExporter::move_into_place_takes_the_next_free_name() {
  QTemporaryDir dir;
  const auto write = [](const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
  };
  // Replays a race: x.xlsx was free when the name was chosen and taken before the finished file
  // could be moved there.
  write(dir.filePath(".tmp"), "new");
  write(dir.filePath("x.xlsx"), "taken meanwhile");
  const auto target =
      _move_into_place(dir.filePath(".tmp").toStdString(), dir.filePath("x.xlsx").toStdString(),
                       dir.filePath("x.xlsx").toStdString());
  QCOMPARE(qs(target.string()), dir.filePath("x_2.xlsx"));
  // The temporary file has been moved and not copied, as .tmp is gone, and the file that took the
  // name first keeps its contents.
  QCOMPARE(entries(dir.path()), QStringList({"x.xlsx", "x_2.xlsx"}));
  QFile kept(dir.filePath("x.xlsx"));
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), QByteArray("taken meanwhile"));
}

void TestExcelExporter::incomplete_file_is_detected() {
  QTemporaryDir dir;
  const std::string written =
      export_invoice_detail_to_excel(detail_invoices(), dir.filePath("ok.xlsx").toStdString());
  // This differs from the exact expectation below only in the cell count, so it shows that a sheet
  // with the wrong number of cells is refused.
  const std::vector<_SheetExpectation> one_cell_short = {{"xl/worksheets/sheet1.xml", 1, 6}};
  QVERIFY_THROWS_EXCEPTION(ExcelExportError, _verify_workbook_file(written, one_cell_short));
  const XlsxWorkbook book(qs(written));
  const std::uint64_t cells = book.sheets[0].cells.size();
  const std::vector<_SheetExpectation> exact = {{"xl/worksheets/sheet1.xml", cells, 6}};
  // Succeeds by returning; an exception here would fail the test. It proves that the refusals
  // around it come from the altered input and not from the file.
  _verify_workbook_file(written, exact);

  QFile file(qs(written));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray whole = file.readAll();
  file.close();
  const QString cut = dir.filePath("cut.xlsx");
  QFile cut_file(cut);
  QVERIFY(cut_file.open(QIODevice::WriteOnly));
  // A zip archive keeps its directory at the end, so the first half alone cannot be opened as one.
  cut_file.write(whole.left(whole.size() / 2));
  cut_file.close();
  try {
    _verify_workbook_file(cut.toStdString(), exact);
    QFAIL("a cut file should be refused");
  } catch (const ExcelExportError& error) {
    QVERIFY2(QString::fromUtf8(error.what()).contains("không đầy đủ"), error.what());
  }
  // The detail workbook has a single sheet. A missing part must be refused even when no cells are
  // expected in it.
  const std::vector<_SheetExpectation> missing_part = {{"xl/worksheets/sheet2.xml", 0, 0}};
  QVERIFY_THROWS_EXCEPTION(ExcelExportError, _verify_workbook_file(written, missing_part));
}

void TestExcelExporter::numbers_use_a_dot_under_a_vietnamese_locale() {
  // setlocale returns a pointer that a later call may overwrite, so the name is copied before the
  // locale changes.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "vi_VN.UTF-8"))
    QFAIL("vi_VN.UTF-8 locale missing: run scripts/install-deps.sh");
  auto invoice = list_invoice();
  invoice->tgtcthue = 1234.5;
  invoice->tgia = 24000.25;
  std::string written;
  // The locale belongs to the whole process, so it is put back even when the export throws;
  // otherwise later tests would run with a decimal comma.
  try {
    written = export_invoice_list_to_excel({invoice}, FROM, TO, InvoiceType::PURCHASE,
                                           dir_.filePath("vi.xlsx").toStdString());
  } catch (...) {
    std::setlocale(LC_ALL, previous.c_str());
    throw;
  }
  // Read while the Vietnamese locale is active but checked after the old one is back, so a failing
  // check cannot leave it set. Without a decimal comma in force the test would prove nothing.
  const bool comma_locale = std::localeconv()->decimal_point == std::string(",");
  std::setlocale(LC_ALL, previous.c_str());
  QVERIFY(comma_locale);
  const XlsxWorkbook book(qs(written));
  const XlsxSheet& sheet = book.sheets[0];
  QCOMPARE(sheet.cell("K7").value, QString("1234.5"));
  QCOMPARE(sheet.cell("Q7").value, QString("24000.25"));
  QVERIFY(sheet.xml.contains("<v>1234.5</v>"));
  QVERIFY(!sheet.xml.contains("1234,5"));
  // "24000.25" has 8 characters, plus 2. The text used for measuring must not depend on the locale
  // either.
  QCOMPARE(sheet.width(17), 10.0);
  QCOMPARE(book.sheets[1].cell("B2").value, QString("1234.5"));
}

QTEST_MAIN(TestExcelExporter)
#include "tst_excel_exporter.moc"
