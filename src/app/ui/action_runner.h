#pragma once
// The button and the progress box of a `Job`: while the job runs its button is disabled and
// its progress box (if any) is open, and on the outcome the button comes back and the box
// closes before the action's own handler reports. The work itself is the job's.

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/infrastructure/async_runner.h"
#include "app/ui/widgets.h"
#include "app/utils/cancel_token.h"
#include "app/utils/time_left.h"
#include "app/workspace/job.h"

class QPushButton;
class QWidget;

namespace pharnel {

// How an action shows that it runs.
struct ActionProgress {
  QString title;             // empty: no progress box
  QString busy_status;       // set: a busy box with this status line
  int count = 0;             // otherwise a bar from 0 to count...
  QString detail;            // ...with this first detail line
  bool cancellable = false;  // the box offers "Hủy"
  // The least time one step of progress takes (the pacing of its requests). Set, the box
  // also tells the time left from the reports.
  std::chrono::milliseconds step_pace{0};

  static ActionProgress none() { return {}; }
  static ActionProgress busy(QString title, QString status) {
    return {std::move(title), std::move(status), 0, {}};
  }
  static ActionProgress counting(QString title, int count, QString detail) {
    return {std::move(title), {}, count, std::move(detail)};
  }
  // The same box, for long work the user may stop, paced at `pace` a step.
  ActionProgress stoppable(std::chrono::milliseconds pace) && {
    cancellable = true;
    step_pace = pace;
    return std::move(*this);
  }
};

// What a task is handed when its action starts: its job's context.
using ActionContext = JobContext;

class ActionRunner : public QObject {
  Q_OBJECT
 public:
  using ProgressHandler = std::function<void(int done, int total)>;

  // `button` starts `job`; the progress box, named `dialog_name`, opens over `window`.
  // Reports reach `on_progress` on the GUI thread, in order and before the outcome.
  ActionRunner(Job& job, QPushButton* button, QWidget* window, QString dialog_name = {},
               ProgressHandler on_progress = {});
  // The same with a job of its own, for a window whose action holds nothing else.
  ActionRunner(QPushButton* button, QWidget* window, QString dialog_name = {},
               ProgressHandler on_progress = {});
  ~ActionRunner() override;

  // How the box shows the next start of the job, whoever starts it (the window's button, or
  // the job run again after signing in again).
  void prepare(const ActionProgress& progress) { _next = progress; }

  // Starts `task` and returns its notifier. Exactly one of the handlers runs, after the
  // button is enabled again and the box is closed: a task that ends after "Hủy" ends in
  // `on_cancelled`, even when its last answer still arrived (without one, a failure reaches
  // `on_failure` with its message), as `Job::run` says.
  template <typename T>
  AsyncTaskSignals* run(const ActionProgress& progress,
                        std::function<QCoro::Task<T>(const ActionContext&)> task,
                        std::function<void(T)> on_success, FailureHandler on_failure,
                        std::function<void()> on_cancelled = {});

  // The open progress box, or none.
  ProgressDialog* dialog() const { return _dialog; }
  bool running() const { return _job->running(); }
  Job& job() { return *_job; }
  // Stops the running action as "Hủy" does.
  void cancel();

  // The clock of the time-left estimate; tests drive it.
  TimeLeftEstimator::Clock clock = std::chrono::steady_clock::now;

 signals:
  // The action started or ended.
  void running_changed(bool running);

 private:
  void _begin();
  void _end();
  void _on_progress(int done, int total);

  std::unique_ptr<JobSet> _own_jobs;  // only for a runner with a job of its own
  Job* _job;
  QPushButton* _button;
  QWidget* _window;
  QString _dialog_name;
  ProgressHandler _on_progress_handler;
  ActionProgress _next;
  QPointer<ProgressDialog> _dialog;
  std::optional<TimeLeftEstimator> _time_left;
};

template <typename T>
AsyncTaskSignals* ActionRunner::run(const ActionProgress& progress,
                                    std::function<QCoro::Task<T>(const ActionContext&)> task,
                                    std::function<void(T)> on_success, FailureHandler on_failure,
                                    std::function<void()> on_cancelled) {
  prepare(progress);
  return _job->run<T>(std::move(task), std::move(on_success), std::move(on_failure), std::move(on_cancelled));
}

}  // namespace pharnel
