// The invoice document and its PDF, read back with poppler's tools as a reader would.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "app/exporters/invoice_document.h"
#include "app/exporters/invoice_pdf.h"
#include "app/utils/amount_words.h"
#include "app/utils/money.h"
#include "support/fake_invoice_data.h"

using namespace pharnel;
using namespace pharnel::testing;

namespace {

// Gives back an empty string when the tool can't be started, runs past 60 seconds or exits with a
// non-zero code. The reason goes to the test log, and the caller's own content check then fails.
QString run_tool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    qWarning() << program << "failed:" << process.errorString() << process.readAllStandardError();
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of each page, with every run of blanks and line breaks made one space.
QStringList page_texts(const QString& file) {
  // The final "-" sends the text to standard output, where run_tool collects it. The tool ends
  // each page with a form feed, so splitting on that yields one entry per page.
  QStringList pages = run_tool("pdftotext", {"-raw", "-enc", "UTF-8", file, "-"}).split('\f');
  // The form feed after the last page leaves an empty entry behind it. Dropping that makes the
  // list's size the page count, which the "Trang 1/N" check relies on; a failed tool run ends as
  // an empty list.
  if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) pages.removeLast();
  for (QString& page : pages) page = page.simplified();
  return pages;
}

// The generator is built once and shared by all calls, but each call parses a new Invoice, so a
// test may change its own without affecting another.
Invoice invoice_with_lines(int lines) {
  static const FakeInvoiceData data;
  return Invoice::from_json(data.long_detail_record(InvoiceType::PURCHASE, false, 3, lines));
}

}  // namespace

// Qt Test runs the private slots in the order declared and pairs each "_data" slot with the slot
// of the same name. Every test builds its own invoice, document or folder, so none depends on one
// that ran earlier.
class TestInvoicePdf : public QObject {
  Q_OBJECT
 private slots:
  void document_holds_what_an_accountant_reads();
  void total_in_words_names_the_invoice_currency_data();
  void total_in_words_names_the_invoice_currency();
  void line_tax_rate_data();
  void line_tax_rate();
  void check_outcome_data();
  void check_outcome();
  void file_name_data();
  void file_name();
  void pdf_reads_back_with_diacritics_and_embedded_fonts();
  void long_invoice_spans_pages_with_the_header_on_each();
  void existing_file_is_never_replaced();
  void failure_leaves_no_file();
};

void TestInvoicePdf::document_holds_what_an_accountant_reads() {
  Invoice invoice = invoice_with_lines(3);
  CheckNote check{"NNT đang hoạt động", false, false};
  QTextDocument document;
  fill_invoice_document(document, invoice, check);
  const QString text = document.toPlainText();
  // These fields are optional values that are dereferenced without a check, so the generated
  // record has to fill every one of them.
  for (const auto& value : {invoice.nbten, invoice.nbmst, invoice.nbdchi, invoice.nmten, invoice.nmmst,
                            invoice.nmdchi, invoice.khhdon, invoice.shdon}) {
    QVERIFY2(text.contains(QString::fromStdString(*value)), value->c_str());
  }
  for (const auto& line : *invoice.hdhhdvu) QVERIFY(text.contains(QString::fromStdString(*line.ten)));
  for (const char* header : _LINE_HEADERS) QVERIFY(text.contains(QString::fromUtf8(header)));
  QVERIFY(text.contains("Ký hiệu mẫu số: " + QString::fromStdString(*invoice.khmshdon)));
  QVERIFY(text.contains("Hình thức thanh toán: " + QString::fromStdString(*invoice.payment_method_label())));
  QVERIFY(text.contains("Tổng tiền thanh toán: " +
                        QString::fromStdString(format_amount_vn(*invoice.tgtttbso, AmountCurrency::DONG))));
  // amount_in_words takes hundredths, hence to_cents. The same unit explains 1552100 for a total
  // of 15521 in the currency test.
  QVERIFY(text.contains(QString::fromUtf8(_WORDS_LABEL) +
                        QString::fromStdString(amount_in_words(to_cents(invoice.tgtttbso)))));
  QVERIFY(text.contains("Trạng thái hóa đơn: " + QString::fromStdString(invoice.tthai_label())));
  QVERIFY(text.contains("Trạng thái xử lý: Tổng cục thuế đã nhận"));
  QVERIFY(text.contains("Tình trạng NNT đối tác: NNT đang hoạt động"));
  QVERIFY(text.contains(QString::fromStdString(_issue_date_words(invoice))));

  // Not checked: no line about the counterparty.
  check.risky.reset();
  // The same document is filled a second time, so this also requires the earlier content to be
  // replaced, not appended to. The status text is still set in the note: without a risky value and
  // without a failure, it must not produce a line by itself.
  fill_invoice_document(document, invoice, check);
  QVERIFY(!document.toPlainText().contains("Tình trạng NNT đối tác"));
}

void TestInvoicePdf::total_in_words_names_the_invoice_currency_data() {
  QTest::addColumn<QString>("dvtte");
  QTest::addColumn<QString>("portal_words");
  QTest::addColumn<QString>("words");
  QTest::addColumn<bool>("converted");
  // The total set by the test is 15521, and 15521 × 100 = 1552100 hundredths. No currency
  // argument, as in the đồng rows, means đồng.
  const QString dollars = QString::fromStdString(amount_in_words(1552100, "USD"));
  QTest::newRow("dollars") << "USD"
                           << "" << dollars << true;
  // One rule for the currency everywhere: case and blanks do not make dollars đồng.
  QTest::newRow("dollars, loosely written")
      << " usd "
      << "" << QString::fromStdString(amount_in_words(1552100, "usd")) << true;
  QTest::newRow("đồng") << "VND"
                        << "" << QString::fromStdString(amount_in_words(1552100)) << false;
  // The code is an empty string here, not an absent value, and must be treated like "VND".
  QTest::newRow("đồng, no code") << ""
                                 << "" << QString::fromStdString(amount_in_words(1552100)) << false;
  // Words that come with the invoice win over computed ones. The leading blank has to go, because
  // the test looks for the label followed directly by the expected words.
  QTest::newRow("the portal's words") << "USD"
                                      << " Mười lăm nghìn năm trăm hai mươi mốt đô la Mỹ. "
                                      << "Mười lăm nghìn năm trăm hai mươi mốt đô la Mỹ." << true;
}

void TestInvoicePdf::total_in_words_names_the_invoice_currency() {
  QFETCH(QString, dvtte);
  QFETCH(QString, portal_words);
  QFETCH(QString, words);
  QFETCH(bool, converted);
  Invoice invoice = invoice_with_lines(1);
  invoice.dvtte = dvtte.toStdString();
  // Only the foreign-currency rows get a real rate. A rate of 1 must not bring up the conversion
  // line, which the comparison with the converted flag below verifies in both directions.
  invoice.tgia = converted ? 25350 : 1;
  invoice.tgtttbso = 15521;
  // An empty column stands for an absent field, so that the words are computed from the total.
  invoice.tgtttbchu = portal_words.isEmpty() ? std::nullopt : std::optional(portal_words.toStdString());
  invoice.ttttkhac.reset();
  QTextDocument document;
  fill_invoice_document(document, invoice);
  const QString text = document.toPlainText();
  QVERIFY2(text.contains(QString::fromUtf8(_WORDS_LABEL) + words), qPrintable(text));
  // Spelled out, 15521 ends in "mốt", so this pattern would be an amount worded in đồng with a
  // bracket after it. It must be missing from the đồng rows as well as the dollar rows.
  QVERIFY2(!text.contains("mốt đồng ("), qPrintable(text));
  // 15.521 dollars at 25.350 are 393.457.350 đồng, and only ever shown as such.
  QCOMPARE(text.contains("Quy đổi ra đồng (tỷ giá 25.350): 393.457.350 đồng"), converted);
  // The invoice's amounts in its currency: dollars to the cent, whole đồng without decimals.
  QVERIFY2(text.contains("Tổng tiền thanh toán: " + QString(converted ? "15.521,00" : "15.521")),
           qPrintable(text));
}

void TestInvoicePdf::line_tax_rate_data() {
  QTest::addColumn<double>("rate");
  QTest::addColumn<bool>("has_rate");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ten percent") << 0.1 << true << ""
                               << "10%";
  QTest::newRow("eight percent") << 0.08 << true << ""
                                 << "8%";
  QTest::newRow("zero") << 0.0 << true << "0%"
                        << "0%";
  // 0.035 × 100 is 3.5, shown with a decimal comma, while 0.1 and 0.08 come out as whole numbers
  // with no decimals.
  QTest::newRow("a fraction of a percent") << 0.035 << true << ""
                                           << "3,5%";
  // With no numeric rate, the text field is shown as it stands. The 0.0 in this row is only a
  // filler and never reaches the line item.
  QTest::newRow("not taxed: the text") << 0.0 << false << "KCT"
                                       << "KCT";
  QTest::newRow("nothing") << 0.0 << false << ""
                           << "";
}

void TestInvoicePdf::line_tax_rate() {
  QFETCH(double, rate);
  QFETCH(bool, has_rate);
  QFETCH(QString, text);
  QFETCH(QString, shown);
  InvoiceLineItem line;
  // Zero is a real rate, so the absent case needs its own flag: 0.0 with the flag set shows "0%",
  // while 0.0 without it shows the text or nothing.
  if (has_rate) line.tsuat = rate;
  if (!text.isEmpty()) line.ltsuat = text.toStdString();
  QCOMPARE(QString::fromStdString(_line_tax_rate(line)), shown);
}

void TestInvoicePdf::check_outcome_data() {
  QTest::addColumn<int>("risky");  // -1 absent
  QTest::addColumn<bool>("failed");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("shown");  // "-" for no line
  QTest::newRow("not checked") << -1 << false << ""
                               << "-";
  QTest::newRow("active") << 0 << false << "NNT đang hoạt động"
                          << "NNT đang hoạt động";
  QTest::newRow("not found") << 1 << false << "Không tìm thấy MST"
                             << "Không tìm thấy MST (rủi ro)";
  // A risky result must still produce a line when no status came with it, so a fixed phrase takes
  // the place of the status before the risk suffix.
  QTest::newRow("risky without a status") << 1 << false << ""
                                          << "Không rõ trạng thái (rủi ro)";
  // A failed lookup has no risky value either, yet unlike "not checked" it is reported to the
  // reader.
  QTest::newRow("lookup failed") << -1 << true << ""
                                 << "Kiểm tra thất bại - thử lại";
}

void TestInvoicePdf::check_outcome() {
  QFETCH(int, risky);
  QFETCH(bool, failed);
  QFETCH(QString, status);
  QFETCH(QString, shown);
  CheckNote check;
  // Maps the integer column to an optional flag: -1 leaves it unset, 0 becomes false and 1 becomes
  // true.
  if (risky >= 0) check.risky = risky == 1;
  if (!status.isEmpty()) check.status = status.toStdString();
  check.failed = failed;
  const auto text = _check_outcome_text(check);
  // The dash stands for an absent result, which keeps "no line at all" distinct from a line with
  // empty text.
  QCOMPARE(text ? QString::fromStdString(*text) : QString("-"), shown);
}

void TestInvoicePdf::file_name_data() {
  QTest::addColumn<QString>("seller");
  QTest::addColumn<QString>("series");
  QTest::addColumn<QString>("number");
  QTest::addColumn<QString>("name");
  QTest::newRow("plain") << "0101234567"
                         << "C26TAA"
                         << "1234"
                         << "0101234567_C26TAA_1234.pdf";
  // The hyphen of a branch code is kept, and underscores join the three parts.
  QTest::newRow("branch code") << "0101234567-001"
                               << "K26TBB"
                               << "7"
                               << "0101234567-001_K26TBB_7.pdf";
  // Each dot, slash and blank becomes one hyphen: the six characters of "../../" give six hyphens
  // before "etc". With no separator left, the name can't lead out of the chosen folder.
  QTest::newRow("a path in a field stays in the folder") << "../../etc"
                                                         << "C26/TAA"
                                                         << "1 2"
                                                         << "------etc_C26-TAA_1-2.pdf";
  // Replacement works on bytes. "Đ" takes two bytes in UTF-8 and so gives two hyphens, while the
  // line break gives one. The missing number appears as 0.
  QTest::newRow("letters with diacritics and controls") << "Đ01"
                                                        << "C\n26"
                                                        << ""
                                                        << "--01_C-26_0.pdf";
}

void TestInvoicePdf::file_name() {
  QFETCH(QString, seller);
  QFETCH(QString, series);
  QFETCH(QString, number);
  QFETCH(QString, name);
  Invoice invoice;
  invoice.nbmst = seller.toStdString();
  invoice.khhdon = series.toStdString();
  // The field is left unset for an empty column, which is how the "0" in the last row comes about.
  if (!number.isEmpty()) invoice.shdon = number.toStdString();
  QCOMPARE(QString::fromStdString(invoice_pdf_filename(invoice)), name);
}

void TestInvoicePdf::pdf_reads_back_with_diacritics_and_embedded_fonts() {
  QTemporaryDir folder;
  Invoice invoice = invoice_with_lines(6);
  // Amounts of hundreds of billions still read whole: a figure broken inside its cell reads as two.
  auto& big = (*invoice.hdhhdvu)[0];
  big.thtien = 637000000000.0;
  // The tax is put into extra, and the generated ttkhac entries are cleared so that the line
  // carries the figure searched for below.
  big.ttkhac.reset();
  big.extra["tthue"] = 63700000000.0;
  const QString path =
      QString::fromStdString(export_invoice_pdf(invoice, folder.filePath("hoa-don.pdf").toStdString()));
  // The folder is new, so the requested name is free and must come back without a number added.
  QCOMPARE(path, folder.filePath("hoa-don.pdf"));
  const QString text = page_texts(path).join(' ');
  QVERIFY2(text.contains(QString::fromStdString(*invoice.nbten)), qPrintable(text.left(400)));
  // Makes sure the generated seller name does contain accented capitals. Without them the check
  // above would pass and prove nothing about diacritics.
  QVERIFY(QString::fromStdString(*invoice.nbten)
              .contains(QRegularExpression("[ÀÁẢÃẠĂẮẰẲẴẶÂẤẦẨẪẬĐÊẾỀỂỄỆÔỐỒỔỖỘƠỚỜỞỠỢƯỨỪỬỮỰ]")));
  for (const auto& line : *invoice.hdhhdvu) {
    QVERIFY2(text.contains(QString::fromStdString(*line.ten)), line.ten->c_str());
  }
  QVERIFY(text.contains(QString::fromStdString(amount_in_words(to_cents(invoice.tgtttbso)))));
  // Whole đồng without decimals.
  QVERIFY2(text.contains("637.000.000.000"), qPrintable(text));
  QVERIFY2(text.contains("63.700.000.000"), qPrintable(text));
  QVERIFY2(!text.contains("637.000.000.000,00"), qPrintable(text));
  const QString fonts = run_tool("pdffonts", {path});
  // Also catches a failed pdffonts run: its empty output would give the loop below no rows to
  // test.
  QVERIFY2(fonts.contains("DejaVuSans"), qPrintable(fonts));
  // The first two lines of the output are the column titles and a rule of dashes.
  for (const QString& row : fonts.split('\n').mid(2)) {
    if (row.trimmed().isEmpty()) continue;
    QVERIFY2(row.contains(QRegularExpression("\\byes\\b")), qPrintable(row));  // embedded
  }
  // Hidden files are listed too, so a working file left beside the PDF would be noticed.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"hoa-don.pdf"});
}

void TestInvoicePdf::long_invoice_spans_pages_with_the_header_on_each() {
  QTemporaryDir folder;
  Invoice invoice = invoice_with_lines(300);
  // Some names long enough to wrap in their cell.
  for (std::size_t i = 0; i < invoice.hdhhdvu->size(); i += 7) {
    auto& name = *(*invoice.hdhhdvu)[i].ten;
    // Applies to the rows at index 0, 7, 14 and so on up to 294, which is 43 of the 300. The
    // generated name stays at the end, and the invoice itself is changed, so the later search
    // expects the long form.
    name = "Dịch vụ lắp đặt, vận chuyển tận nơi và bảo hành chính hãng - " + name;
  }
  const QString path =
      QString::fromStdString(export_invoice_pdf(invoice, folder.filePath("dai.pdf").toStdString()));
  const QStringList pages = page_texts(path);
  // Enough pages are required for the repeated header to be tested on middle pages, not just on
  // the first and last.
  QVERIFY2(pages.size() >= 5, qPrintable(QString::number(pages.size())));
  for (int page = 0; page < pages.size(); ++page) {
    // The titles can be matched as one string because page_texts turns line breaks within and
    // between header cells into single blanks.
    QVERIFY2(pages[page].contains(
                 "STT Tên hàng hóa, dịch vụ Đơn vị tính Số lượng Đơn giá Thành tiền Thuế suất Tiền thuế"),
             qPrintable(QString("page %1: %2").arg(page + 1).arg(pages[page].left(200))));
    // The printed total must equal the number of pages read back, so page 2 of 9 has to say "Trang
    // 2/9".
    QVERIFY(pages[page].contains(QString("Trang %1/%2").arg(page + 1).arg(pages.size())));
  }
  const QString text = pages.join(' ');
  for (const auto& line : *invoice.hdhhdvu)
    QVERIFY2(text.contains(QString::fromStdString(*line.ten)), line.ten->c_str());
  // The rows come in order: the last row's name after the first's, the words at the end.
  QVERIFY(text.indexOf(" - dòng 1 ") < text.indexOf(" - dòng 300 "));
  // The label is trimmed because the page text has been simplified, which can remove a blank at
  // its end.
  QVERIFY(pages.back().contains(QString::fromUtf8(_WORDS_LABEL).trimmed()));
}

void TestInvoicePdf::existing_file_is_never_replaced() {
  QTemporaryDir folder;
  const Invoice invoice = invoice_with_lines(2);
  QFile taken(folder.filePath("a.pdf"));
  QVERIFY(taken.open(QIODevice::WriteOnly));
  taken.write("earlier");
  // Closing flushes the content to disk before the export looks at the folder, and lets the same
  // object be opened for reading later.
  taken.close();
  const std::string second = export_invoice_pdf(invoice, folder.filePath("a.pdf").toStdString());
  // The same name is requested again. With a.pdf and a_2.pdf both taken, the number moves on to 3;
  // numbering starts at 2, as the existing file counts as the first.
  const std::string third = export_invoice_pdf(invoice, folder.filePath("a.pdf").toStdString());
  QCOMPARE(QString::fromStdString(second), folder.filePath("a_2.pdf"));
  QCOMPARE(QString::fromStdString(third), folder.filePath("a_3.pdf"));
  QVERIFY(taken.open(QIODevice::ReadOnly));
  QCOMPARE(taken.readAll(), QByteArray("earlier"));
}

void TestInvoicePdf::failure_leaves_no_file() {
  QTemporaryDir folder;
  // A plain file stands where the path needs a folder. This makes the write fail whatever rights
  // the user has, unlike a read-only folder.
  QFile blocker(folder.filePath("not-a-folder"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  try {
    export_invoice_pdf(invoice_with_lines(2), folder.filePath("not-a-folder/x.pdf").toStdString());
    // Reached only when the export returns normally. An exception of another type isn't caught
    // here and would fail the test too.
    QFAIL("a file cannot be written below a file");
  } catch (const InvoicePdfError& error) {
    const QString message = QString::fromUtf8(error.what());
    // Only the start is compared, as the text after the colon gives the cause and may differ
    // between systems.
    QVERIFY2(message.startsWith("Không thể lưu tệp PDF \"" + folder.filePath("not-a-folder/x.pdf") + "\": "),
             qPrintable(message));
  }
  // Folders and hidden entries are included, so neither a partial file nor a newly made folder may
  // remain beside the blocker.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
           QStringList{"not-a-folder"});
}

// This main function creates a GUI application object, which Qt needs for fonts and text layout.
// The moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestInvoicePdf)
#include "tst_invoice_pdf.moc"
