/*
 * Checks parse_bounded_json from two sides: which texts it refuses for their nesting, and how long
 * the error text may grow when the JSON reader itself fails. Qt Test runs a slot ending in _data
 * first and then calls the slot of the same name once per row, so the rows hold the cases and the
 * bodies hold the judgement. A nesting refusal has to arrive as ValueError, a syntax failure as
 * the JSON library's own parse_error.
 */
#include <QTest>

#include "app/utils/bounded_json.h"
#include "app/utils/errors.h"

using namespace pharnel;

class TestBoundedJson : public QObject {
  Q_OBJECT
 private slots:
  void refuses_only_nesting_over_the_limit_data();
  void refuses_only_nesting_over_the_limit();
  void reader_error_text_stays_short_data();
  void reader_error_text_stays_short();
};

void TestBoundedJson::refuses_only_nesting_over_the_limit_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("max_depth");
  QTest::addColumn<bool>("refused");
  QTest::newRow("arrays at the limit") << "[[1]]" << 2 << false;
  QTest::newRow("arrays over the limit") << "[[[1]]]" << 2 << true;
  QTest::newRow("objects over the limit") << R"({"a":{"b":{}}})" << 2 << true;
  // Depth falls again at a closing bracket: this text opens five brackets but has at most three
  // open at once, so a limit of 3 lets it through.
  QTest::newRow("mixed, back up and down again") << R"([{"a":[]},{"b":[]}])" << 3 << false;
  QTest::newRow("brackets inside text") << R"(["[[[[", "{{{{"])" << 1 << false;
  QTest::newRow("escaped quote inside text") << R"(["\"[[[["])" << 1 << false;
  // The two backslashes are one escaped backslash, so the quote after them closes the string and
  // the arrays behind it count, reaching depth 3. A scan that took that quote as escaped would
  // miss them.
  QTest::newRow("escaped backslash ends the text") << R"(["\\", [[1]]])" << 2 << true;
}

void TestBoundedJson::refuses_only_nesting_over_the_limit() {
  QFETCH(QString, text);
  QFETCH(int, max_depth);
  QFETCH(bool, refused);
  try {
    parse_bounded_json(text.toStdString(), max_depth);
    // Reached only when nothing was thrown, so a row that expects a refusal fails here.
    QVERIFY(!refused);
  } catch (const ValueError& error) {
    QVERIFY(refused);
    QCOMPARE(std::string(error.what()),
             "JSON answer could not be read: nested deeper than " + std::to_string(max_depth) + " levels");
  }
}

void TestBoundedJson::reader_error_text_stays_short_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");  // whole, or the start of a cut one
  QTest::newRow("short: the reader's own text") << "<html>"
                                                << "[json.exception.parse_error.101] parse error at line 1, "
                                                   "column 1: syntax error while parsing value - "
                                                   "invalid literal; last read: '<'";
  // One quote and 1,048,576 letters make 1,048,577 bytes, and the reader reports the position just
  // past them. The row gives only the start of the message, because the rest is cut to keep within
  // 300 characters.
  QTest::newRow("a megabyte of unterminated text")
      << "\"" + QString(1 << 20, 'x')
      << "[json.exception.parse_error.101] parse error at byte 1048578: syntax error while parsing value - "
         "invalid string: missing closing quote; last read: '\"xxx";
}

void TestBoundedJson::reader_error_text_stays_short() {
  QFETCH(QString, text);
  QFETCH(QString, message);
  try {
    parse_bounded_json(text.toStdString(), 10);
    QFAIL("text that is not JSON was read");
  } catch (const nlohmann::ordered_json::parse_error& error) {
    const QString what = QString::fromStdString(error.what());
    QVERIFY2(what.startsWith(message), qPrintable(what));
    QVERIFY2(what.size() <= 300, qPrintable(QString::number(what.size())));
  }
}

QTEST_GUILESS_MAIN(TestBoundedJson)
#include "tst_bounded_json.moc"
