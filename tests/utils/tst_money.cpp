/*
 * Guards the money arithmetic and its Vietnamese spelling, with dots between groups of three
 * digits and a comma before the decimals. Amounts enter as doubles, to_cents turns them into whole
 * cents, CentsSum adds those without loss, and the formatters write cents, counts, amounts or
 * quantities as text. The rows gather at the places where doubles or long long run out: halves,
 * values with no exact binary form, infinities and the two ends of the integer range.
 */
#include <QTest>
#include <climits>
#include <cmath>
#include <limits>

#include "app/utils/money.h"

using namespace pharnel;

class TestMoney : public QObject {
  Q_OBJECT
 private slots:
  void to_cents_data();
  void to_cents();
  void sums_stay_exact_past_the_range_of_doubles();
  void sums_beyond_long_long_are_held_at_its_limits();
  void format_money_data();
  void format_money();
  void format_count_data();
  void format_count();
  void format_amount_data();
  void format_amount();
  void format_amount_in_its_currency_data();
  void format_amount_in_its_currency();
  void format_quantity_data();
  void format_quantity();
};

void TestMoney::to_cents_data() {
  QTest::addColumn<double>("amount");
  QTest::addColumn<bool>("absent");
  // Qt Test compares the type of each streamed value with its column, so the numbers below need
  // their LL suffix; a plain int would stop the run.
  QTest::addColumn<qlonglong>("cents");
  QTest::newRow("absent") << 0.0 << true << 0LL;
  QTest::newRow("zero") << 0.0 << false << 0LL;
  QTest::newRow("two decimals") << 1234567.89 << false << 123456789LL;
  QTest::newRow("not exact in binary") << 0.29 << false << 29LL;  // 0.29 * 100 is 28.999999999999996
  QTest::newRow("negative") << -1080.05 << false << -108005LL;
  QTest::newRow("whole đồng of a large invoice") << 987654321012.0 << false << 98765432101200LL;
  // In cents this is 7,000,000,000,000,025, still under 2 to the power 53 (about 9.007 times 10 to
  // the 15th), so a double can hold it to the cent.
  QTest::newRow("near the largest with room for cents") << 70000000000000.25 << false << 7000000000000025LL;
  // 0.125 is exact in binary, so 12.5 cents is a true half and shows the rule: 13, and -13 for the
  // negative. Rounding halves to even would give 12.
  QTest::newRow("third decimal rounds, halves away from zero") << 0.125 << false << 13LL;
  QTest::newRow("negative half") << -0.125 << false << -13LL;
  QTest::newRow("beyond the limit") << 1e300 << false << MAX_AMOUNT_CENTS;
  QTest::newRow("beyond the negative limit") << -1e300 << false << -MAX_AMOUNT_CENTS;
  // Infinity and not-a-number become 0, while a finite amount that is too large is held at the
  // limit. One bad value therefore cannot fill a sum with the largest amount.
  QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false << 0LL;
  QTest::newRow("not a number") << std::nan("") << false << 0LL;
}

void TestMoney::to_cents() {
  QFETCH(double, amount);
  QFETCH(bool, absent);
  QFETCH(qlonglong, cents);
  // An empty optional stands for an amount that is not there. It gives 0, the same as a real zero.
  QCOMPARE(pharnel::to_cents(absent ? std::nullopt : std::optional<double>(amount)),
           static_cast<long long>(cents));
}

// A million amounts of 0.10 sum to exactly 100,000.00, which doubles added one by one miss.
void TestMoney::sums_stay_exact_past_the_range_of_doubles() {
  CentsSum sum;
  double naive = 0;
  for (int i = 0; i < 1000000; ++i) {
    sum.add(pharnel::to_cents(0.1));
    naive += 0.1;
  }
  QCOMPARE(sum.cents(), 10000000LL);
  // QCOMPARE lets two doubles differ by a tiny relative amount, so the exact proof is the
  // comparison of whole cents above.
  QCOMPARE(sum.value(), 100000.0);
  QVERIFY(naive != 100000.0);
  sum.remove(pharnel::to_cents(0.1));
  QCOMPARE(sum.cents(), 9999990LL);
}

void TestMoney::sums_beyond_long_long_are_held_at_its_limits() {
  CentsSum sum;
  // Three times the largest amount is more than long long can hold. The sum itself has to be kept
  // in something wider, and only the value read from cents() is held at the limit.
  for (int i = 0; i < 3; ++i) sum.add(MAX_AMOUNT_CENTS);
  QCOMPARE(sum.cents(), LLONG_MAX);
  for (int i = 0; i < 3; ++i) sum.remove(MAX_AMOUNT_CENTS);
  QCOMPARE(sum.cents(), 0LL);  // nothing was lost on the way
  for (int i = 0; i < 3; ++i) sum.remove(MAX_AMOUNT_CENTS);
  QCOMPARE(sum.cents(), LLONG_MIN);
}

void TestMoney::format_money_data() {
  QTest::addColumn<qlonglong>("cents");
  QTest::addColumn<QString>("text");
  QTest::newRow("zero") << 0LL << "0,00";
  QTest::newRow("cents only") << 5LL << "0,05";
  // Whole-number division of -50 by 100 gives 0, which has no sign, so the minus must be written
  // separately from the digits.
  QTest::newRow("negative cents") << -50LL << "-0,50";
  QTest::newRow("three digits") << 99999LL << "999,99";
  QTest::newRow("one group") << 100000LL << "1.000,00";
  QTest::newRow("millions") << 123456789LL << "1.234.567,89";
  QTest::newRow("negative millions") << -123456789LL << "-1.234.567,89";
  QTest::newRow("largest") << LLONG_MAX << "92.233.720.368.547.758,07";
  // The smallest long long has no positive counterpart: its size is one more than LLONG_MAX, so
  // simply negating it before writing the digits would overflow.
  QTest::newRow("smallest") << LLONG_MIN << "-92.233.720.368.547.758,08";
}

void TestMoney::format_money() {
  QFETCH(qlonglong, cents);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(format_money_vn(cents)), text);
}

void TestMoney::format_count_data() {
  QTest::addColumn<qlonglong>("count");
  QTest::addColumn<QString>("text");
  QTest::newRow("zero") << 0LL << "0";
  QTest::newRow("999") << 999LL << "999";
  QTest::newRow("1.000") << 1000LL << "1.000";
  QTest::newRow("12.345") << 12345LL << "12.345";
  QTest::newRow("1.234.567") << 1234567LL << "1.234.567";
  // Groups are counted from the right over the digits alone, so the minus sign takes no place in
  // them.
  QTest::newRow("negative") << -12345LL << "-12.345";
}

void TestMoney::format_count() {
  QFETCH(qlonglong, count);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(format_count_vn(count)), text);
}

void TestMoney::format_amount_data() {
  QTest::addColumn<double>("amount");
  QTest::addColumn<QString>("text");
  QTest::newRow("whole keeps its cents") << 1500000.0 << "1.500.000,00";
  QTest::newRow("cents") << 12345678.91 << "12.345.678,91";
  QTest::newRow("one decimal keeps two") << 1234.5 << "1.234,50";
  QTest::newRow("negative cents") << -0.05 << "-0,05";
  QTest::newRow("large, never an exponent") << 1e15 << "1.000.000.000.000.000,00";
  // Unlike to_cents, which turns these into 0, the text shows that the value was not a usable
  // number.
  QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
  QTest::newRow("not a number") << std::nan("") << "nan";
}

void TestMoney::format_amount() {
  QFETCH(double, amount);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(format_amount_vn(amount)), text);
}

void TestMoney::format_amount_in_its_currency_data() {
  QTest::addColumn<double>("amount");
  QTest::addColumn<bool>("foreign");
  QTest::addColumn<QString>("text");
  QTest::newRow("whole đồng: no decimals") << 1500000.0 << false << "1.500.000";
  QTest::newRow("đồng with cents keeps them") << 1234.5 << false << "1.234,50";
  QTest::newRow("zero đồng") << 0.0 << false << "0";
  QTest::newRow("negative whole đồng") << -12345.0 << false << "-12.345";
  // Whether there are cents is decided after rounding: 999.999 becomes 100,000 cents, which is a
  // whole 1.000, so no decimals are shown.
  QTest::newRow("a fraction that rounds to whole đồng") << 999.999 << false << "1.000";
  QTest::newRow("foreign: always two decimals") << 15521.0 << true << "15.521,00";
  QTest::newRow("foreign cents") << 0.05 << true << "0,05";
  QTest::newRow("not a number") << std::nan("") << false << "nan";
}

void TestMoney::format_amount_in_its_currency() {
  QFETCH(double, amount);
  QFETCH(bool, foreign);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(
               format_amount_vn(amount, foreign ? AmountCurrency::FOREIGN : AmountCurrency::DONG)),
           text);
}

void TestMoney::format_quantity_data() {
  QTest::addColumn<double>("value");
  // An upper bound, not a fixed width: zeros at the end of the decimals are dropped, so 2.5 with 4
  // allowed is written 2,5.
  QTest::addColumn<int>("decimals");
  QTest::addColumn<QString>("text");
  QTest::newRow("whole") << 3.0 << 4 << "3";
  QTest::newRow("a half") << 2.5 << 4 << "2,5";
  QTest::newRow("three decimals") << 0.125 << 4 << "0,125";
  // Dropping zeros must stop at the decimal comma, or this price would lose digits of its whole
  // part.
  QTest::newRow("grouped price") << 1250000.0 << 4 << "1.250.000";
  QTest::newRow("price with decimals") << 1234567.8912 << 4 << "1.234.567,8912";
  QTest::newRow("rounded at the last decimal") << 1.23456 << 4 << "1,2346";
  QTest::newRow("no decimals asked") << 2.6 << 0 << "3";
  QTest::newRow("negative") << -1500.5 << 4 << "-1.500,5";
  // Rounded to four decimals this is zero, and the sign must go with the digits, or the text would
  // be -0.
  QTest::newRow("tiny negative shows no sign") << -0.00001 << 4 << "0";
  // Larger than long long can hold (about 9.2 times 10 to the 18th), so the digits cannot come
  // from a conversion to a whole number of that type.
  QTest::newRow("huge, never an exponent") << 1e20 << 2 << "100.000.000.000.000.000.000";
  QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << 4 << "-inf";
}

void TestMoney::format_quantity() {
  QFETCH(double, value);
  QFETCH(int, decimals);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(format_quantity_vn(value, decimals)), text);
}

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
