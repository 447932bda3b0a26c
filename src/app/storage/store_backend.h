#pragma once
// The one storage interface of the detail store, the remembered results and the check
// outcomes, with its two backends: the local SQLite file (per user, the default) and the
// office store on PostgreSQL (shared by an accounting office). The units above it write
// their SQL once; what differs between the two is gathered in StoreDialect, one value per
// backend, and in how each backend opens, checks and upgrades its database.
//
// A call runs `work` with a session: a connection open on the calling thread (Qt SQL
// connections belong to one thread), meant for a worker thread, never the GUI or the
// background loop. A failure of the database is logged and the call gives nothing, so the
// store is never in the way.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/storage/store_file.h"

namespace pharnel {

// The SQL that differs between the backends, written once for each.
struct StoreDialect {
  const char* begin_write;  // a transaction that writes, other writers waiting for it
  const char* begin_read;   // a transaction that reads one snapshot
  const char* lock_row;     // appended to a SELECT that must hold its row until the commit
};
const StoreDialect& sqlite_dialect();
const StoreDialect& postgres_dialect();

// A connection for one call.
class StoreSession {
 public:
  // `turns`, when given, are taken by each write transaction (see WriteTurns).
  StoreSession(QSqlDatabase db, const StoreDialect& dialect, std::string user,
               std::shared_ptr<WriteTurns> turns = nullptr)
      : _db(std::move(db)), _dialect(dialect), _user(std::move(user)), _turns(std::move(turns)) {}

  QSqlDatabase& database() { return _db; }
  const StoreDialect& dialect() const { return _dialect; }
  // Who works on this connection, as other PCs are told: the OS user of the local store,
  // the database role of the office store.
  const std::string& user() const { return _user; }

  // Runs `work` inside one write transaction: all of it or nothing.
  template <typename Work>
  void write(Work work) {
    const auto turn = _turns ? _turns->take() : nullptr;
    _transaction(_dialect.begin_write, work);
  }
  // Runs `work` on one snapshot; writers go on meanwhile.
  template <typename Work>
  void read(Work work) {
    _transaction(_dialect.begin_read, work);
  }

 private:
  template <typename Work>
  void _transaction(const char* begin, Work& work) {
    exec_statement(_db, begin, "begin a transaction");
    try {
      work(_db);
      exec_statement(_db, "COMMIT", "commit");
    } catch (...) {
      QSqlQuery rollback(_db);
      rollback.exec("ROLLBACK");
      throw;
    }
  }

  QSqlDatabase _db;
  const StoreDialect& _dialect;
  std::string _user;
  std::shared_ptr<WriteTurns> _turns;
};

class StoreBackend {
 public:
  virtual ~StoreBackend() = default;

  // `work(session)`'s result, or nothing when the database or a statement failed (logged
  // as "<what> could not <doing> ...").
  template <typename Work>
  auto with_session(const char* doing, Work work)
      -> std::optional<decltype(work(std::declval<StoreSession&>()))> {
    std::optional<decltype(work(std::declval<StoreSession&>()))> result;
    const std::function<void(StoreSession&)> run = [&](StoreSession& session) {
      result.emplace(work(session));
    };
    if (!_run(doing, run)) return std::nullopt;
    return result;
  }

  // Why the database was refused (made by a newer program, or not set up), in words for the
  // user; nothing when the last call did not meet such a database.
  virtual std::optional<std::string> refusal() const = 0;
  // Whether this is the office's shared store.
  virtual bool shared() const = 0;
  // Which store is in use, in words for the user.
  virtual std::string description() const = 0;
  // A new job begins: a store that failed is tried again.
  virtual void new_job() {}
  // Meant for the work of a clear, after the rows went: removes what the backend keeps
  // beside the database (copies of a damaged file).
  virtual void after_clear() const {}

 protected:
  // Runs `work` with a session; false when it could not (logged).
  virtual bool _run(const char* doing, const std::function<void(StoreSession&)>& work) = 0;
};

// The local store: one SQLite file per user.
class LocalStoreBackend : public StoreBackend {
 public:
  // `path` overrides the file's place (tests); by default local_store_path().
  explicit LocalStoreBackend(std::optional<QString> path = std::nullopt, std::string what = "Local store");

  const QString& path() const { return _file.path(); }
  std::optional<std::string> refusal() const override { return _file.refusal(); }
  bool shared() const override { return false; }
  std::string description() const override;
  void after_clear() const override { _file.remove_damaged_copies(); }

 protected:
  bool _run(const char* doing, const std::function<void(StoreSession&)>& work) override;

 private:
  StoreFile _file;
  std::string _user;
};

// How many times the company's rows were cleared, by any program on any PC: a batch that
// began before a clear writes nothing back. With `lock`, inside a write, the count is held
// until the commit, so that a clear waits for the write or the write sees the clear.
long long read_clears(StoreSession& session, const std::string& company, bool lock);
// Counts one more clear of the company, inside the clear's write.
void count_clear(StoreSession& session, const std::string& company);

// <user data folder>/pharnel/invoice-store.sqlite, e.g.
// ~/.local/share/pharnel/invoice-store.sqlite on Linux.
QString local_store_path();

// The name of the user logged in to this PC, for "by whom" on the local store.
std::string os_user_name();

}  // namespace pharnel
