#pragma once
// The SQLite file of the local store, shared by the units that keep something in it. Each
// call opens its own connection on the calling thread (Qt SQL connections belong to one
// thread) and closes it again; one call of a StoreFile runs at a time, and other
// StoreFiles on the same file or other copies of the program are held off by SQLite's own
// locks. A damaged file is moved aside under a new name and a fresh one started; any other
// failure is logged and the call gives nothing, so the store is never in the way.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/infrastructure/logger.h"

namespace pharnel {

// A failure of the file or of a statement; `damaged` when the file is no sound database,
// `newer` when a later version of the program made it (the message then says so in words
// for the user).
class StoreFailure : public std::runtime_error {
 public:
  StoreFailure(const QString& message, bool damaged, bool newer = false);
  bool damaged() const { return damaged_; }
  bool newer() const { return newer_; }

 private:
  bool damaged_;
  bool newer_;
};

// Paths and driver messages go to the log with control characters spelled out.
std::string printable_for_log(const QString& text);

// Run a prepared query or one statement; a failure throws StoreFailure naming `context`.
void exec_statement(QSqlQuery& query, const char* context);
void exec_statement(QSqlDatabase& db, const QString& statement, const char* context);

// Write transactions of this program on one file take turns in the order they asked. SQLite's
// own wait polls ever more rarely (every 100 ms after the first third of a second), so a call
// that must wait behind a long run of short write transactions (a search being remembered in
// parts) could otherwise miss every gap between them for seconds.
class WriteTurns {
 public:
  class Turn {
   public:
    explicit Turn(WriteTurns& turns) : _turns(turns) {}
    ~Turn() { _turns._end(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    WriteTurns& _turns;
  };

  // The one set of turns of the file at `path` in this program.
  static std::shared_ptr<WriteTurns> of(const QString& path);
  // Waits until every earlier caller has had its turn.
  [[nodiscard]] std::unique_ptr<Turn> take();

 private:
  void _end();

  std::mutex _mutex;
  std::condition_variable _changed;
  std::uint64_t _next = 0;
  std::uint64_t _serving = 0;
};

// One connection for one call, on the calling thread, with the schema in place: a file of
// an older version is upgraded in one transaction; one of a newer version is refused
// before anything in it is touched.
class StoreConnection {
 public:
  explicit StoreConnection(const QString& path);
  ~StoreConnection() { _close(); }
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  QSqlDatabase database() const { return QSqlDatabase::database(_name, false); }
  // The turns that this file's write transactions take in this program.
  const std::shared_ptr<WriteTurns>& turns() const { return _turns; }

  // Runs `work` inside one write transaction that other writers wait for (up to the busy
  // time-out): all of it or nothing.
  template <typename Work>
  void write(Work work) {
    const auto turn = _turns->take();
    _transaction("BEGIN IMMEDIATE", work);
  }
  // Runs `work` on one snapshot of the file; writers go on meanwhile (write-ahead log).
  template <typename Work>
  void read(Work work) {
    _transaction("BEGIN", work);
  }

 private:
  template <typename Work>
  void _transaction(const char* begin, Work& work) {
    QSqlDatabase db = database();
    exec_statement(db, begin, "begin a transaction");
    try {
      work(db);
      exec_statement(db, "COMMIT", "commit");
    } catch (...) {
      QSqlQuery rollback(db);
      rollback.exec("ROLLBACK");
      throw;
    }
  }
  void _upgrade();
  void _close();

  QString _name;
  std::shared_ptr<WriteTurns> _turns;
  bool _closed = false;
};

class StoreFile {
 public:
  // `what` names the store in log lines ("Invoice store").
  StoreFile(QString path, std::string what, const Logger& log);
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  const QString& path() const { return _path; }

  // Why the file was last refused, in words for the user (a newer program made it);
  // nothing when the last call did not meet such a file.
  std::optional<std::string> refusal() const;

  // Removes every copy of the file that was moved aside as damaged, with its journals; they
  // hold whatever the file held. Meant for the work of with_connection, which holds off the
  // other calls; a copy that stays throws StoreFailure.
  void remove_damaged_copies() const;

  // `work` with a connection; its result, or nothing when the file or a statement failed
  // (logged as "<what> could not <doing> <path>: <why>").
  template <typename Work>
  auto with_connection(const char* doing, Work work)
      -> std::optional<decltype(work(std::declval<StoreConnection&>()))> {
    std::lock_guard lock(_mutex);
    for (int attempt = 0;; ++attempt) {
      try {
        _prepare();
        StoreConnection connection(_path);
        _set_refusal(std::nullopt);
        return work(connection);
      } catch (const std::exception& error) {
        if (_retry_after(error, attempt, doing)) continue;
      }
      return std::nullopt;
    }
  }

 private:
  void _prepare() const;
  // Logs the failure; true when the file was damaged and moved aside, so that the call may
  // run once more on a fresh file.
  bool _retry_after(const std::exception& error, int attempt, const char* doing);
  void _set_refusal(std::optional<std::string> refusal);

  QString _path;
  std::string _what;
  const Logger& _log;
  std::mutex _mutex;
  mutable std::mutex _refusal_mutex;  // apart, so that asking never waits for a running call
  std::optional<std::string> _refusal;
};

}  // namespace pharnel
