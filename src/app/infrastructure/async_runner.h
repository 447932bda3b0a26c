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
#include <concepts>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class QThread;

namespace pharnel {

// What kind of failure ended a task, so that a window can act on the kind (offer to sign
// in again, say) without reading the text, which is meant for the user alone.
enum class FailureKind {
  Other,
  SessionExpired,  // the portal no longer accepts the session (401)
  Refused,         // 403
  RateLimited,     // 429 after the retries
  Server,          // 5xx after the retries
  Network,         // no answer on any attempt
};

struct TaskFailure {
  QString message;  // the error's own text, as shown to the user
  FailureKind kind = FailureKind::Other;
  std::optional<int> status_code;  // the HTTP status, where there was one
  // The error itself, for a window that says more than its text from what the error carries.
  std::exception_ptr error{};

  bool session_expired() const { return kind == FailureKind::SessionExpired; }
  static TaskFailure of(const std::exception& error);
};

// A failure handler: one that takes the whole TaskFailure, or one that takes only its text.
class FailureHandler {
 public:
  FailureHandler() = default;
  FailureHandler(std::nullptr_t) {}
  template <typename F>
  requires std::is_invocable_v<F, const TaskFailure&> FailureHandler(F handler)
      : handler_(std::move(handler)) {}
  template <typename F>
  requires(!std::is_invocable_v<F, const TaskFailure&> && std::is_invocable_v<F, const QString&>)
      FailureHandler(F handler)
      : handler_([handler = std::move(handler)](const TaskFailure& failure) { handler(failure.message); }) {}

  explicit operator bool() const { return static_cast<bool>(handler_); }
  void operator()(const TaskFailure& failure) const { handler_(failure); }

 private:
  std::function<void(const TaskFailure&)> handler_;
};

// One per submission; its signals reach the GUI thread queued, exactly one outcome per task:
// `succeeded`, or `failed` together with `failed_with` (the same failure with its kind).
class AsyncTaskSignals : public QObject {
  Q_OBJECT
 signals:
  void succeeded(const QVariant& result);
  void failed(const QString& message);
  void failed_with(const pharnel::TaskFailure& failure);
};

class AsyncRunner {
 public:
  static AsyncRunner& instance();

  // Starts `task` on the background loop and returns its notifier at once. The callbacks
  // run on the GUI thread with `receiver` as their context. The success callback is handed
  // the result itself, not a copy: a result of 100,000 records is moved, never duplicated.
  template <typename T>
  AsyncTaskSignals* submit(std::function<QCoro::Task<T>()> task, QObject* receiver = nullptr,
                           std::function<void(T)> on_success = {}, FailureHandler on_error = {});
  AsyncTaskSignals* submit(std::function<QCoro::Task<void>()> task, QObject* receiver = nullptr,
                           std::function<void()> on_success = {}, FailureHandler on_error = {});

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
    TaskFailure failure = TaskFailure::of(error);
    failure.error = std::current_exception();
    emit notifier->failed(failure.message);
    emit notifier->failed_with(failure);
  } catch (...) {
    emit notifier->failed(QString());
    emit notifier->failed_with(TaskFailure{});
  }
  // Posted after the queued emission, so the notifier outlives its delivery.
  notifier->deleteLater();
}

template <typename T>
AsyncTaskSignals* AsyncRunner::submit(std::function<QCoro::Task<T>()> task, QObject* receiver,
                                      std::function<void(T)> on_success, FailureHandler on_error) {
  auto* notifier = new AsyncTaskSignals;
  QObject* context = receiver ? receiver : notifier;
  if (on_success) {
    QObject::connect(notifier, &AsyncTaskSignals::succeeded, context, [on_success](const QVariant& result) {
      // The one consumer of the holder: the result moves out of it.
      const auto held = result.value<std::shared_ptr<T>>();
      if (held) on_success(std::move(*held));
    });
  }
  if (on_error) {
    QObject::connect(notifier, &AsyncTaskSignals::failed_with, context,
                     [on_error = std::move(on_error)](const TaskFailure& failure) { on_error(failure); });
  }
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

Q_DECLARE_METATYPE(pharnel::TaskFailure)
