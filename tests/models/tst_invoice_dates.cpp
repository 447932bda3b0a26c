/*
 * Checks how an invoice's text stamp `tdlap` becomes a moment in time, a calendar day in Vietnam
 * and the text a user reads. One data-driven slot puts each row's stamp into a fresh invoice and
 * compares the three readings, then repeats day and text through the functions that take a bare
 * stamp. Qt Test finds the table by the `_data` suffix, so the two slot names must stay in step.
 */
#include <QTest>

#include "app/models/invoice_dates.h"

using namespace pharnel;

class TestInvoiceDates : public QObject {
  Q_OBJECT
 private slots:
  void issue_day_data();
  void issue_day();
};

// Every reader of `tdlap` goes through these: the table, the change comparison, the search's
// order, the cash check, the workbooks and the invoice document.
void TestInvoiceDates::issue_day_data() {
  QTest::addColumn<bool>("present");
  QTest::addColumn<QString>("tdlap");
  QTest::addColumn<QString>("day");            // "" when there is none
  QTest::addColumn<QString>("text");           // what the user reads
  // The test reads zero or more as "a moment exists", so a stamp from before 1970 cannot be a row
  // here.
  QTest::addColumn<qlonglong>("utc_seconds");  // -1 when there is no moment
  QTest::newRow("absent") << false << ""
                          << ""
                          << "" << -1LL;
  QTest::newRow("empty") << true << ""
                         << ""
                         << "" << -1LL;
  QTest::newRow("utc, same day in Vietnam") << true << "2026-08-25T16:59:59Z"
                                            << "25/08/2026"
                                            << "25/08/2026" << 1787677199LL;
  // Vietnam is seven hours ahead of UTC, so 17:00:00Z is midnight of the 26th there. This row and
  // the one above lie one second apart and pin both sides of the day change.
  QTest::newRow("utc, next day in Vietnam") << true << "2026-08-25T17:00:00Z"
                                            << "26/08/2026"
                                            << "26/08/2026" << 1787677200LL;
  QTest::newRow("no offset counts as utc") << true << "2026-08-25T17:00:00"
                                           << "26/08/2026"
                                           << "26/08/2026" << 1787677200LL;
  QTest::newRow("vietnam offset") << true << "2026-08-26T00:00:00+07:00"
                                  << "26/08/2026"
                                  << "26/08/2026" << 1787677200LL;
  QTest::newRow("fraction") << true << "2026-08-25T16:59:59.999Z"
                            << "25/08/2026"
                            << "25/08/2026" << 1787677199LL;
  // Taken as midnight UTC, which is 07:00 in Vietnam, so the day stays the 25th. The value is
  // 61,200 seconds, or 17 hours, below that of the 17:00 rows.
  QTest::newRow("date alone") << true << "2026-08-25"
                              << "25/08/2026"
                              << "25/08/2026" << 1787616000LL;
  // Unreadable: no moment and no day; the text shows what came.
  QTest::newRow("day first") << true << "25/08/2026"
                             << ""
                             << "25/08/2026" << -1LL;
  QTest::newRow("no such day") << true << "2026-02-30T00:00:00Z"
                               << ""
                               << "2026-02-30T00:00:00Z" << -1LL;
  QTest::newRow("words") << true << "hôm qua"
                         << ""
                         << "hôm qua" << -1LL;
}

void TestInvoiceDates::issue_day() {
  QFETCH(bool, present);
  QFETCH(QString, tdlap);
  QFETCH(QString, day);
  QFETCH(QString, text);
  QFETCH(qlonglong, utc_seconds);
  Invoice invoice;
  // Left unset for the absent row, which keeps a missing field apart from an empty string.
  if (present) invoice.tdlap = tdlap.toStdString();

  const auto moment = issue_moment(invoice);
  QCOMPARE(moment.has_value(), utc_seconds >= 0);
  if (moment) {
    QCOMPARE(static_cast<qlonglong>(
                 std::chrono::floor<std::chrono::seconds>(moment->utc).time_since_epoch().count()),
             utc_seconds);
  }
  // The qualifier is needed: inside the class the plain name finds this slot, not the function
  // under test.
  const auto date = pharnel::issue_day(invoice);
  QCOMPARE(date ? QString::fromStdString(format_date(*date)) : QString(), day);
  QCOMPARE(QString::fromStdString(issue_day_text(invoice)), text);
  // The other stamps of a record read by the same rule.
  QCOMPARE(stamp_day(invoice.tdlap), date);
  QCOMPARE(QString::fromStdString(stamp_day_text(invoice.tdlap)), text);
}

QTEST_GUILESS_MAIN(TestInvoiceDates)
#include "tst_invoice_dates.moc"
