#pragma once
// The long work of a window, without its widgets. A `Job` is one kind of work (a search, an
// export, a check...): its cancel token, its progress and whether it runs. Every job of a
// company belongs to one `JobSet`, and whatever must wait for running work (another company,
// clearing the store, closing the window) asks the set, never a list of its own.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "app/infrastructure/async_runner.h"
#include "app/utils/cancel_token.h"

namespace pharnel {

class JobSet;

// Progress of one kind of operation, reported from the loop and delivered queued.
class _ProgressSignal : public QObject {
  Q_OBJECT
 signals:
  void progress(int done, int total);
};

// A notifier that lives on the GUI thread. The loop may still hold it when its owner goes,
// so the last holder hands it back to its own thread to be deleted.
std::shared_ptr<_ProgressSignal> make_progress_signal();

// A callback for the loop that does nothing but emit the notifier's queued signal.
std::function<void(int, int)> emitter(const std::shared_ptr<_ProgressSignal>& signal);

// What a task is handed when its job starts.
struct JobContext {
  // Reports (done, total) from the loop to the job's `progress` signal.
  std::function<void(int, int)> on_progress;
  // Set when the user stops the job; the task passes it to every request it makes.
  CancelToken cancel;
};

class Job : public QObject {
  Q_OBJECT
 public:
  // `name` names the kind of work; the windows' texts are found by it.
  Job(JobSet& set, const QString& name);
  ~Job() override;

  // Starts `task`. Exactly one of the handlers runs, after `ended`. With `on_cancelled`, a
  // task that ends after `cancel()` ends there whether it failed or still succeeded (its
  // last answer was on its way): a stopped job changes nothing, whenever the stop came.
  // Without it, a failure after the stop reaches `on_failure`, and a success is the task's
  // own account of what it did before it stopped (a batch that keeps its finished files).
  template <typename T>
  AsyncTaskSignals* run(std::function<QCoro::Task<T>(const JobContext&)> task,
                        std::function<void(T)> on_success, FailureHandler on_failure,
                        std::function<void()> on_cancelled = {});

  bool running() const { return _running > 0; }
  bool cancelled() const { return _cancel.cancelled(); }
  // Stops the running job: its token is set, and its outcome will be "cancelled".
  void cancel();

 signals:
  void started();
  // (done, total) from the task, in order and before the outcome; none after `cancel()`.
  void progress(int done, int total);
  void cancelling();
  // The job ended, before its outcome handler runs.
  void ended();
  void running_changed(bool running);

 private:
  JobContext _begin();
  void _end();

  JobSet& _set;
  std::shared_ptr<_ProgressSignal> _progress_signal;
  int _running = 0;  // runs under way
  CancelToken _cancel;
};

// The jobs of one company. Busy is computed from the jobs it holds, so a job added later
// holds the company switch, the clear and the window's closing without another edit.
class JobSet : public QObject {
  Q_OBJECT
 public:
  explicit JobSet(QObject* parent = nullptr);
  ~JobSet() override;

  bool busy() const;
  // The running jobs, in the order they were made.
  std::vector<Job*> running() const;
  const std::vector<Job*>& jobs() const { return _jobs; }
  // Stops every running job as "Hủy" does: what is stored stays stored.
  void cancel_all();

 signals:
  void busy_changed(bool busy);

 private:
  friend class Job;
  void _add(Job* job);
  void _remove(Job* job);
  void _on_running_changed();

  std::vector<Job*> _jobs;
  bool _busy = false;
};

template <typename T>
AsyncTaskSignals* Job::run(std::function<QCoro::Task<T>(const JobContext&)> task,
                           std::function<void(T)> on_success, FailureHandler on_failure,
                           std::function<void()> on_cancelled) {
  JobContext context = _begin();
  // Each run answers to its own token: a run started while an older one still ends (the
  // comparison of a newer search) is not stopped by the older one's stop.
  const CancelToken token = context.cancel;
  // The wrapper lives as long as the task runs, so the task may keep references into it.
  return AsyncRunner::instance().submit<T>(
      [task = std::move(task), context = std::move(context)] { return task(context); }, this,
      [this, token, on_success = std::move(on_success), on_cancelled](T result) {
        _end();
        if (token.cancelled() && on_cancelled) {
          on_cancelled();
        } else if (on_success) {
          on_success(std::move(result));
        }
      },
      [this, token, on_failure = std::move(on_failure), on_cancelled](const TaskFailure& failure) {
        _end();
        if (token.cancelled() && on_cancelled) {
          on_cancelled();
        } else if (on_failure) {
          on_failure(failure);
        }
      });
}

}  // namespace pharnel
