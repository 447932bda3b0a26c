#include "app/infrastructure/logger.h"

#include <cxxabi.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <typeinfo>

#include "app/utils/platform.h"
#include "app/utils/safe_text.h"
#include "config.h"

namespace pharnel {
namespace {

const std::set<std::string> _SENSITIVE_HEADERS = {"cookie", "authorization", "api-key", "client-id",
                                                  "set-cookie"};
const std::string _REDACTED = "***REDACTED***";
// Enough for a request line with its masked headers; far less than a hostile answer.
constexpr std::size_t _MAX_LOGGED_VALUE_CHARS = 500;

// spdlog's compiled library prints "info"/"warning"; the log shows "INFO"/"WARNING".
class LevelNameFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::warn:
        name = "WARNING";
        break;
      case spdlog::level::err:
        name = "ERROR";
        break;
      case spdlog::level::critical:
        name = "CRITICAL";
        break;
      case spdlog::level::info:
        name = "INFO";
        break;
      default:
        name = "DEBUG";
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<spdlog::logger>> channels;
  std::vector<spdlog::sink_ptr> sinks;  // shared by every channel, so a record is written once per sink
  std::string file = LOG_FILE;
};

Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: channels may log until the process ends
  return *instance;
}

// A folder that cannot be created or a file that cannot be opened leaves the console alone.
std::vector<spdlog::sink_ptr> make_sinks(const std::string& file) {
  std::vector<spdlog::sink_ptr> sinks;
  try {
    // The log holds tax codes, invoice numbers and searched ranges: the owner's alone, as
    // the store of details is.
    if (!make_private_file(file)) {
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file, false));
    }
  } catch (const std::exception&) {
  }
  sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  for (auto& sink : sinks) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelNameFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S [%*] %n: %v");
    sink->set_formatter(std::move(formatter));
  }
  return sinks;
}

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string kind = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    return kind + ": " + e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void Logger::write_info(const std::string& message) const {
  channel_->log(spdlog::level::info, "{}", message);
}

void Logger::write_warning(const std::string& message) const {
  channel_->log(spdlog::level::warn, "{}", message);
}

std::string _loggable(std::string_view text) {
  return escaped_for_log(text, _MAX_LOGGED_VALUE_CHARS);
}

void Logger::write_exception(const std::string& message) const {
  // The error's own text may quote an answer: it gets the same treatment as an argument.
  const std::string details =
      std::current_exception() ? _loggable(current_exception_text()) : "no active exception";
  channel_->log(spdlog::level::err, "{}\n{}", message, details);
}

Logger get_logger(const std::string& name) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto& channel = reg.channels[name];
  if (!channel) {
    if (reg.sinks.empty()) reg.sinks = make_sinks(reg.file);
    channel = std::make_shared<spdlog::logger>(name, reg.sinks.begin(), reg.sinks.end());
    channel->set_level(spdlog::level::info);
    channel->flush_on(spdlog::level::info);
    // A failed write (a full disk) must never reach the code that logged.
    channel->set_error_handler([](const std::string&) {});
  }
  return Logger(channel);
}

void set_log_file(const std::string& path) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (reg.sinks.empty()) reg.file = path;
}

std::string log_file() {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  return reg.file;
}

std::string absolute_log_file() {
  std::error_code error;
  const auto path = std::filesystem::absolute(log_file(), error);
  return (error ? std::filesystem::path(log_file()) : path).lexically_normal().make_preferred().string();
}

Headers redact_headers(const Headers& headers) {
  Headers redacted;
  redacted.reserve(headers.size());
  for (const auto& [name, value] : headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    redacted.emplace_back(name, _SENSITIVE_HEADERS.count(lower) ? _REDACTED : value);
  }
  return redacted;
}

}  // namespace pharnel
