#pragma once
// Helpers shared by the tests: running a task on the background loop and waiting for
// its outcome, and reading what the log file gained.

#include <QCoroTask>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/infrastructure/async_runner.h"

namespace pharnel::testing {

// The failure of a task, as the window would receive it; what() is its text.
class TaskFailed : public std::runtime_error {
 public:
  explicit TaskFailed(TaskFailure failure)
      : std::runtime_error(failure.message.toStdString()), failure(std::move(failure)) {}
  TaskFailure failure;
};

// The error a failure carries, when it is an `E`.
template <typename E>
std::optional<E> error_of(const TaskFailure& failure) {
  try {
    if (failure.error) std::rethrow_exception(failure.error);
  } catch (const E& error) {
    return error;
  } catch (...) {
  }
  return std::nullopt;
}

// Submits `task` to the runner and spins the GUI loop until its outcome arrives.
template <typename T>
T run_on_loop(std::function<QCoro::Task<T>()> task, int timeout_ms = 60000) {
  std::optional<T> result;
  std::optional<TaskFailure> failure;
  QObject context;
  QEventLoop loop;
  AsyncRunner::instance().submit<T>(
      std::move(task), &context,
      [&](const T& value) {
        result = value;
        loop.quit();
      },
      [&](const TaskFailure& failed) {
        failure = failed;
        loop.quit();
      });
  QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
  loop.exec();
  if (failure) throw TaskFailed(std::move(*failure));
  if (!result) throw std::runtime_error("task did not finish in time");
  return std::move(*result);
}

void run_on_loop(std::function<QCoro::Task<void>()> task, int timeout_ms = 60000);

// The failure text of a task that is expected to fail; empty when it succeeded.
template <typename T>
std::optional<std::string> failure_of(std::function<QCoro::Task<T>()> task) {
  try {
    run_on_loop<T>(std::move(task));
  } catch (const TaskFailed& failure) {
    return failure.what();
  }
  return std::nullopt;
}

// Reads what was appended to logs/app.log after construction.
class LogTail {
 public:
  LogTail();
  std::string text() const;
  std::vector<std::string> lines() const;
  // Lines whose message part (after "channel: ") contains `needle`.
  std::vector<std::string> lines_containing(const std::string& needle) const;

 private:
  std::size_t offset_;
};

// Every file under `folder` (hidden ones and subfolders too), read whole and put together: to
// show that a secret reached no settings or other file there.
QByteArray contents_of_files_under(const QString& folder);

// Captures what is written to standard error (the file descriptor) while alive.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string text();

 private:
  int saved_fd_ = -1;
  std::string path_;
  bool restored_ = false;
  void restore();
};

// Points the user's settings (XDG_CONFIG_HOME) at a new empty folder that lasts as long as the
// test program, so that no test reads or changes the real user's window, folders or banner.
// Returns the folder.
QString use_private_settings();

}  // namespace pharnel::testing
