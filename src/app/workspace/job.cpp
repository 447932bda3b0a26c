/*
 * Tracks the runs of each job and reduces them to one busy flag for its set. A job adds itself to
 * the set when built and removes itself when destroyed. `_begin()` and `_end()` bracket a run, and
 * only the run count's steps between 0 and 1 reach the set, which then recomputes its flag.
 */
#include "app/workspace/job.h"

#include <algorithm>

namespace pharnel {

std::shared_ptr<_ProgressSignal> make_progress_signal() {
  return {new _ProgressSignal, [](_ProgressSignal* signal) { signal->deleteLater(); }};
}

std::function<void(int, int)> emitter(const std::shared_ptr<_ProgressSignal>& signal) {
  return [signal](int done, int total) { emit signal->progress(done, total); };
}

Job::Job(JobSet& set, const QString& name)
    : QObject(&set), _set(set), _progress_signal(make_progress_signal()) {
  setObjectName(name);
  connect(_progress_signal.get(), &_ProgressSignal::progress, this, [this](int done, int total) {
    // After a stop the last reports change nothing.
    if (!_cancel.cancelled()) emit progress(done, total);
  });
  _set._add(this);
}

Job::~Job() {
  _set._remove(this);
}

JobContext Job::_begin() {
  // A fresh token per run, so an earlier stop does not carry over; `cancel()` therefore reaches
  // only the newest run.
  _cancel = CancelToken::make();
  emit started();
  if (++_running == 1) emit running_changed(true);
  return {emitter(_progress_signal), _cancel};
}

void Job::cancel() {
  if (_running == 0 || _cancel.cancelled()) return;
  _cancel.cancel();
  emit cancelling();
}

void Job::_end() {
  --_running;
  // A slot of `ended` that starts the job again lifts the count back to 1, so the set sees no
  // pause.
  emit ended();
  if (_running == 0) emit running_changed(false);
}

JobSet::JobSet(QObject* parent) : QObject(parent) {}

// The jobs go while the set can still hear them leave.
JobSet::~JobSet() {
  while (!_jobs.empty()) delete _jobs.back();
}

bool JobSet::busy() const {
  return std::any_of(_jobs.begin(), _jobs.end(), [](const Job* job) { return job->running(); });
}

std::vector<Job*> JobSet::running() const {
  std::vector<Job*> jobs;
  std::copy_if(_jobs.begin(), _jobs.end(), std::back_inserter(jobs),
               [](const Job* job) { return job->running(); });
  return jobs;
}

void JobSet::cancel_all() {
  for (Job* job : running()) job->cancel();
}

void JobSet::_add(Job* job) {
  _jobs.push_back(job);
  connect(job, &Job::running_changed, this, &JobSet::_on_running_changed);
}

void JobSet::_remove(Job* job) {
  // The set's destructor deletes the last job until the list is empty, so each job must leave it
  // here.
  std::erase(_jobs, job);
}

void JobSet::_on_running_changed() {
  const bool now = busy();
  if (now == _busy) return;
  _busy = now;
  emit busy_changed(now);
}

}  // namespace pharnel
