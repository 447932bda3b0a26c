#pragma once
// The background loop: one thread running a Qt event loop on which every network task
// runs as a coroutine, plus the awaitable primitives those tasks share.

#include <QCoroFuture>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUnhandledException>
#include <QVariant>
#include <QtConcurrent/QtConcurrent>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class QThread;

namespace pharnel {

// One per submission; its signals reach the GUI thread queued, exactly one per task.
class AsyncTaskSignals : public QObject {
  Q_OBJECT
 signals:
  void succeeded(const QVariant& result);
  void failed(const QString& message);
};

class AsyncRunner {
 public:
  static AsyncRunner& instance();

  // Starts `task` on the background loop and returns its notifier at once. The callbacks
  // run on the GUI thread with `receiver` as their context. The success callback is handed
  // the result itself, not a copy: a result of 100,000 records is moved, never duplicated.
  template <typename T>
  AsyncTaskSignals* submit(std::function<QCoro::Task<T>()> task, QObject* receiver = nullptr,
                           std::function<void(T)> on_success = {},
                           std::function<void(const QString&)> on_error = {});
  AsyncTaskSignals* submit(std::function<QCoro::Task<void>()> task, QObject* receiver = nullptr,
                           std::function<void()> on_success = {},
                           std::function<void(const QString&)> on_error = {});

  // Stops the loop after the step under way; unfinished tasks emit nothing. Waits for a
  // blocking function already running on a worker so that no file is left half-written.
  void shutdown();

  // The worker threads for blocking calls; used from the loop thread.
  QThreadPool& worker_pool() { return *_pool; }

 private:
  AsyncRunner();
  void _post(std::function<void()> step);
  template <typename T>
  static QCoro::Task<void> _complete(std::function<QCoro::Task<T>()> task, AsyncTaskSignals* notifier);

  static AsyncRunner* _instance;
  QObject* _loop = nullptr;  // lives on the background thread; steps are posted to it
  QThread* _thread = nullptr;
  QThreadPool* _pool = nullptr;
};

template <typename T>
QCoro::Task<void> AsyncRunner::_complete(std::function<QCoro::Task<T>()> task, AsyncTaskSignals* notifier) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task();
      emit notifier->succeeded(QVariant());
    } else {
      // Held by a shared pointer so that the single success callback can take the result
      // out of the signal's variant without copying it.
      auto result = std::make_shared<T>(co_await task());
      emit notifier->succeeded(QVariant::fromValue(std::move(result)));
    }
  } catch (const std::exception& error) {
    emit notifier->failed(QString::fromUtf8(error.what()));
  } catch (...) {
    emit notifier->failed(QString());
  }
  // Posted after the queued emission, so the notifier outlives its delivery.
  notifier->deleteLater();
}

template <typename T>
AsyncTaskSignals* AsyncRunner::submit(std::function<QCoro::Task<T>()> task, QObject* receiver,
                                      std::function<void(T)> on_success,
                                      std::function<void(const QString&)> on_error) {
  auto* notifier = new AsyncTaskSignals;
  QObject* context = receiver ? receiver : notifier;
  if (on_success) {
    QObject::connect(notifier, &AsyncTaskSignals::succeeded, context, [on_success](const QVariant& result) {
      // The one consumer of the holder: the result moves out of it.
      const auto held = result.value<std::shared_ptr<T>>();
      if (held) on_success(std::move(*held));
    });
  }
  if (on_error) QObject::connect(notifier, &AsyncTaskSignals::failed, context, on_error);
  _post([task = std::move(task), notifier] { _complete<T>(task, notifier); });
  return notifier;
}

// Releases its hold when destroyed.
class AsyncHold {
 public:
  explicit AsyncHold(std::function<void()> release) : release_(std::move(release)) {}
  AsyncHold(AsyncHold&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  AsyncHold& operator=(AsyncHold&&) = delete;
  ~AsyncHold() {
    if (release_) release_();
  }

 private:
  std::function<void()> release_;
};

// A counting semaphore for tasks of one loop; waiters are served in arrival order.
class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(int permits) : available_(permits) {}

  struct Awaiter {
    AsyncSemaphore& semaphore;
    bool await_ready() {
      if (semaphore.available_ > 0 && semaphore.waiters_.empty()) {
        --semaphore.available_;
        return true;
      }
      return false;
    }
    void await_suspend(std::coroutine_handle<> waiter) { semaphore.waiters_.push_back(waiter); }
    AsyncHold await_resume() {
      return AsyncHold([s = &semaphore] { s->release(); });
    }
  };

  // co_await acquire() suspends until a permit is free; the returned hold gives it back.
  Awaiter acquire() { return Awaiter{*this}; }
  int available() const { return available_; }

 private:
  void release();
  int available_;
  std::deque<std::coroutine_handle<>> waiters_;
};

// A lock that tasks may hold across other waits; waiters are served in arrival order.
class AsyncLock {
 public:
  AsyncSemaphore::Awaiter acquire() { return semaphore_.acquire(); }
  bool locked() const { return semaphore_.available() == 0; }

 private:
  AsyncSemaphore semaphore_{1};
};

// A timed sleep on the current loop; never wakes early.
QCoro::Task<void> sleep_for(double seconds);

// Waits until every one of the (already started) tasks has ended, then rethrows the
// first failure, if any.
QCoro::Task<void> when_all(std::vector<QCoro::Task<void>> tasks);

// Runs a blocking function on a worker thread of the runner's pool; its result, or its
// own error, comes back to the awaiting task.
template <typename F>
auto run_blocking(F function) -> QCoro::Task<std::invoke_result_t<F>> {
  auto future = QtConcurrent::run(&AsyncRunner::instance().worker_pool(), std::move(function));
  try {
    co_return co_await future;
  } catch (const QUnhandledException& error) {
    if (error.exception()) std::rethrow_exception(error.exception());
    throw;
  }
}

}  // namespace pharnel
