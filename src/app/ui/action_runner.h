#pragma once
// One action of a window, run the one way: its button is disabled, its progress box (if
// any) opens, its task runs on the background loop with a progress notifier, and on the
// outcome the button comes back and the box closes before the action's own handler reports.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "app/infrastructure/async_runner.h"
#include "app/ui/widgets.h"

class QPushButton;
class QWidget;

namespace pharnel {

// Progress of one kind of operation, reported from the loop and delivered queued.
class _ProgressSignal : public QObject {
  Q_OBJECT
 signals:
  void progress(int done, int total);
};

// A notifier that lives on the GUI thread. The loop may still hold it when its window goes,
// so the last holder hands it back to its own thread to be deleted.
std::shared_ptr<_ProgressSignal> make_progress_signal();

// A callback for the loop that does nothing but emit the notifier's queued signal.
std::function<void(int, int)> emitter(const std::shared_ptr<_ProgressSignal>& signal);

// How an action shows that it runs.
struct ActionProgress {
  QString title;             // empty: no progress box
  QString busy_status;       // set: a busy box with this status line
  int count = 0;             // otherwise a bar from 0 to count...
  QString detail;            // ...with this first detail line
  bool cancellable = false;  // the box offers "Hủy"

  static ActionProgress none() { return {}; }
  static ActionProgress busy(QString title, QString status) {
    return {std::move(title), std::move(status), 0, {}};
  }
  static ActionProgress counting(QString title, int count, QString detail) {
    return {std::move(title), {}, count, std::move(detail)};
  }
};

// What a task is handed when its action starts.
struct ActionContext {
  // Reports (done, total) from the loop to the action's progress handler.
  std::function<void(int, int)> on_progress;
  // Set once the user presses the box's "Hủy"; the task checks it between its steps.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

class ActionRunner : public QObject {
  Q_OBJECT
 public:
  using ProgressHandler = std::function<void(int done, int total)>;

  // `button` starts the action; the progress box, named `dialog_name`, opens over `window`.
  // Reports reach `on_progress` on the GUI thread, in order and before the outcome.
  ActionRunner(QPushButton* button, QWidget* window, QString dialog_name = {},
               ProgressHandler on_progress = {});
  ~ActionRunner() override;

  // Starts `task` and returns its notifier. Exactly one of the handlers runs, after the
  // button is enabled again and the box is closed.
  template <typename T>
  AsyncTaskSignals* run(const ActionProgress& progress,
                        std::function<QCoro::Task<T>(const ActionContext&)> task,
                        std::function<void(T)> on_success, FailureHandler on_failure);

  // The open progress box, or none.
  ProgressDialog* dialog() const { return _dialog; }
  bool running() const { return _running; }

 signals:
  // The action started or ended.
  void running_changed(bool running);

 private:
  ActionContext _begin(const ActionProgress& progress);
  void _end();
  void _on_progress(int done, int total);

  QPushButton* _button;
  QWidget* _window;
  QString _dialog_name;
  ProgressHandler _on_progress_handler;
  std::shared_ptr<_ProgressSignal> _progress_signal;
  QPointer<ProgressDialog> _dialog;
  bool _running = false;
};

template <typename T>
AsyncTaskSignals* ActionRunner::run(const ActionProgress& progress,
                                    std::function<QCoro::Task<T>(const ActionContext&)> task,
                                    std::function<void(T)> on_success, FailureHandler on_failure) {
  ActionContext context = _begin(progress);
  // The wrapper lives as long as the task runs, so the task may keep references into it.
  return AsyncRunner::instance().submit<T>(
      [task = std::move(task), context = std::move(context)] { return task(context); }, this,
      [this, on_success = std::move(on_success)](T result) {
        _end();
        on_success(std::move(result));
      },
      [this, on_failure = std::move(on_failure)](const TaskFailure& failure) {
        _end();
        if (on_failure) on_failure(failure);
      });
}

}  // namespace pharnel
