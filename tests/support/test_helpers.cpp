/*
 * Lets a test run coroutines to their end and look at what the program left in files. LogTail
 * remembers how long the log was at its construction and reads from there on each call, so later
 * lines keep showing up. StderrCapture sends the descriptor itself to a temporary file until its
 * text is asked for or it is destroyed.
 */
#include "support/test_helpers.h"

#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config.h"

namespace pharnel::testing {

void run_on_loop(std::function<QCoro::Task<void>()> task, int timeout_ms) {
  // The template keeps its outcome in a std::optional<T>, which cannot hold void, so the task is
  // wrapped in one that returns a dummy 0.
  run_on_loop<int>(
      [task = std::move(task)]() -> QCoro::Task<int> {
        co_await task();
        co_return 0;
      },
      timeout_ms);
}

namespace {

std::string read_file_from(const std::string& path, std::size_t offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A missing file counts as empty, so a LogTail made before the first log line reads from the
// start.
std::size_t file_size_or_zero(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::size_t>(size);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

LogTail::LogTail() : offset_(file_size_or_zero(LOG_FILE)) {}

std::string LogTail::text() const {
  return read_file_from(LOG_FILE, offset_);
}

std::vector<std::string> LogTail::lines() const {
  return split_lines(text());
}

std::vector<std::string> LogTail::lines_containing(const std::string& needle) const {
  std::vector<std::string> found;
  for (const auto& line : lines()) {
    if (line.find(needle) != std::string::npos) found.push_back(line);
  }
  return found;
}

StderrCapture::StderrCapture() {
  char name[] = "/tmp/pharnel-stderr-XXXXXX";
  const int fd = ::mkstemp(name);
  path_ = name;
  // Text still buffered belongs to the old target and must leave before the descriptor changes.
  std::fflush(stderr);
  saved_fd_ = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  restore();
  std::filesystem::remove(path_);
}

void StderrCapture::restore() {
  // text() restores early and the destructor calls this again; the flag keeps saved_fd_ from being
  // used after it was closed.
  if (restored_) return;
  std::fflush(stderr);
  ::dup2(saved_fd_, STDERR_FILENO);
  ::close(saved_fd_);
  restored_ = true;
}

std::string StderrCapture::text() {
  // Ends the capture: the flush in restore() completes the file, and later output goes to the real
  // standard error.
  restore();
  return read_file_from(path_, 0);
}

QString use_private_settings() {
  // Static, so repeated calls give the same folder and it is removed only when the program ends.
  static QTemporaryDir folder;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
  return folder.path();
}

QByteArray contents_of_files_under(const QString& folder) {
  QByteArray all;
  QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (file.open(QIODevice::ReadOnly)) all += file.readAll();
  }
  return all;
}

}  // namespace pharnel::testing
