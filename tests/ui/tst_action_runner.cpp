#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>

#include "app/ui/action_runner.h"
#include "support/find_widget.h"

using namespace pharnel;
using pharnel::testing::find_widget;

namespace {

// A window with one action button, and what its handlers saw.
struct Window {
  QWidget widget;
  QPushButton* button = new QPushButton("Chạy", &widget);
  std::vector<std::pair<int, int>> reports;
  std::vector<QString> seen;  // what the handlers saw: the outcome and the state of the window
  ActionRunner* action = nullptr;

  Window() {
    button->setObjectName("run_button");
    action = new ActionRunner(button, &widget, "run_dialog", [this](int done, int total) {
      ProgressDialog* dialog = action->dialog();
      reports.emplace_back(done, total);
      if (dialog) dialog->progress_bar->setValue(done);
    });
  }

  // The state the handler finds: the button and the dialog.
  QString state() const {
    return QString("button %1, dialog %2")
        .arg(button->isEnabled() ? "on" : "off")
        .arg(action->dialog() ? "open" : "gone");
  }

  template <typename T>
  void run(const ActionProgress& progress, std::function<QCoro::Task<T>(const ActionContext&)> task) {
    action->run<T>(
        progress, std::move(task),
        [this](T value) { seen.push_back(QString("ok %1, ").arg(value) + state()); },
        [this](const QString& message) { seen.push_back("failed " + message + ", " + state()); },
        [this] { seen.push_back("cancelled, " + state()); });
  }
};

QCoro::Task<int> count_to(int total, std::function<void(int, int)> on_progress) {
  for (int done = 1; done <= total; ++done) {
    auto pause = sleep_for(0.01);
    co_await pause;
    on_progress(done, total);
  }
  co_return total;
}

// Counts steps of one pacing pause each, stopping like a paced request at the cancel.
QCoro::Task<int> count_until_cancelled(int total, ActionContext context, int* steps) {
  for (int done = 1; done <= total; ++done) {
    auto pause = sleep_for(0.02);
    co_await pause;
    context.cancel.throw_if_cancelled();
    ++*steps;
    context.on_progress(done, total);
  }
  co_return total;
}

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
  void cancel_stops_the_task_and_ends_cancelled();
  void time_left_follows_the_reports();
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
  QTRY_VERIFY(window.widget.findChildren<ProgressDialog*>().isEmpty());
}

void TestActionRunner::busy_action_fails_and_can_run_again() {
  Window window;
  window.run<int>(ActionProgress::busy("Đang chạy", "Đang bắt đầu..."),
                  [](const ActionContext&) { return fail_after_a_pause(); });
  ProgressDialog* dialog = window.action->dialog();
  QVERIFY(dialog && dialog->isVisible());
  QCOMPARE(dialog->status_label->text(), QString("Đang bắt đầu..."));
  QCOMPARE(dialog->progress_bar->maximum(), 0);  // busy
  // Hiding the box stops nothing: the outcome still arrives and closes it.
  dialog->close_button->click();
  QVERIFY(!dialog->isVisible());
  QVERIFY(!window.button->isEnabled());
  QTRY_COMPARE(window.seen.size(), 1u);
  QCOMPARE(window.seen.front(), QString("failed Hỏng, button on, dialog gone"));

  window.run<int>(ActionProgress::busy("Đang chạy", "Lần hai..."),
                  [](const ActionContext& context) { return count_to(1, context.on_progress); });
  QVERIFY(window.action->dialog() && window.action->dialog() != dialog);
  QTRY_COMPARE(window.seen.size(), 2u);
  QCOMPARE(window.seen.back(), QString("ok 1, button on, dialog gone"));
}

void TestActionRunner::action_without_a_box() {
  Window window;
  window.run<int>(ActionProgress::none(),
                  [](const ActionContext& context) { return count_to(2, context.on_progress); });
  QVERIFY(!window.button->isEnabled());
  QVERIFY(!window.action->dialog());
  QVERIFY(window.widget.findChildren<ProgressDialog*>().isEmpty());
  QTRY_COMPARE(window.seen.size(), 1u);
  QCOMPARE(window.seen.front(), QString("ok 2, button on, dialog gone"));
  QCOMPARE(window.reports.size(), 2u);
}

void TestActionRunner::cancel_stops_the_task_and_ends_cancelled() {
  Window window;
  int steps = 0;
  window.run<int>(
      ActionProgress::counting("Đang đếm", 1000, "Đã đếm 0/1000").stoppable(std::chrono::milliseconds{20}),
      [&steps](const ActionContext& context) { return count_until_cancelled(1000, context, &steps); });
  ProgressDialog* dialog = find_widget<ProgressDialog>(window.widget, "run_dialog");
  auto* cancel = find_widget<QPushButton>(*dialog, "cancel_button");
  QCOMPARE(cancel->text(), QString("Hủy"));
  QVERIFY(cancel->isVisible());
  QCOMPARE(find_widget<QPushButton>(*dialog, "close_button")->text(), QString("Đóng"));
  QTRY_VERIFY(steps >= 2);
  cancel->click();
  const int at_cancel = steps;
  QVERIFY(!cancel->isEnabled());
  QCOMPARE(dialog->status_label->text(), QString("Đang hủy..."));
  QTRY_COMPARE(window.seen.size(), 1u);
  QCOMPARE(window.seen.front(), QString("cancelled, button on, dialog gone"));
  QCOMPARE(steps, at_cancel);  // no step after the cancel
  // A run without a cancelled handler reports the cancel as its failure; a new run starts afresh.
  window.action->run<int>(
      ActionProgress::busy("Đang đếm", "...").stoppable(std::chrono::milliseconds{20}),
      [&steps](const ActionContext& context) { return count_until_cancelled(1000, context, &steps); },
      [&](int) { window.seen.push_back("ok"); },
      [&](const QString& message) { window.seen.push_back(message); });
  QTRY_VERIFY(steps > at_cancel);
  window.action->cancel();
  QTRY_COMPARE(window.seen.size(), 2u);
  QCOMPARE(window.seen.back(), QString("Đã hủy."));
}

// The time left comes from the pacing until steps finish, then from the pace seen.
void TestActionRunner::time_left_follows_the_reports() {
  Window window;
  auto now = std::chrono::steady_clock::time_point{};
  window.action->clock = [&now] { return now; };
  // The task reports each value set here, from the loop, until it is told to end (-1).
  auto next_done = std::make_shared<std::atomic<int>>(0);
  window.run<int>(ActionProgress::counting("Đang đếm", 1000, "").stoppable(std::chrono::milliseconds{300}),
                  [next_done](const ActionContext& context) -> QCoro::Task<int> {
                    int reported = -2;
                    for (int done = next_done->load(); done >= 0; done = next_done->load()) {
                      if (done != reported) context.on_progress(done, 1000);
                      reported = done;
                      auto pause = sleep_for(0.01);
                      co_await pause;
                    }
                    co_return 0;
                  });
  auto* time_left = find_widget<QLabel>(*window.action->dialog(), "time_left_label");
  QTRY_COMPARE(time_left->text(), QString("còn khoảng 5 phút"));  // the pacing alone: 1000 x 0.3 s
  QVERIFY(time_left->isVisible());
  // Slower than the pacing: 100 steps in 60 s leave 900 x 0.6 s.
  now += std::chrono::seconds{60};
  next_done->store(100);
  QTRY_COMPARE(time_left->text(), QString("còn khoảng 9 phút"));
  // Faster than the pacing is never promised: 990 steps in 61 s leave 10 x 0.3 s.
  now += std::chrono::seconds{1};
  next_done->store(990);
  QTRY_COMPARE(time_left->text(), QString("còn khoảng 5 giây"));
  next_done->store(-1);
  QTRY_COMPARE(window.seen.size(), 1u);
}

QTEST_MAIN(TestActionRunner)
#include "tst_action_runner.moc"
