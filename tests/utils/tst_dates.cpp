/*
 * Pins down how dates cross the program's edges: API timestamps become Vietnamese calendar days,
 * typed dates are read strictly, and a file name that is taken gets a number. The timestamp tests
 * all rest on Vietnam being seven hours ahead of UTC with no summer time, so a Vietnamese day
 * begins at 17:00 UTC the day before. Most expected values go through format_date, so a fault
 * there would show up in several tests at once.
 */
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "app/utils/dates.h"
#include "app/utils/errors.h"

using namespace pharnel;
using namespace std::chrono;

class TestDates : public QObject {
  Q_OBJECT
 private slots:
  void vn_date_of_portal_timestamps_data();
  void vn_date_of_portal_timestamps();
  void unreadable_timestamps_fail_data();
  void unreadable_timestamps_fail();
  void moments_order_across_offsets();
  void format_date_pads_day_and_month();
  void read_date_data();
  void read_date();
  void start_of_vn_day_is_five_in_the_afternoon_utc();
  void unique_destination_path_data();
  void unique_destination_path();
};

void TestDates::vn_date_of_portal_timestamps_data() {
  QTest::addColumn<QString>("timestamp");
  QTest::addColumn<QString>("date");
  // 17:00 UTC plus seven hours is 00:00 on the 26th, the first moment of the new day. With the
  // next row, one second earlier, this fixes the boundary exactly.
  QTest::newRow("17:00 UTC is the next day") << "2026-08-25T17:00:00Z"
                                             << "26/08/2026";
  QTest::newRow("16:59:59 UTC stays") << "2026-08-25T16:59:59Z"
                                      << "25/08/2026";
  QTest::newRow("no offset counts as UTC") << "2026-08-25T17:00:00"
                                           << "26/08/2026";
  // Already Vietnamese time, so the day stays the 25th. Ignoring the offset and reading 23:30 as
  // UTC would give 06:30 on the 26th.
  QTest::newRow("explicit +07:00") << "2026-08-25T23:30:00+07:00"
                                   << "25/08/2026";
  // A negative offset is added to reach UTC: 20:00 at -05:00 is 01:00 UTC on the 26th, which is
  // 08:00 in Vietnam.
  QTest::newRow("negative offset") << "2026-08-25T20:00:00-05:00"
                                   << "26/08/2026";
  QTest::newRow("date alone") << "2026-08-25"
                              << "25/08/2026";
  QTest::newRow("space separator, minutes only") << "2026-12-31 17:00"
                                                 << "01/01/2027";
  QTest::newRow("three-digit fraction") << "2026-08-25T10:00:00.123Z"
                                        << "25/08/2026";
  // More digits than microseconds can hold must still be read, and must not round the time up past
  // 17:00 UTC into the next day.
  QTest::newRow("seven-digit fraction") << "2026-08-25T16:59:59.1234567"
                                        << "25/08/2026";
}

void TestDates::vn_date_of_portal_timestamps() {
  QFETCH(QString, timestamp);
  QFETCH(QString, date);
  QCOMPARE(QString::fromStdString(format_date(parse_api_date_to_vn(timestamp.toStdString()))), date);
}

void TestDates::unreadable_timestamps_fail_data() {
  QTest::addColumn<QString>("timestamp");
  QTest::newRow("empty") << "";
  QTest::newRow("day/month/year") << "25/08/2026";
  QTest::newRow("month 13") << "2026-13-01";
  QTest::newRow("30 February") << "2026-02-30";
  // Hour 24 is refused rather than carried over to midnight of the next day.
  QTest::newRow("hour 24") << "2026-08-25T24:00:00";
  QTest::newRow("trailing text") << "2026-08-25T10:00:00abc";
  QTest::newRow("dot without fraction") << "2026-08-25T10:00:00.Z";
}

void TestDates::unreadable_timestamps_fail() {
  QFETCH(QString, timestamp);
  QVERIFY_THROWS_EXCEPTION(ValueError, parse_api_datetime_to_vn(timestamp.toStdString()));
}

void TestDates::moments_order_across_offsets() {
  // The first two are one moment written differently: 10:00 at +07:00 is 03:00 UTC, and .5 equals
  // .500000. The third is one microsecond later, the smallest step the type must keep apart.
  const auto a = parse_api_datetime_to_vn("2026-08-25T10:00:00.5+07:00");
  const auto b = parse_api_datetime_to_vn("2026-08-25T03:00:00.500000Z");
  const auto c = parse_api_datetime_to_vn("2026-08-25T03:00:00.500001");
  QVERIFY(a == b);
  QVERIFY(b < c);
  // The count is in microseconds, so the remainder of a million is the part below one second. It
  // shows that .5 was read as 500,000 and not as 5.
  QCOMPARE(a.utc.time_since_epoch().count() % 1000000, 500000);
}

void TestDates::format_date_pads_day_and_month() {
  QCOMPARE(format_date(year(2026) / 9 / 5), std::string("05/09/2026"));
  QCOMPARE(format_date(year(2026) / 12 / 31), std::string("31/12/2026"));
}

void TestDates::read_date_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("date");  // empty: no date
  QTest::newRow("ordinary") << "05/09/2026"
                            << "05/09/2026";
  QTest::newRow("leap day") << "29/02/2028"
                            << "29/02/2028";
  // 2026 is not a leap year, so the day must be checked against its month and year, not merely
  // against 31.
  QTest::newRow("no leap day") << "29/02/2026"
                               << "";
  QTest::newRow("day 32") << "32/01/2026"
                          << "";
  QTest::newRow("month 13") << "01/13/2026"
                            << "";
  // Reading is stricter than parsing numbers: two digits, two digits and four digits with slashes
  // between them, and nothing after. The rows down to the signs break one part of that shape at a
  // time.
  QTest::newRow("single digits") << "5/9/2026"
                                 << "";
  QTest::newRow("two-digit year") << "05/09/26"
                                  << "";
  QTest::newRow("dashes") << "05-09-2026"
                          << "";
  QTest::newRow("trailing text") << "05/09/2026T00:00:00"
                                 << "";
  QTest::newRow("signs") << "+5/09/2026"
                         << "";
  QTest::newRow("empty") << ""
                         << "";
}

void TestDates::read_date() {
  QFETCH(QString, text);
  QFETCH(QString, date);
  // The namespace is needed because the test slot has the same name and would hide the function
  // under test.
  const auto read = pharnel::read_date(text.toStdString());
  QCOMPARE(read.has_value(), !date.isEmpty());
  // Only a date that was read can be dereferenced; the comparison above has already settled
  // whether there should be one.
  if (read) QCOMPARE(QString::fromStdString(format_date(*read)), date);
}

void TestDates::start_of_vn_day_is_five_in_the_afternoon_utc() {
  // Midnight on 1 March in Vietnam is 17:00 UTC on 28 February. The moment one microsecond earlier
  // must sort before it, so the day starts exactly there.
  const VnDateTime start = start_of_vn_day(year(2026) / 3 / 1);
  QVERIFY(start == parse_api_datetime_to_vn("2026-02-28T17:00:00Z"));
  QVERIFY(parse_api_datetime_to_vn("2026-02-28T16:59:59.999999Z") < start);
  QCOMPARE(QString::fromStdString(format_date(start.date())), QString("01/03/2026"));
}

void TestDates::unique_destination_path_data() {
  QTest::addColumn<QStringList>("existing");
  QTest::addColumn<QString>("wanted");
  QTest::addColumn<QString>("result");
  QTest::newRow("free") << QStringList{} << "a.xlsx"
                        << "a.xlsx";
  // Numbering starts at 2 and goes on until a name is free, so with a.xlsx and a_2.xlsx taken the
  // answer is a_3.xlsx.
  QTest::newRow("taken, _2 taken") << QStringList{"a.xlsx", "a_2.xlsx"} << "a.xlsx"
                                   << "a_3.xlsx";
  QTest::newRow("two dots") << QStringList{"b.tar.gz"} << "b.tar.gz"
                            << "b.tar_2.gz";
  QTest::newRow("no dot") << QStringList{"report"} << "report"
                          << "report_2";
  // A dot at the very start does not begin an extension. Otherwise the number would go in front of
  // it and give _2.env.
  QTest::newRow("leading dot only") << QStringList{".env"} << ".env"
                                    << ".env_2";
  QTest::newRow("trailing dot") << QStringList{"x."} << "x."
                                << "x_2.";
  // The trailing slash is a mark for the test body, which then makes a folder instead of a file.
  QTest::newRow("a folder counts") << QStringList{"d.xlsx/"} << "d.xlsx"
                                   << "d_2.xlsx";
}

void TestDates::unique_destination_path() {
  QFETCH(QStringList, existing);
  QFETCH(QString, wanted);
  QFETCH(QString, result);
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  for (const QString& name : existing) {
    if (name.endsWith('/')) {
      std::filesystem::create_directory(root / name.chopped(1).toStdString());
    } else {
      // The stream is a temporary, so the file is written and closed by the end of this statement,
      // before the path is asked for.
      std::ofstream(root / name.toStdString()) << "keep";
    }
  }
  QCOMPARE(QString::fromStdString(pharnel::unique_destination_path(root / wanted.toStdString()).string()),
           QString::fromStdString((root / result.toStdString()).string()));
}

QTEST_GUILESS_MAIN(TestDates)
#include "tst_dates.moc"
