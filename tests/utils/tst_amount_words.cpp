// Amounts in words, checked against what an accountant writes under an invoice's total.
#include <QTest>

#include "app/utils/amount_words.h"

using namespace pharnel;

class TestAmountWords : public QObject {
  Q_OBJECT
 private slots:
  void dong_data();
  void dong();
  void foreign_currency_data();
  void foreign_currency();
  void every_number_below_ten_thousand_reads_back();
};

void TestAmountWords::dong_data() {
  QTest::addColumn<qlonglong>("cents");
  QTest::addColumn<QString>("words");
  const auto row = [](const char* name, long long dong, const char* words) {
    // The table is written in đồng, but amount_in_words() takes hundredths: 1000 becomes 100000.
    // The largest row, 10^15 đồng, becomes 10^17 and fits in 64 bits.
    QTest::newRow(name) << static_cast<qlonglong>(dong * 100) << QString::fromUtf8(words);
  };
  row("zero", 0, "Không đồng");
  row("one", 1, "Một đồng");
  row("ten", 10, "Mười đồng");
  row("eleven", 11, "Mười một đồng");
  row("fifteen: lăm", 15, "Mười lăm đồng");
  row("twenty", 20, "Hai mươi đồng");
  row("twenty-one: mốt", 21, "Hai mươi mốt đồng");
  row("twenty-four", 24, "Hai mươi bốn đồng");
  row("twenty-five: lăm", 25, "Hai mươi lăm đồng");
  row("a hundred and five: linh", 105, "Một trăm linh năm đồng");
  row("a hundred and ten", 110, "Một trăm mười đồng");
  row("a hundred and fifteen", 115, "Một trăm mười lăm đồng");
  row("nine hundred and ninety-nine", 999, "Chín trăm chín mươi chín đồng");
  // "chẵn" closes an amount that is a whole number of thousands other than zero: 1000 and 1210000
  // get it, 110 and 12500 do not.
  row("a round thousand: chẵn", 1000, "Một nghìn đồng chẵn");
  row("thousand and one: không trăm linh", 1001, "Một nghìn không trăm linh một đồng");
  row("thousand and fifteen", 1015, "Một nghìn không trăm mười lăm đồng");
  row("thousand and fifty-one", 1051, "Một nghìn không trăm năm mươi mốt đồng");
  row("twelve thousand five hundred", 12500, "Mười hai nghìn năm trăm đồng");
  row("a round million", 1000000, "Một triệu đồng chẵn");
  // Read in groups of three digits, 1, 000 and 005: the empty group is left out, but the last
  // keeps "không trăm linh" because a higher group comes before it.
  row("million and five: empty thousands skipped", 1000005, "Một triệu không trăm linh năm đồng");
  row("a million and five thousand", 1005000, "Một triệu không trăm linh năm nghìn đồng chẵn");
  row("an invoice total", 12345678, "Mười hai triệu ba trăm bốn mươi lăm nghìn sáu trăm bảy mươi tám đồng");
  row("VAT on a round price", 1210000, "Một triệu hai trăm mười nghìn đồng chẵn");
  row("one tỷ", 1000000000, "Một tỷ đồng chẵn");
  row("a tỷ and five", 1000000005, "Một tỷ không trăm linh năm đồng");
  row("a tỷ and five million", 1005000000, "Một tỷ không trăm linh năm triệu đồng chẵn");
  row("a thousand tỷ", 1000000000000, "Một nghìn tỷ đồng chẵn");
  // The count of tỷ is read as a number in its own right: 2021 tỷ, 500 triệu, no thousands, then
  // 101.
  row("a large contract", 2021500000101,
      "Hai nghìn không trăm hai mươi mốt tỷ năm trăm triệu một trăm linh một đồng");
  row("ten to the fifteenth", 1000000000000000, "Một triệu tỷ đồng chẵn");
  row("just below ten to the fifteenth", 999999999999999,
      "Chín trăm chín mươi chín nghìn chín trăm chín mươi chín tỷ chín trăm chín mươi chín triệu chín "
      "trăm chín mươi chín nghìn chín trăm chín mươi chín đồng");
  row("an adjustment lowering the total", -1500000, "Âm một triệu năm trăm nghìn đồng chẵn");
  row("a small negative", -45, "Âm bốn mươi lăm đồng");
  // Đồng has no smaller unit in use: cents round to the nearest đồng, halves away from zero.
  QTest::newRow("below half a đồng rounds down")
      << 123449LL << QString("Một nghìn hai trăm ba mươi bốn đồng");
  QTest::newRow("half a đồng rounds up") << 123450LL << QString("Một nghìn hai trăm ba mươi lăm đồng");
  // 999999.50 đồng becomes 1000000 before the words are chosen, so the "chẵn" of a round amount
  // appears.
  QTest::newRow("rounding up to a round figure") << 99999950LL << QString("Một triệu đồng chẵn");
  QTest::newRow("a negative half rounds away from zero") << -150LL << QString("Âm hai đồng");
  // -0.30 rounds to 0, and the sign goes with it: "Âm" depends on the rounded amount.
  QTest::newRow("less than half a đồng is nothing, even negative") << -30LL << QString("Không đồng");
}

void TestAmountWords::dong() {
  QFETCH(qlonglong, cents);
  QFETCH(QString, words);
  QCOMPARE(QString::fromStdString(amount_in_words(cents)), words);
  QCOMPARE(QString::fromStdString(amount_in_words(cents, "")), words);
}

// Other currencies are not rounded: the last two digits are read as cents, so 12005 is 120 USD and
// 5 cent. Without cents there is no second part, and round thousands get no "chẵn", unlike đồng.
void TestAmountWords::foreign_currency_data() {
  QTest::addColumn<qlonglong>("cents");
  QTest::addColumn<QString>("currency");
  QTest::addColumn<QString>("words");
  QTest::newRow("whole dollars") << 12000LL << "USD" << QString("Một trăm hai mươi USD");
  QTest::newRow("dollars and cents") << 12005LL << "USD" << QString("Một trăm hai mươi USD và năm cent");
  QTest::newRow("cents only") << 75LL << "EUR" << QString("Không EUR và bảy mươi lăm cent");
  QTest::newRow("round thousands: no chẵn") << 100000LL << "USD" << QString("Một nghìn USD");
  QTest::newRow("negative") << -1021LL << "USD" << QString("Âm mười USD và hai mươi mốt cent");
  QTest::newRow("zero") << 0LL << "JPY" << QString("Không JPY");
}

void TestAmountWords::foreign_currency() {
  QFETCH(qlonglong, cents);
  QFETCH(QString, currency);
  QFETCH(QString, words);
  QCOMPARE(QString::fromStdString(amount_in_words(cents, currency.toStdString())), words);
}

// Every reading of 0..9999 is told apart from every other and reads back to its number by
// the rules a reader applies, so that no combination of the special words (linh, mốt, lăm,
// mươi) is missing or doubled anywhere.
void TestAmountWords::every_number_below_ten_thousand_reads_back() {
  const QStringList digits = {"không", "một", "hai", "ba", "bốn", "năm", "sáu", "bảy", "tám", "chín"};
  // The two changed forms come first: "mốt" is 1 and "lăm" is 5. For the others the place in the
  // list is the value, and an unknown word gives -1, which fails the check below.
  const auto digit = [&](const QString& word) {
    if (word == "mốt") return 1;
    if (word == "lăm") return 5;
    return static_cast<int>(digits.indexOf(word));
  };
  for (unsigned long long number = 0; number < 10000; ++number) {
    // number_in_words() is expected to give lower-case words without a currency, which is why they
    // can be matched with the list as they stand.
    const QStringList words = QString::fromStdString(number_in_words(number)).split(' ');
    long long total = 0, group = 0;
    int last = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
      const QString& word = words[i];
      if (word == "nghìn") {
        total += group * 1000;
        group = 0;
      } else if (word == "trăm") {
        // The digit was already added when its own word was read, so it is taken out again: "hai
        // trăm" makes group 2, then 2 + 200 - 2 = 200. "mươi" below does the same with ten.
        group += last * 100 - last;
      } else if (word == "mươi") {
        group += last * 10 - last;
      } else if (word == "mười") {
        group += 10;
      } else if (word == "linh") {
        // "linh" has no value of its own; it only announces a digit, so it may not be the last
        // word.
        QVERIFY2(i + 1 < words.size(), qPrintable(words.join(' ')));
      } else {
        last = digit(word);
        QVERIFY2(last >= 0, qPrintable(word));
        group += last;
      }
    }
    // Reading back 2021: "hai nghìn" puts 2000 in total, "không trăm" adds 0, "hai mươi" gives 20
    // and "mốt" makes it 21. As each reading leads back to its own number, no two numbers can
    // share one.
    QCOMPARE(total + group, static_cast<long long>(number));
  }
}

QTEST_APPLESS_MAIN(TestAmountWords)
#include "tst_amount_words.moc"
