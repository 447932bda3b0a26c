#pragma once
// Named log channels: one line per record, to the log file (logs/app.log unless the
// program chose another) and to standard error.

#include <fmt/printf.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace spdlog {
class logger;
}

namespace pharnel {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Text arguments often come from outside (invoice numbers, tax codes, error texts quoting an
// answer): each is written on one line, control characters escaped, and cut to a bounded
// length, so that no value can forge a log line or flood the log. Numbers pass unchanged.
std::string _loggable(std::string_view text);
inline std::string _loggable(const std::string& text) {
  return _loggable(std::string_view(text));
}
inline std::string _loggable(const char* text) {
  return _loggable(std::string_view(text ? text : ""));
}
template <typename T>
requires std::is_arithmetic_v<T> T _loggable(T value) {
  return value;
}

class Logger {
 public:
  explicit Logger(std::shared_ptr<spdlog::logger> channel) : channel_(std::move(channel)) {}

  // Formats follow printf: %s, %d, %.1f.
  template <typename... Args>
  void info(const char* format, const Args&... args) const {
    write_info(fmt::sprintf(format, _loggable(args)...));
  }
  template <typename... Args>
  void warning(const char* format, const Args&... args) const {
    write_warning(fmt::sprintf(format, _loggable(args)...));
  }
  // Call while an exception is being handled: the kind and message of that exception
  // follow on the next line.
  template <typename... Args>
  void exception(const char* format, const Args&... args) const {
    write_exception(fmt::sprintf(format, _loggable(args)...));
  }

 private:
  void write_info(const std::string& message) const;
  void write_warning(const std::string& message) const;
  void write_exception(const std::string& message) const;
  std::shared_ptr<spdlog::logger> channel_;
};

// The channel registered under `name`, set up the first time it is asked for.
Logger get_logger(const std::string& name);

// The file every channel writes to. set_log_file takes effect only before the first
// channel is set up; the program calls it once at start-up.
void set_log_file(const std::string& path);
std::string log_file();
// The same file as messages and tooltips name it: an absolute path in the system's form.
std::string absolute_log_file();

// A copy that is safe to log: values of sensitive headers are masked.
Headers redact_headers(const Headers& headers);

}  // namespace pharnel
