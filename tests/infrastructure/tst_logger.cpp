/*
 * Checks the text that log channels leave in the log file and on standard error. The start-up slot
 * empties the log folder and seeds the file with one line before a channel is opened, and a later
 * slot reads that line back, so the slots share one file on disk. Tests that count records make a
 * LogTail first, then log, then look at the lines added after that point. The data slots supply
 * header lists and raw byte strings together with the exact masked or escaped result expected for
 * them.
 */
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/infrastructure/logger.h"
#include "app/utils/errors.h"
#include "config.h"
#include "support/test_helpers.h"

using namespace pharnel;
using pharnel::testing::LogTail;
using pharnel::testing::StderrCapture;

// QTest::addColumn and QFETCH carry values as QVariant, so Headers must be a known metatype to
// serve as a column.
Q_DECLARE_METATYPE(pharnel::Headers)

class TestLogger : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void writes_the_line_format_to_file_and_console();
  void exception_record_names_kind_and_message();
  void same_channel_twice_writes_each_record_once();
  void keeps_earlier_runs();
  void redact_headers_masks_whole_names_only_data();
  void redact_headers_masks_whole_names_only();
  void outside_text_stays_on_one_bounded_line_data();
  void outside_text_stays_on_one_bounded_line();
  void exception_text_stays_on_its_line();
};

static const char* _EARLIER = "2026-01-01 00:00:00 [INFO] app.previous: from an earlier run";

void TestLogger::initTestCase() {
  std::filesystem::remove_all(LOG_DIR);
  std::filesystem::create_directories(LOG_DIR);
  // The temporary stream closes at the end of the statement, so the line is on disk before the
  // first channel opens the file.
  std::ofstream(LOG_FILE) << _EARLIER << "\n";
}

void TestLogger::writes_the_line_format_to_file_and_console() {
  LogTail tail;
  StderrCapture console;
  get_logger("app.infrastructure.rate_limiter")
      .info("Retrying after %s (attempt %d/%d), sleeping %.1fs", std::string("HTTP 503"), 1, 3, 0.5);
  get_logger("app.services.invoice_service").warning("Hóa đơn %s: không có dữ liệu", std::string("Mua vào"));
  const std::string console_text = console.text();

  const QRegularExpression line(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[(INFO|WARNING|ERROR)\] [a-z_.]+: .+$)");
  const auto lines = tail.lines();
  QCOMPARE(lines.size(), 2u);
  for (const auto& text : lines) QVERIFY2(line.match(QString::fromStdString(text)).hasMatch(), text.c_str());
  QVERIFY(lines[0].ends_with(
      " [INFO] app.infrastructure.rate_limiter: Retrying after HTTP 503 (attempt 1/3), sleeping 0.5s"));
  QVERIFY(lines[1].ends_with(" [WARNING] app.services.invoice_service: Hóa đơn Mua vào: không có dữ liệu"));
  // Whole texts are compared, so both outputs must hold the same records in the same order,
  // timestamps and line ends included.
  QCOMPARE(console_text, tail.text());
}

void TestLogger::exception_record_names_kind_and_message() {
  LogTail tail;
  try {
    throw ServerError("Lỗi máy chủ TCT (HTTP 502).", 502);
  } catch (const std::exception&) {
    // exception() is handed only the message; the kind and text of the error come from the
    // exception being handled, so the call has to stay inside the catch block.
    get_logger("app.services.invoice_service")
        .exception("Failed to fetch detail for invoice shdon=%s", std::string("12"));
  }
  const auto lines = tail.lines();
  QCOMPARE(lines.size(), 2u);
  QVERIFY(lines[0].ends_with(
      " [ERROR] app.services.invoice_service: Failed to fetch detail for invoice shdon=12"));
  QCOMPARE(lines[1], std::string("pharnel::ServerError: Lỗi máy chủ TCT (HTTP 502)."));
}

void TestLogger::same_channel_twice_writes_each_record_once() {
  LogTail tail;
  StderrCapture console;
  get_logger("app.twice");
  // Asking again for a name must not add a second output to the channel; otherwise this record
  // would appear twice in the file or on the console.
  get_logger("app.twice").info("once");
  const std::string console_text = console.text();
  QCOMPARE(tail.lines_containing("app.twice: once").size(), 1u);
  QCOMPARE(QString::fromStdString(console_text).count("app.twice: once"), 1);
}

void TestLogger::keeps_earlier_runs() {
  std::ifstream in(LOG_FILE);
  std::string first;
  std::getline(in, first);
  QCOMPARE(first, std::string(_EARLIER));
}

void TestLogger::redact_headers_masks_whole_names_only_data() {
  QTest::addColumn<Headers>("input");
  QTest::addColumn<Headers>("expected");
  const std::string masked = "***REDACTED***";
  QTest::newRow("empty") << Headers{} << Headers{};
  const Headers plain = {{"Accept", "application/json"}, {"Referer", "https://x"}, {"request-id", "42"}};
  QTest::newRow("nothing sensitive") << plain << plain;
  QTest::newRow("case ignored, order kept")
      << Headers{{"Accept", "a"},  {"Authorization", "Bearer t"}, {"Cookie", "c=1"},
                 {"API-KEY", "k"}, {"client-id", "id"},           {"Set-Cookie", "s"}}
      << Headers{{"Accept", "a"},     {"Authorization", masked}, {"Cookie", masked},
                 {"API-KEY", masked}, {"client-id", masked},     {"Set-Cookie", masked}};
  // A sensitive name inside a longer one does not count: a prefix match would mask cookie2, and a
  // substring match X-Authorization as well.
  QTest::newRow("longer names kept") << Headers{{"X-Authorization", "v"}, {"cookie2", "w"}}
                                     << Headers{{"X-Authorization", "v"}, {"cookie2", "w"}};
}

void TestLogger::redact_headers_masks_whole_names_only() {
  QFETCH(Headers, input);
  QFETCH(Headers, expected);
  // Kept for the last check: redaction must return a new list and leave its argument as it was.
  const Headers before = input;
  QCOMPARE(redact_headers(input), expected);
  QCOMPARE(input, before);
}

void TestLogger::outside_text_stays_on_one_bounded_line_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QByteArray>("logged");
  QTest::newRow("forged line") << QByteArray("0001\n2026-01-01 00:00:00 [INFO] app.fake: forged")
                               << QByteArray("0001\\n2026-01-01 00:00:00 [INFO] app.fake: forged");
  QTest::newRow("carriage return and tab") << QByteArray("a\rb\tc") << QByteArray("a\\rb\\tc");
  QTest::newRow("terminal escape") << QByteArray("\x1b[31mred") << QByteArray("\\x1b[31mred");
  QTest::newRow("C1 next line") << QByteArray("a\u0085b") << QByteArray("a\\u0085b");
  QTest::newRow("line separator") << QByteArray("a\u2028b") << QByteArray("a\\u2028b");
  // The space ends the hex escape; without it the b would be read as a third hex digit, giving a
  // value too large for a char.
  QTest::newRow("byte that is not UTF-8") << QByteArray("a\xff b") << QByteArray("a\\xff b");
  QTest::newRow("Vietnamese unchanged") << QByteArray("Hóa đơn 0004281") << QByteArray("Hóa đơn 0004281");
  // The cut applies to the value, not to the whole line: 500 characters survive and an ellipsis
  // stands for the other 99,500.
  QTest::newRow("long value cut") << QByteArray(100000, 'x') << QByteArray(500, 'x') + "…";
}

void TestLogger::outside_text_stays_on_one_bounded_line() {
  QFETCH(QByteArray, value);
  QFETCH(QByteArray, logged);
  LogTail tail;
  get_logger("app.services.invoice_service").info("shdon=%s", value.toStdString());
  const auto lines = tail.lines();
  // A raw line break in the value would give two lines here, and the second could pass for a
  // genuine record.
  QCOMPARE(lines.size(), 1u);
  QVERIFY2(lines[0].ends_with(" [INFO] app.services.invoice_service: shdon=" + logged.toStdString()),
           lines[0].c_str());
}

void TestLogger::exception_text_stays_on_its_line() {
  LogTail tail;
  try {
    throw ValueError("Invoice could not be read: shdon\n2026-01-01 00:00:00 [INFO] app.fake: forged");
  } catch (const std::exception&) {
    get_logger("app.services.invoice_service").exception("Failed to fetch detail");
  }
  const auto lines = tail.lines();
  QCOMPARE(lines.size(), 2u);
  // The error's own text is escaped like a logged argument, so the record stays at two lines:
  // message, then kind and text.
  QCOMPARE(lines[1],
           std::string("pharnel::ValueError: Invoice could not be read: shdon\\n2026-01-01 00:00:00 "
                       "[INFO] app.fake: forged"));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
