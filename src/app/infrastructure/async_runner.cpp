/*
 * Runs coroutines on a background Qt thread and sorts the exceptions that end them into failure
 * kinds. Submitted work is posted as a queued call to an object living on that thread, so it
 * starts inside that thread's event loop. The semaphore and the sleep wake their waiters through
 * timers of the current thread's loop.
 */
#include "app/infrastructure/async_runner.h"

#include <QCoroTimer>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "app/utils/errors.h"

namespace pharnel {

AsyncRunner* AsyncRunner::_instance = nullptr;

AsyncRunner& AsyncRunner::instance() {
  if (!_instance) _instance = new AsyncRunner;  // lives until the process ends
  return *_instance;
}

AsyncRunner::AsyncRunner() : _loop(new QObject), _thread(new QThread), _pool(new QThreadPool) {
  _thread->setObjectName("pharnel-loop");
  // A queued call runs on the thread its target lives on, so this move is what sends the posted
  // steps there.
  _loop->moveToThread(_thread);
  _thread->start();
}

void AsyncRunner::_post(std::function<void()> step) {
  QMetaObject::invokeMethod(_loop, std::move(step), Qt::QueuedConnection);
}

AsyncTaskSignals* AsyncRunner::submit(std::function<QCoro::Task<void>()> task, QObject* receiver,
                                      std::function<void()> on_success, FailureHandler on_error) {
  struct Done {};
  std::function<void(const Done&)> adapted;
  // Without a callback `adapted` stays empty, so submit<Done> connects nothing; a wrapper would
  // call an empty function.
  if (on_success) adapted = [on_success](const Done&) { on_success(); };
  return submit<Done>(
      [task = std::move(task)]() -> QCoro::Task<Done> {
        co_await task();
        co_return Done{};
      },
      receiver, adapted, std::move(on_error));
}

TaskFailure TaskFailure::of(const std::exception& error) {
  TaskFailure failure{QString::fromUtf8(error.what()), FailureKind::Other, std::nullopt};
  // An ApiError matching no kind below stays Other but keeps its status.
  if (const auto* api = dynamic_cast<const ApiError*>(&error)) {
    failure.status_code = api->status_code;
    if (dynamic_cast<const UnauthorizedError*>(api)) {
      failure.kind = FailureKind::SessionExpired;
    } else if (dynamic_cast<const ForbiddenError*>(api)) {
      failure.kind = FailureKind::Refused;
    } else if (dynamic_cast<const RateLimitedError*>(api)) {
      failure.kind = FailureKind::RateLimited;
    } else if (dynamic_cast<const ServerError*>(api)) {
      failure.kind = FailureKind::Server;
    } else if (dynamic_cast<const NetworkError*>(api)) {
      failure.kind = FailureKind::Network;
    }
  }
  return failure;
}

void AsyncRunner::shutdown() {
  // The loop stops first, so no coroutine can hand the pool new work during the last wait.
  _thread->quit();
  _thread->wait();
  _pool->waitForDone();
}

void AsyncSemaphore::release() {
  if (waiters_.empty()) {
    ++available_;
    return;
  }
  // The permit passes straight to the first waiter, resumed on the next turn of the loop.
  auto waiter = waiters_.front();
  // `available_` stays 0 during the handover, so a task arriving before the resume queues instead
  // of taking the permit.
  waiters_.pop_front();
  QTimer::singleShot(0, Qt::PreciseTimer, [waiter] { waiter.resume(); });
}

QCoro::Task<void> sleep_for(double seconds) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  // Rounded up so as not to wake early: 0.0004 s gives 1 ms, not 0. Negative times become 0.
  timer.start(std::max(0, static_cast<int>(std::ceil(seconds * 1000.0))));
  co_await &timer;
}

QCoro::Task<void> when_all(std::vector<QCoro::Task<void>> tasks) {
  // Every task is waited for even when one fails, since the others may use state that
  // the caller frees as soon as this returns.
  std::exception_ptr first_failure;
  for (auto& task : tasks) {
    try {
      co_await task;
    } catch (...) {
      // First in vector order, not in time: if tasks 0 and 2 both fail, the error of task 0 is
      // kept.
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace pharnel
