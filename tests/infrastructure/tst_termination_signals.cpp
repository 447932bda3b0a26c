#include <signal.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <cstdlib>

#include "app/infrastructure/termination_signals.h"

using namespace pharnel;

namespace {

// Waits until the child has printed `line`.
bool wait_for_line(QProcess& process, const QByteArray& line) {
  QByteArray seen;
  while (!seen.contains(line + "\n")) {
    if (!process.waitForReadyRead(10000)) return false;
    seen += process.readAllStandardOutput();
  }
  return true;
}

}  // namespace

// A stop from the system closes the windows through the event loop, like the user would;
// a second one, while the shutdown is still waiting, ends the program at once.
class TestTerminationSignals : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void ignored_signal_stays_ignored();
  void stop_signal_closes_every_window();
  void first_signal_ends_the_program_cleanly_data();
  void first_signal_ends_the_program_cleanly();
  void second_signal_ends_the_program_at_once_data();
  void second_signal_ends_the_program_at_once();
  void ignored_signal_stays_ignored_in_the_program();

 private:
  QString child_;
};

void TestTerminationSignals::initTestCase() {
  const char* child = std::getenv("PHARNEL_SIGNAL_CHILD");
  QVERIFY2(child, "run through ctest, which names the child program");
  child_ = QString::fromLocal8Bit(child);
  // As under nohup: the program was started to ignore hang-ups.
  std::signal(SIGHUP, SIG_IGN);
  close_windows_on_termination_signals([] { QApplication::closeAllWindows(); });
}

void TestTerminationSignals::ignored_signal_stays_ignored() {
  struct sigaction current {};
  QCOMPARE(sigaction(SIGHUP, nullptr, &current), 0);
  QVERIFY(current.sa_handler == SIG_IGN);
  QCOMPARE(sigaction(SIGTERM, nullptr, &current), 0);
  QVERIFY(current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL);
}

void TestTerminationSignals::stop_signal_closes_every_window() {
  QWidget first;
  QWidget second;
  first.show();
  second.show();
  // Without the handler this would end the test program.
  std::raise(SIGTERM);
  QTRY_VERIFY(!first.isVisible() && !second.isVisible());
  // The hang-up stays ignored after a stop; the stop signals are the system's again.
  struct sigaction current {};
  QCOMPARE(sigaction(SIGHUP, nullptr, &current), 0);
  QVERIFY(current.sa_handler == SIG_IGN);
  for (const int signal_number : {SIGTERM, SIGINT}) {
    QCOMPARE(sigaction(signal_number, nullptr, &current), 0);
    QVERIFY(current.sa_handler == SIG_DFL);
  }
}

void TestTerminationSignals::first_signal_ends_the_program_cleanly_data() {
  QTest::addColumn<int>("signal_number");
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGINT") << SIGINT;
  QTest::newRow("SIGHUP") << SIGHUP;
}

void TestTerminationSignals::first_signal_ends_the_program_cleanly() {
  QFETCH(int, signal_number);
  QProcess child;
  // The child must not inherit this test's ignored hang-up.
  child.setChildProcessModifier([] { std::signal(SIGHUP, SIG_DFL); });
  child.start(child_, {});
  QVERIFY(wait_for_line(child, "ready"));
  QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signal_number), 0);
  QVERIFY(child.waitForFinished(10000));
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), 0);
  QVERIFY(child.readAllStandardOutput().contains("closed\n"));
}

void TestTerminationSignals::second_signal_ends_the_program_at_once_data() {
  QTest::addColumn<int>("first");
  QTest::addColumn<int>("second");
  QTest::newRow("SIGTERM twice") << SIGTERM << SIGTERM;
  QTest::newRow("Ctrl+C twice") << SIGINT << SIGINT;
  QTest::newRow("SIGTERM, then Ctrl+C") << SIGTERM << SIGINT;
  QTest::newRow("SIGHUP, then SIGTERM") << SIGHUP << SIGTERM;
}

void TestTerminationSignals::second_signal_ends_the_program_at_once() {
  QFETCH(int, first);
  QFETCH(int, second);
  QProcess child;
  child.setChildProcessModifier([] { std::signal(SIGHUP, SIG_DFL); });
  child.start(child_, {"--hang"});
  QVERIFY(wait_for_line(child, "ready"));
  const auto pid = static_cast<pid_t>(child.processId());
  QCOMPARE(::kill(pid, first), 0);
  QVERIFY(wait_for_line(child, "closed"));  // its shutdown now waits for ever
  QVERIFY(!child.waitForFinished(300));
  QCOMPARE(::kill(pid, second), 0);
  QVERIFY2(child.waitForFinished(10000), "the second signal did not end the program");
  QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

void TestTerminationSignals::ignored_signal_stays_ignored_in_the_program() {
  QProcess child;  // inherits this test's ignored hang-up, as under nohup
  child.start(child_, {"--hang"});
  QVERIFY(wait_for_line(child, "ready"));
  const auto pid = static_cast<pid_t>(child.processId());
  QCOMPARE(::kill(pid, SIGHUP), 0);
  QVERIFY(!child.waitForFinished(300));
  QCOMPARE(::kill(pid, SIGTERM), 0);
  QVERIFY(wait_for_line(child, "closed"));
  QCOMPARE(::kill(pid, SIGHUP), 0);  // still ignored after the first stop
  QVERIFY(!child.waitForFinished(300));
  QCOMPARE(::kill(pid, SIGTERM), 0);
  QVERIFY(child.waitForFinished(10000));
  QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

QTEST_MAIN(TestTerminationSignals)
#include "tst_termination_signals.moc"
