#include "app/storage/store_backend.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "app/infrastructure/logger.h"
#include "config.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.storage.local_store");
  return channel;
}

}  // namespace

const StoreDialect& sqlite_dialect() {
  // IMMEDIATE takes the write lock at once: two writers that both read first would
  // otherwise meet in a deadlock that SQLite answers with "busy" at once, past the time-out.
  // SQLite locks the whole file, so a row needs no lock of its own.
  static const StoreDialect dialect{"BEGIN IMMEDIATE", "BEGIN", ""};
  return dialect;
}

const StoreDialect& postgres_dialect() {
  // Rows are locked one by one; a read sees one snapshot of the whole database.
  static const StoreDialect dialect{"BEGIN", "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY",
                                    " FOR SHARE"};
  return dialect;
}

long long read_clears(StoreSession& session, const std::string& company, bool lock) {
  QSqlQuery query(session.database());
  if (lock) {
    // A row to lock, even before the first clear: a clear then waits for this write.
    query.prepare("INSERT INTO store_clears (company, clears) VALUES (:company, 0) ON CONFLICT DO NOTHING");
    query.bindValue(":company", QString::fromStdString(company));
    exec_statement(query, "read the clears");
  }
  query.prepare(QString("SELECT clears FROM store_clears WHERE company = :company") +
                (lock ? session.dialect().lock_row : ""));
  query.bindValue(":company", QString::fromStdString(company));
  exec_statement(query, "read the clears");
  return query.next() ? query.value(0).toLongLong() : 0;
}

void count_clear(StoreSession& session, const std::string& company) {
  QSqlQuery query(session.database());
  query.prepare(
      "INSERT INTO store_clears (company, clears) VALUES (:company, 1)"
      " ON CONFLICT (company) DO UPDATE SET clears = store_clears.clears + 1");
  query.bindValue(":company", QString::fromStdString(company));
  exec_statement(query, "count a clear");
}

QString local_store_path() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(base).filePath(QString::fromStdString(INVOICE_STORE_DIR_NAME + "/" + INVOICE_STORE_FILE_NAME));
}

std::string os_user_name() {
  std::string name;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) name = entry->pw_name;
  if (name.empty()) name = qEnvironmentVariable("USER").toStdString();
  // Shown to others and written to the store: bounded and printable.
  return printable_for_log(QString::fromStdString(name).left(64));
}

LocalStoreBackend::LocalStoreBackend(std::optional<QString> path, std::string what)
    : _file(path ? *path : local_store_path(), std::move(what), log()), _user(os_user_name()) {}

std::string LocalStoreBackend::description() const {
  return "Kho dữ liệu trên máy này (" + _file.path().toStdString() + ")";
}

bool LocalStoreBackend::_run(const char* doing, const std::function<void(StoreSession&)>& work) {
  return _file
      .with_connection(doing,
                       [&](StoreConnection& connection) {
                         StoreSession session(connection.database(), sqlite_dialect(), _user,
                                              connection.turns());
                         work(session);
                         return true;
                       })
      .has_value();
}

}  // namespace pharnel
