/*
 * Exports a handful of invoices to a VAT summary workbook, then opens the written file and
 * compares its cells with totals worked out by hand. The invoices differ in status, currency and
 * rate breakdown, so counted, left-out and unconverted ones meet in a single export. The same set
 * goes through once as purchases and once as sales, which share the rate table but not the notes
 * below it. A second test covers default names and existing files. Both write to one temporary
 * folder and so depend on using different file names.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/exporters/vat_summary_workbook.h"
#include "support/xlsx_reader.h"

using namespace pharnel;
using namespace pharnel::testing;
using namespace std::chrono;

namespace {

// The period appears day first in the sheet's subtitle and in the default file name: 2026/8/1
// becomes 01-08-2026.
const Date FROM = year{2026} / 8 / 1;
const Date TO = year{2026} / 8 / 31;

// An empty entries string leaves the rate breakdown unset, not empty, so the export has only the
// invoice totals to work from. The issue time of 17:00 UTC on 25 August is midnight of the 26th in
// Vietnam, and the list must show 26/08/2026.
std::shared_ptr<Invoice> invoice(const char* number, long long tthai, const char* entries) {
  auto record = std::make_shared<Invoice>();
  record->khmshdon = "1";
  record->khhdon = "C26TAA";
  record->shdon = number;
  record->tdlap = "2026-08-25T17:00:00Z";
  record->nbmst = "0101234567";
  record->nbten = "Công ty Bán";
  record->nmmst = "0309876543";
  record->tthai = tthai;
  if (*entries) {
    JsonObjects objects;
    for (const auto& entry : nlohmann::ordered_json::parse(entries)) objects.push_back(entry);
    record->thttltsuat = std::move(objects);
  }
  return record;
}

}  // namespace

class TestVatSummaryWorkbook : public QObject {
  Q_OBJECT
 private slots:
  void reads_back_data();
  void reads_back();
  void file_name_and_never_overwrites();

 private:
  QTemporaryDir dir_;
};

void TestVatSummaryWorkbook::reads_back_data() {
  QTest::addColumn<InvoiceType>("type");
  QTest::newRow("purchase") << InvoiceType::PURCHASE;
  QTest::newRow("sold") << InvoiceType::SOLD;
}

void TestVatSummaryWorkbook::reads_back() {
  QFETCH(InvoiceType, type);
  QVERIFY(dir_.isValid());
  // Converted at 25000, 10.5 dollars become 262500 đồng, the whole amount of the 0% row.
  auto usd = invoice("4", 1, R"([{"tsuat":"0%","thtien":10.5,"tthue":0}])");
  usd->dvtte = "USD";
  usd->tgia = 25000;
  // A foreign currency without an exchange rate can't be added to đồng totals. The invoice is
  // listed and noted as not converted, but its 10 and 1 enter no sum.
  auto no_rate = invoice("5", 1, R"([{"tsuat":"10%","thtien":10,"tthue":1}])");
  no_rate->dvtte = "EUR";
  // With no breakdown the rate is derived from the totals: 160 / 2000 = 8%. The invoice therefore
  // adds 2000 and 160 to the 8% row.
  auto totals_only = invoice("6", 2, "");
  totals_only->tgtcthue = 2000;
  totals_only->tgtthue = 160;
  const InvoiceList rows = {
      invoice(
          "1", 1,
          R"([{"tsuat":"10%","thtien":1000000,"tthue":100000},{"tsuat":"8%","thtien":500000,"tthue":40000}])"),
      invoice("2", 3, R"([{"tsuat":"10%","thtien":-200000,"tthue":-20000}])"),
      invoice("3", 4, R"([{"tsuat":"10%","thtien":7000000,"tthue":700000}])"),
      usd,
      no_rate,
      totals_only,
  };
  const VatSummaryChoice choice{type, FROM, TO, false};
  // The type is part of the name because both data rows use the same folder. With a shared name
  // the second export would get a number added and fail the path comparison.
  const QString path = QDir(dir_.path()).filePath(QString("vat_%1.xlsx").arg(static_cast<int>(type)));
  const std::string written = export_vat_summary_to_excel(rows, choice, path.toStdString());
  QCOMPARE(QString::fromStdString(written), path);
  const XlsxWorkbook book(path);
  QCOMPARE(book.sheet_names, QStringList({"Tổng hợp thuế GTGT", "Hóa đơn"}));
  QCOMPARE(book.active_sheet, 0);

  const XlsxSheet& summary = book.sheets[0];
  QCOMPARE(summary.cell("A1").value, QString("TỔNG HỢP THUẾ GTGT THEO THUẾ SUẤT"));
  QVERIFY(summary.cell("A2").value.endsWith("Từ ngày 01-08-2026 đến ngày 31-08-2026"));
  QCOMPARE(summary.cell("A5").value, QString("Thuế suất"));
  // Rows 6 to 12: KCT, 0%, 5%, 8%, 10%, KKKNT, Khác; 13: the sum.
  const QStringList counts = {"0", "1", "0", "2", "2", "0", "0", "4"};
  // The 8% row is 500000 + 2000 and the 10% row 1000000 - 200000, as an adjustment invoice lowers
  // the sum. Invoice 3 would add 7000000 but is left out.
  const QStringList before_tax = {"0", "262500", "0", "502000", "800000", "0", "0", "1564500"};
  const QStringList vat = {"0", "0", "0", "40160", "80000", "0", "0", "120160"};
  for (int i = 0; i < counts.size(); ++i) {
    const int row = 6 + i;
    QCOMPARE(summary.cell(QString("B%1").arg(row)).value, counts[i]);
    QCOMPARE(summary.cell(QString("C%1").arg(row)).value, before_tax[i]);
    QCOMPARE(summary.cell(QString("D%1").arg(row)).value, vat[i]);
    QCOMPARE(book.number_format(summary.cell(QString("C%1").arg(row)).style), QString("#,##0.00"));
  }
  QCOMPARE(summary.cell("A10").value, QString("Thuế suất 10%"));
  QCOMPARE(summary.cell("A13").value, QString("Cộng"));
  // For sales the two notes start at row 15. For purchases the lines [23] and [24] come first,
  // which moves the same notes down to rows 18 and 19.
  if (type == InvoiceType::SOLD) {
    QCOMPARE(summary.cell("E10").value, QString("[32], [33]"));
    QCOMPARE(summary.cell("A15").value, QString("Không tính: hóa đơn đã bị thay thế/hủy"));
    QCOMPARE(summary.cell("B15").value, QString("1"));
    QCOMPARE(summary.cell("B16").value, QString("1"));
  } else {
    QCOMPARE(summary.cell("E10").type, XlsxCell::Type::Blank);
    QCOMPARE(summary.cell("A15").value, QString("[23] Giá trị hàng hóa, dịch vụ mua vào"));
    QCOMPARE(summary.cell("C15").value, QString("1564500"));
    QCOMPARE(summary.cell("A16").value, QString("[24] Thuế GTGT của hàng hóa, dịch vụ mua vào"));
    QCOMPARE(summary.cell("D16").value, QString("120160"));
    QCOMPARE(summary.cell("B18").value, QString("1"));  // left out
    QCOMPARE(summary.cell("B19").value, QString("1"));  // not converted
  }

  // One row per rate of a counted invoice; one row for each invoice left out or not converted.
  const XlsxSheet& list = book.sheets[1];
  QCOMPARE(list.frozen_at, QString("A2"));
  QCOMPARE(list.cell("O1").value, QString("Tính vào tổng hợp"));
  const QStringList numbers = {"1", "1", "2", "3", "4", "5", "6"};
  // Rates within an invoice are listed in ascending order: invoice 1 gives 10% before 8%, yet its
  // 8% row comes first. Rows that aren't counted leave rate and amount blank.
  const QStringList rates = {"8%", "10%", "10%", "", "0%", "", "8%"};
  const QStringList amounts = {"500000", "1000000", "-200000", "", "262500", "", "2000"};
  const QStringList counted = {"Có",
                               "Có",
                               "Có",
                               "Không: đã bị thay thế",
                               "Có",
                               "Chưa: ngoại tệ không có tỷ giá",
                               "Có (theo tổng tiền)"};
  for (int i = 0; i < numbers.size(); ++i) {
    const int row = 2 + i;
    QCOMPARE(list.cell(QString("D%1").arg(row)).value, numbers[i]);
    QCOMPARE(list.cell(QString("L%1").arg(row)).value, rates[i]);
    QCOMPARE(list.cell(QString("M%1").arg(row)).value, amounts[i]);
    QCOMPARE(list.cell(QString("O%1").arg(row)).value, counted[i]);
  }
  QCOMPARE(list.cell("E2").value, QString("26/08/2026"));
  QCOMPARE(list.cell("I4").value, QString("Hóa đơn điều chỉnh"));
  // Seven rows under the heading end at row 8, so row 9 must not exist at all.
  QCOMPARE(list.cells.count("A9"), std::size_t(0));
}

void TestVatSummaryWorkbook::file_name_and_never_overwrites() {
  const VatSummaryChoice choice{InvoiceType::PURCHASE, FROM, TO, false};
  QCOMPARE(QString::fromStdString(default_vat_summary_filename(std::string("0101234567"), choice)),
           QString("0101234567_TongHopThueGTGT_MuaVao 01-08-2026_31-08-2026.xlsx"));
  // Without a tax code the leading part goes together with its underscore.
  QCOMPARE(QString::fromStdString(
               default_vat_summary_filename(std::nullopt, {InvoiceType::SOLD, FROM, TO, false})),
           QString("TongHopThueGTGT_BanRa 01-08-2026_31-08-2026.xlsx"));
  const QString path = QDir(dir_.path()).filePath("kept.xlsx");
  QFile existing(path);
  QVERIFY(existing.open(QIODevice::WriteOnly));
  existing.write("an earlier file");
  existing.close();
  // The returned path is the one really written, so callers must use it and not the path they
  // asked for.
  const std::string written = export_vat_summary_to_excel({invoice("1", 1, "")}, choice, path.toStdString());
  QCOMPARE(QString::fromStdString(written), QDir(dir_.path()).filePath("kept_2.xlsx"));
  QFile kept(path);
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), QByteArray("an earlier file"));
}

// Reading and writing the workbook needs no windows or fonts, so an application object without GUI
// is enough.
QTEST_GUILESS_MAIN(TestVatSummaryWorkbook)
#include "tst_vat_summary_workbook.moc"
