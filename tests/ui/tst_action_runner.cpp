/*
 * Runs an ActionRunner on a real button in a small window, with coroutines that pause so that the
 * event loop gets its turn. Each test looks first at the state right after run() returns, while
 * the task is still under way, and then waits with the QTRY macros for the outcome. The handlers
 * record what they saw, so the tests can check the state at that very moment and not only
 * afterwards.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/ui/action_runner.h"
#include "support/find_widget.h"

using namespace pharnel;
using pharnel::testing::find_widget;

namespace {

// A window with one action button, and what its handlers saw.
struct Window {
  // Must stay before the button, whose initializer takes it as parent; as the parent it also
  // deletes the button.
  QWidget widget;
  QPushButton* button = new QPushButton("Chạy", &widget);
  std::vector<std::pair<int, int>> reports;
  std::vector<QString> seen;  // what the handlers saw: the outcome and the state of the window
  ActionRunner* action = nullptr;

  Window() {
    button->setObjectName("run_button");
    action = new ActionRunner(button, &widget, "run_dialog", [this](int done, int total) {
      // Reads `action` through `this` at the time of a report, long after the constructor assigned
      // it. The dialog is null for an action without a box.
      ProgressDialog* dialog = action->dialog();
      reports.emplace_back(done, total);
      if (dialog) dialog->progress_bar->setValue(done);
    });
  }

  // The state the handler finds: the button and the dialog.
  QString state() const {
    // Called inside the handlers, so the text proves that the button came back and the box went
    // before the handler ran.
    return QString("button %1, dialog %2")
        .arg(button->isEnabled() ? "on" : "off")
        .arg(action->dialog() ? "open" : "gone");
  }

  // T must be a type that QString::arg accepts, as the result goes into the text.
  template <typename T>
  void run(const ActionProgress& progress, std::function<QCoro::Task<T>(const ActionContext&)> task) {
    action->run<T>(
        progress, std::move(task),
        [this](T value) { seen.push_back(QString("ok %1, ").arg(value) + state()); },
        [this](const QString& message) { seen.push_back("failed " + message + ", " + state()); });
  }
};

// Pauses before each report, so they come one by one: a total of 2 reports (1, 2) and (2, 2), then
// returns 2.
QCoro::Task<int> count_to(int total, std::function<void(int, int)> on_progress) {
  for (int done = 1; done <= total; ++done) {
    auto pause = sleep_for(0.01);
    co_await pause;
    on_progress(done, total);
  }
  co_return total;
}

// The pause leaves the test time to look at the open box and hide it before the exception ends the
// task.
QCoro::Task<int> fail_after_a_pause() {
  auto pause = sleep_for(0.05);
  co_await pause;
  throw std::runtime_error("Hỏng");
}

}  // namespace

class TestActionRunner : public QObject {
  Q_OBJECT
 private slots:
  void counting_action_reports_then_ends();
  void busy_action_fails_and_can_run_again();
  void action_without_a_box();
};

void TestActionRunner::counting_action_reports_then_ends() {
  Window window;
  window.run<int>(ActionProgress::counting("Đang đếm", 5, "Đã đếm 0/5"),
                  [](const ActionContext& context) { return count_to(5, context.on_progress); });
  // Started: the button is off and the box is open, counting from 0.
  QVERIFY(!window.button->isEnabled());
  QVERIFY(window.action->running());
  ProgressDialog* dialog = find_widget<ProgressDialog>(window.widget, "run_dialog");
  QCOMPARE(window.action->dialog(), dialog);
  QVERIFY(dialog->isVisible());
  QCOMPARE(dialog->windowTitle(), QString("Đang đếm"));
  QCOMPARE(dialog->status_label->text(), QString("Đang xử lý..."));
  QCOMPARE(dialog->progress_bar->minimum(), 0);
  QCOMPARE(dialog->progress_bar->maximum(), 5);
  QCOMPARE(dialog->detail_label->text(), QString("Đã đếm 0/5"));
  QTRY_COMPARE(window.seen.size(), 1u);
  // Every report arrived, in order and before the outcome; the handler found the button
  // on again and the box gone.
  QCOMPARE(window.reports, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
  QCOMPARE(window.seen.front(), QString("ok 5, button on, dialog gone"));
  QVERIFY(!window.action->running());
  // The handler already found dialog() empty, but the widget itself may be deleted a little later,
  // so this waits.
  QTRY_VERIFY(window.widget.findChildren<ProgressDialog*>().isEmpty());
}

void TestActionRunner::busy_action_fails_and_can_run_again() {
  Window window;
  window.run<int>(ActionProgress::busy("Đang chạy", "Đang bắt đầu..."),
                  [](const ActionContext&) { return fail_after_a_pause(); });
  ProgressDialog* dialog = window.action->dialog();
  QVERIFY(dialog && dialog->isVisible());
  QCOMPARE(dialog->status_label->text(), QString("Đang bắt đầu..."));
  // With minimum and maximum both 0 a QProgressBar shows a moving bar without a percentage.
  QCOMPARE(dialog->progress_bar->maximum(), 0);  // busy
  // Hiding the box stops nothing: the outcome still arrives and closes it.
  dialog->close_button->click();
  QVERIFY(!dialog->isVisible());
  QVERIFY(!window.button->isEnabled());
  QTRY_COMPARE(window.seen.size(), 1u);
  QCOMPARE(window.seen.front(), QString("failed Hỏng, button on, dialog gone"));

  // The same runner starts again after a failure, this time with a task that succeeds.
  window.run<int>(ActionProgress::busy("Đang chạy", "Lần hai..."),
                  [](const ActionContext& context) { return count_to(1, context.on_progress); });
  // The second run has a box of its own; the old pointer is only compared, not followed.
  QVERIFY(window.action->dialog() && window.action->dialog() != dialog);
  QTRY_COMPARE(window.seen.size(), 2u);
  QCOMPARE(window.seen.back(), QString("ok 1, button on, dialog gone"));
}

// Without a box the button is still switched off during the task, and the reports still arrive,
// which is why the report handler checks for a null dialog.
void TestActionRunner::action_without_a_box() {
  Window window;
  window.run<int>(ActionProgress::none(),
                  [](const ActionContext& context) { return count_to(2, context.on_progress); });
  QVERIFY(!window.button->isEnabled());
  QVERIFY(!window.action->dialog());
  QVERIFY(window.widget.findChildren<ProgressDialog*>().isEmpty());
  QTRY_COMPARE(window.seen.size(), 1u);
  // "gone" here means that there was no dialog from the start.
  QCOMPARE(window.seen.front(), QString("ok 2, button on, dialog gone"));
  QCOMPARE(window.reports.size(), 2u);
}

QTEST_MAIN(TestActionRunner)
#include "tst_action_runner.moc"
