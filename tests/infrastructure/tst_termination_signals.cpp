#include <QApplication>
#include <QTest>
#include <QWidget>
#include <csignal>

#include "app/infrastructure/termination_signals.h"

using namespace pharnel;

// A stop from the system closes the windows through the event loop, like the user would.
class TestTerminationSignals : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void stop_signal_closes_every_window_data();
  void stop_signal_closes_every_window();
  void ignored_signal_stays_ignored();
};

void TestTerminationSignals::initTestCase() {
  // As under nohup: the program was started to ignore hang-ups.
  std::signal(SIGHUP, SIG_IGN);
  close_windows_on_termination_signals();
}

void TestTerminationSignals::stop_signal_closes_every_window_data() {
  QTest::addColumn<int>("signal_number");
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGINT") << SIGINT;
}

void TestTerminationSignals::stop_signal_closes_every_window() {
  QFETCH(int, signal_number);
  QWidget first;
  QWidget second;
  first.show();
  second.show();
  // Without the handler this would end the test program.
  std::raise(signal_number);
  QTRY_VERIFY(!first.isVisible() && !second.isVisible());
}

void TestTerminationSignals::ignored_signal_stays_ignored() {
  struct sigaction current {};
  QCOMPARE(sigaction(SIGHUP, nullptr, &current), 0);
  QVERIFY(current.sa_handler == SIG_IGN);
  QCOMPARE(sigaction(SIGTERM, nullptr, &current), 0);
  QVERIFY(current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL);
}

QTEST_MAIN(TestTerminationSignals)
#include "tst_termination_signals.moc"
