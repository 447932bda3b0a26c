/*
 * Opens, checks and upgrades the SQLite file of the local store, and starts it afresh when it is
 * damaged. A call through StoreFile prepares the folder and file, opens a StoreConnection on the
 * calling thread, runs the caller's work on it and closes it again. Failures travel as
 * StoreFailure, whose two flags steer what follows: a damaged file is moved aside for one more
 * try, a newer one is left alone and its message kept as the refusal. Connections to one path
 * share a WriteTurns, so their write transactions queue in the order they asked.
 */
#include "app/storage/store_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <map>

#include "app/storage/store_schema.h"
#include "app/utils/platform.h"
#include "config.h"

namespace pharnel {
namespace {

// SQLite's primary result codes that mean the file itself is not a sound database.
const int _SQLITE_CORRUPT = 11;
const int _SQLITE_NOTADB = 26;

// SQLite may report an extended code, whose low byte is the primary one: 267 & 0xff = 11, so that
// counts as damage too. The message text is a second way to tell, when the code says neither.
StoreFailure _failure(const QString& context, const QSqlError& error) {
  const int code = error.nativeErrorCode().toInt() & 0xff;
  const QString text = error.text();
  const bool damaged = code == _SQLITE_CORRUPT || code == _SQLITE_NOTADB || text.contains("not a database") ||
                       text.contains("malformed");
  return StoreFailure(context + ": " + text, damaged);
}

const char* const _DAMAGED_SUFFIX = ".damaged-";

// Moves the file (and any journal it left) aside under a suffix that names the moment.
bool _move_aside(const QString& path, const std::string& what, const Logger& log) {
  const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss'Z'");
  QString suffix = _DAMAGED_SUFFIX + stamp;
  // Two moves within one second would share a stamp, so the second gets "-2", the third "-3".
  for (int n = 2; QFile::exists(path + suffix); ++n)
    suffix = _DAMAGED_SUFFIX + stamp + "-" + QString::number(n);
  if (!QFile::rename(path, path + suffix)) return false;
  // A journal left under the old name would lie beside the fresh file, where SQLite would take it
  // for that file's own.
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    if (QFile::exists(path + companion)) QFile::rename(path + companion, path + suffix + companion);
  }
  log.warning("%s %s was damaged; moved it to %s and started a fresh one.", what, printable_for_log(path),
              printable_for_log(path + suffix));
  return true;
}

// Qt keeps its connections in one register for the whole program, so each needs a name of its own,
// whichever thread opens it.
std::atomic<unsigned long long> _connection_counter{0};

int _version(QSqlDatabase& db) {
  QSqlQuery query(db);
  if (!query.exec("PRAGMA user_version")) throw _failure("read the version", query.lastError());
  return query.next() ? query.value(0).toInt() : 0;
}

StoreFailure _newer(const QString& path, int version) {
  return StoreFailure(QString("Kho dữ liệu %1 do một phiên bản Pharnel mới hơn tạo ra (phiên bản dữ liệu %2; "
                              "chương trình này chỉ biết đến %3). Hãy cập nhật Pharnel; kho được giữ nguyên, "
                              "chương trình tạm làm việc không có kho.")
                          .arg(path)
                          .arg(version)
                          .arg(store_schema_version()),
                      false, true);
}

}  // namespace

StoreFailure::StoreFailure(const QString& message, bool damaged, bool newer)
    : std::runtime_error(printable_for_log(message)), damaged_(damaged), newer_(newer) {}

std::string printable_for_log(const QString& text) {
  std::string out;
  for (const char c : text.toStdString()) {
    // Compared unsigned: as signed chars, the bytes of accented UTF-8 letters would be negative
    // and pass for control characters. A line feed becomes \x0a; bytes from 0x80 up stay as they
    // are.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      static const char* const digits = "0123456789abcdef";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

void exec_statement(QSqlQuery& query, const char* context) {
  if (!query.exec()) throw _failure(context, query.lastError());
}

void exec_statement(QSqlDatabase& db, const QString& statement, const char* context) {
  QSqlQuery query(db);
  if (!query.exec(statement)) throw _failure(context, query.lastError());
}

// Holds weak pointers, so a file's turns go with their last user. Lookup and creation share one
// lock, or two callers could each make a queue for the same file.
std::shared_ptr<WriteTurns> WriteTurns::of(const QString& path) {
  static std::mutex mutex;
  static std::map<QString, std::weak_ptr<WriteTurns>> files;
  const QString key = QFileInfo(path).absoluteFilePath();
  std::lock_guard lock(mutex);
  std::shared_ptr<WriteTurns> turns = files[key].lock();
  if (!turns) {
    turns = std::make_shared<WriteTurns>();
    files[key] = turns;
  }
  return turns;
}

// Tickets start at 0 and _serving names the one whose turn it is: while 0 works, 1 and 2 wait, and
// the end of 0 lets in 1. The Turn's destructor moves the queue on, even when the work throws.
std::unique_ptr<WriteTurns::Turn> WriteTurns::take() {
  std::unique_lock lock(_mutex);
  const std::uint64_t ticket = _next++;
  _changed.wait(lock, [&] { return _serving == ticket; });
  return std::make_unique<Turn>(*this);
}

void WriteTurns::_end() {
  {
    std::lock_guard lock(_mutex);
    ++_serving;
  }
  // All are woken, because only the holder of the next ticket may go on and a single wake-up could
  // reach another.
  _changed.notify_all();
}

StoreConnection::StoreConnection(const QString& path)
    : _name(QString("pharnel-store-%1").arg(_connection_counter.fetch_add(1))), _turns(WriteTurns::of(path)) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", _name);
    db.setDatabaseName(path);
    db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(INVOICE_STORE_BUSY_TIMEOUT_MS));
    if (!db.open()) {
      const QSqlError error = db.lastError();
      // The handle is let go before removeDatabase, which expects no live one. A constructor that
      // throws gets no destructor call, so the name is removed here by hand.
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(_name);
      throw _failure("open", error);
    }
  }
  try {
    QSqlDatabase db = database();
    // Read first, and refused before any statement that writes: a newer program's file is
    // left exactly as it is.
    if (_version(db) > store_schema_version()) throw _newer(path, _version(db));
    // Cleared records are overwritten, not merely unlinked.
    exec_statement(db, "PRAGMA secure_delete = ON", "set up");
    // Most records then fit in one page; this takes effect only while the file is new.
    exec_statement(db, "PRAGMA page_size = 16384", "set up");
    // Readers never wait for a writer, nor a writer for readers; the mode stays with the file.
    exec_statement(db, "PRAGMA journal_mode = WAL", "set up");
    _upgrade();
  } catch (...) {
    _close();
    throw;
  }
}

void StoreConnection::_upgrade() {
  QSqlDatabase db = database();
  if (_version(db) == store_schema_version()) return;
  write([&](QSqlDatabase& locked) {
    // Read again under the lock: another copy of the program may have upgraded meanwhile.
    const int version = _version(locked);
    if (version > store_schema_version()) throw _newer(locked.databaseName(), version);
    // A file at version 1 skips step 1 and runs 2 and 3. The new number is written in the same
    // transaction, so a failed step leaves tables and number as they were.
    for (const SchemaStep& step : store_schema_steps()) {
      if (step.version <= version) continue;
      for (const char* statement : step.statements) exec_statement(locked, statement, "upgrade the tables");
    }
    exec_statement(locked, QString("PRAGMA user_version = %1").arg(store_schema_version()),
                   "upgrade the tables");
  });
}

void StoreConnection::_close() {
  if (_closed) return;
  _closed = true;
  {
    QSqlDatabase db = database();
    db.close();
  }
  QSqlDatabase::removeDatabase(_name);
}

StoreFile::StoreFile(QString path, std::string what, const Logger& log)
    : _path(std::move(path)), _what(std::move(what)), _log(log) {}

std::optional<std::string> StoreFile::refusal() const {
  std::lock_guard lock(_refusal_mutex);
  return _refusal;
}

void StoreFile::_set_refusal(std::optional<std::string> refusal) {
  std::lock_guard lock(_refusal_mutex);
  _refusal = std::move(refusal);
}

// The folder private to the user, and the file created private before SQLite first opens it.
void StoreFile::_prepare() const {
  const QFileInfo file(_path);
  const QString folder = file.absolutePath();
  if (!QDir().mkpath(folder)) throw StoreFailure("cannot create the folder " + folder, false);
  if (const std::error_code error =
          make_private_file(QFile::encodeName(file.absoluteFilePath()).toStdString())) {
    throw StoreFailure("cannot open the file " + _path + ": " + QString::fromStdString(error.message()),
                       false);
  }
}

void StoreFile::remove_damaged_copies() const {
  const QFileInfo file(_path);
  const QDir folder = file.absoluteDir();
  const QStringList names =
      folder.entryList({file.fileName() + _DAMAGED_SUFFIX + "*"}, QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    if (!QFile::remove(folder.filePath(name))) {
      throw StoreFailure("cannot remove the damaged copy " + folder.filePath(name), false);
    }
  }
}

// Runs after the failed attempt's connection is gone, so the file can be renamed. True makes
// with_connection run the work again from its start, after attempt 0 only; a file damaged again is
// logged and given up.
bool StoreFile::_retry_after(const std::exception& error, int attempt, const char* doing) {
  const auto* failure = dynamic_cast<const StoreFailure*>(&error);
  if (failure && failure->newer()) _set_refusal(std::string(failure->what()));
  if (failure && failure->damaged() && attempt == 0 && _move_aside(_path, _what, _log)) return true;
  const std::string why = failure ? failure->what() : printable_for_log(QString::fromUtf8(error.what()));
  _log.warning("%s could not %s %s: %s; going on without it.", _what, doing, printable_for_log(_path), why);
  return false;
}

}  // namespace pharnel
