/*
 * Checks the remaining-time text in three layers: the estimate in seconds, its wording in
 * Vietnamese, and TimeLeftEstimator, which joins the two with a clock. The estimate multiplies the
 * steps still to do by the time per step, taken as the measured average but not less than the
 * pacing between requests. The clock is passed in as a function, so the last test moves time by
 * hand and needs no waiting.
 */
#include <QTest>
#include <chrono>

#include "app/utils/time_left.h"

using namespace pharnel;
using namespace std::chrono_literals;

class TestTimeLeft : public QObject {
  Q_OBJECT
 private slots:
  void estimate_data();
  void estimate();
  void format_data();
  void format();
  void estimator_follows_the_clock();
};

void TestTimeLeft::estimate_data() {
  QTest::addColumn<int>("done");
  QTest::addColumn<int>("total");
  QTest::addColumn<int>("elapsed_ms");
  QTest::addColumn<int>("floor_ms");
  QTest::addColumn<int>("seconds");
  // 1,250 details at 0.3 s apart: the pacing alone, before anything is measured.
  QTest::newRow("nothing done: the pacing") << 0 << 1250 << 0 << 300 << 375;
  // 10,000 ms for 100 steps is 100 ms each, below the pacing, so 300 ms is used: 1,150 steps left
  // give 345 s.
  QTest::newRow("faster than the pacing is impossible") << 100 << 1250 << 10'000 << 300 << 345;
  // Here the measured 600 ms is above the pacing and wins: 1,150 times 0.6 s is 690 s.
  QTest::newRow("slower answers than the pacing") << 100 << 1250 << 60'000 << 300 << 690;
  // One step at 300 ms is 0.3 s; rounding down would say 0 while work remains.
  QTest::newRow("a fraction of a second rounds up") << 9 << 10 << 900 << 300 << 1;
  QTest::newRow("all done") << 10 << 10 << 5000 << 300 << 0;
  // The steps left must not go below zero, or the estimate would turn negative.
  QTest::newRow("more done than total") << 12 << 10 << 5000 << 300 << 0;
  QTest::newRow("no steps") << 0 << 0 << 0 << 300 << 0;
}

void TestTimeLeft::estimate() {
  QFETCH(int, done);
  QFETCH(int, total);
  QFETCH(int, elapsed_ms);
  QFETCH(int, floor_ms);
  QFETCH(int, seconds);
  QCOMPARE(estimate_time_left(done, total, std::chrono::milliseconds{elapsed_ms},
                              std::chrono::milliseconds{floor_ms})
               .count(),
           seconds);
}

void TestTimeLeft::format_data() {
  QTest::addColumn<int>("seconds");
  QTest::addColumn<QString>("text");
  QTest::newRow("done") << 0 << "sắp xong";
  QTest::newRow("one second rounds up to five") << 1 << "còn khoảng 5 giây";
  QTest::newRow("forty-one seconds") << 41 << "còn khoảng 45 giây";
  // Seconds round up to the next five, which would make 60 here, so the seconds wording stops at
  // 55.
  QTest::newRow("fifty-seven seconds stay under a minute") << 57 << "còn khoảng 55 giây";
  QTest::newRow("one minute") << 60 << "còn khoảng 1 phút";
  QTest::newRow("a started minute counts") << 61 << "còn khoảng 2 phút";
  // 375 s is six and a quarter minutes, and the started minute counts as a whole one.
  QTest::newRow("a month of details") << 375 << "còn khoảng 7 phút";
  QTest::newRow("one hour") << 3600 << "còn khoảng 1 giờ";
  QTest::newRow("over an hour") << 3900 << "còn khoảng 1 giờ 5 phút";
}

void TestTimeLeft::format() {
  QFETCH(int, seconds);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(format_time_left(std::chrono::seconds{seconds})), text);
}

void TestTimeLeft::estimator_follows_the_clock() {
  // Starting away from zero shows that the elapsed time is a difference: taken from the clock's
  // own zero, the second estimate would use 1,100 s instead of 100 s.
  auto now = std::chrono::steady_clock::time_point{} + 1000s;
  // The function refers to the local variable, so each change to now is seen at the next call; now
  // has to outlive the estimator.
  TimeLeftEstimator estimator(300ms, [&now] { return now; });
  // Nothing is done yet, so the pacing decides: 1,000 steps at 300 ms are 300 s, or 5 minutes.
  QCOMPARE(QString::fromStdString(estimator.text(0, 1000)), QString("còn khoảng 5 phút"));
  now += 100s;  // 100 done in 100 s: one a second, slower than the pacing
  QCOMPARE(QString::fromStdString(estimator.text(100, 1000)), QString("còn khoảng 15 phút"));
  now += 900s;
  QCOMPARE(QString::fromStdString(estimator.text(1000, 1000)), QString("sắp xong"));
}

QTEST_APPLESS_MAIN(TestTimeLeft)
#include "tst_time_left.moc"
