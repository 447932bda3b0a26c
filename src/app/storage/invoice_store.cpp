#include "app/storage/invoice_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "app/infrastructure/logger.h"
#include "app/utils/bounded_json.h"
#include "app/utils/platform.h"
#include "config.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.storage.invoice_store");
  return channel;
}

// Key fields longer than any the portal uses are not stored: they could only bloat the file.
const std::size_t _MAX_KEY_BYTES = 256;

// Keys looked up by one statement: six bound values each, far below SQLite's limit.
const std::size_t _KEYS_PER_READ = 200;

// SQLite's primary result codes that mean the file itself is not a sound database.
const int _SQLITE_CORRUPT = 11;
const int _SQLITE_NOTADB = 26;

const char* const _SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS invoice_details ("
    " company TEXT NOT NULL, is_mtt INTEGER NOT NULL, nbmst TEXT NOT NULL, khmshdon TEXT NOT NULL,"
    " khhdon TEXT NOT NULL, shdon TEXT NOT NULL, detail BLOB NOT NULL, fetched_at TEXT NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS invoice_details_key"
    " ON invoice_details (company, is_mtt, nbmst, khmshdon, khhdon, shdon)",
};

const char* const _KEY_CONDITION =
    "company = ? AND is_mtt = ? AND nbmst = ? AND khmshdon = ? AND khhdon = ? AND shdon = ?";

// Paths and driver messages go to the log with control characters spelled out.
std::string _printable(const QString& text) {
  std::string out;
  for (const char c : text.toStdString()) {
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

// A failure of the file or of a statement; `damaged` when the file is no sound database.
class _StoreFailure : public std::runtime_error {
 public:
  _StoreFailure(const QString& message, bool damaged)
      : std::runtime_error(_printable(message)), damaged_(damaged) {}
  bool damaged() const { return damaged_; }

 private:
  bool damaged_;
};

_StoreFailure _failure(const QString& context, const QSqlError& error) {
  const int code = error.nativeErrorCode().toInt() & 0xff;
  const QString text = error.text();
  const bool damaged = code == _SQLITE_CORRUPT || code == _SQLITE_NOTADB || text.contains("not a database") ||
                       text.contains("malformed");
  return _StoreFailure(context + ": " + text, damaged);
}

void _exec(QSqlQuery& query, const char* context) {
  if (!query.exec()) throw _failure(context, query.lastError());
}

void _exec(QSqlDatabase& db, const QString& statement, const char* context) {
  QSqlQuery query(db);
  if (!query.exec(statement)) throw _failure(context, query.lastError());
}

void _bind_key_fields(QSqlQuery& query, int first, const StoredInvoiceKey& key) {
  query.bindValue(first, key.is_mtt ? 1 : 0);
  query.bindValue(first + 1, QString::fromStdString(key.nbmst));
  query.bindValue(first + 2, QString::fromStdString(key.khmshdon));
  query.bindValue(first + 3, QString::fromStdString(key.khhdon));
  query.bindValue(first + 4, QString::fromStdString(key.shdon));
}

void _bind_key(QSqlQuery& query, const std::string& company, const StoredInvoiceKey& key) {
  query.bindValue(0, QString::fromStdString(company));
  _bind_key_fields(query, 1, key);
}

bool _storable(const StoredDetail& detail) {
  const auto& key = detail.key;
  for (const auto* field : {&key.nbmst, &key.khmshdon, &key.khhdon, &key.shdon}) {
    if (field->size() > _MAX_KEY_BYTES) return false;
  }
  return static_cast<long long>(detail.json.size()) <= INVOICE_STORE_MAX_DETAIL_BYTES;
}

// The folder private to the user, and the file created private before SQLite first opens it.
void _prepare_files(const QString& path) {
  const QFileInfo file(path);
  const QString folder = file.absolutePath();
  if (!QDir().mkpath(folder)) throw _StoreFailure("cannot create the folder " + folder, false);
  if (make_private_file(QFile::encodeName(path).toStdString()))
    throw _StoreFailure("cannot open the file " + path, false);
}

// The copies that _move_aside set apart, with their journals.
QStringList _damaged_copies(const QString& path) {
  const QFileInfo file(path);
  QStringList copies;
  const QDir folder = file.absoluteDir();
  for (const QString& name : folder.entryList({file.fileName() + ".damaged-*"}, QDir::Files | QDir::Hidden))
    copies << folder.filePath(name);
  return copies;
}

// Moves the file (and any journal it left) aside under a suffix that names the moment.
bool _move_aside(const QString& path) {
  const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss'Z'");
  QString suffix = ".damaged-" + stamp;
  for (int n = 2; QFile::exists(path + suffix); ++n) suffix = ".damaged-" + stamp + "-" + QString::number(n);
  if (!QFile::rename(path, path + suffix)) return false;
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    if (QFile::exists(path + companion)) QFile::rename(path + companion, path + suffix + companion);
  }
  log().warning("Invoice store %s was damaged; moved it to %s and started a fresh one.", _printable(path),
                _printable(path + suffix));
  return true;
}

std::atomic<unsigned long long> _connection_counter{0};

}  // namespace

StoredInvoiceKey StoredInvoiceKey::of(const Invoice& invoice) {
  return {invoice.is_mtt, invoice.nbmst.value_or(""), invoice.khmshdon.value_or(""),
          invoice.khhdon.value_or(""), invoice.shdon.value_or("")};
}

// One connection for one call, on the calling thread, with the schema in place.
class InvoiceStore::_Connection {
 public:
  explicit _Connection(const QString& path)
      : name_(QString("pharnel-invoice-store-%1").arg(_connection_counter.fetch_add(1))) {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
      db.setDatabaseName(path);
      db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(INVOICE_STORE_BUSY_TIMEOUT_MS));
      if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw _failure("open", error);
      }
    }
    try {
      QSqlDatabase db = database();
      // Cleared records are overwritten, not merely unlinked.
      _exec(db, "PRAGMA secure_delete = ON", "set up");
      // Most details then fit in one page; this takes effect only while the file is new.
      _exec(db, "PRAGMA page_size = 16384", "set up");
      for (const char* statement : _SCHEMA) _exec(db, statement, "set up the table");
    } catch (...) {
      close();
      throw;
    }
  }
  ~_Connection() { close(); }
  _Connection(const _Connection&) = delete;
  _Connection& operator=(const _Connection&) = delete;

  QSqlDatabase database() const { return QSqlDatabase::database(name_, false); }

  // Runs `work` inside one write transaction that other writers wait for (up to the busy time-out).
  template <typename Work>
  void write(Work work) {
    QSqlDatabase db = database();
    _exec(db, "BEGIN IMMEDIATE", "begin writing");
    try {
      work(db);
      _exec(db, "COMMIT", "commit");
    } catch (...) {
      QSqlQuery rollback(db);
      rollback.exec("ROLLBACK");
      throw;
    }
  }

 private:
  void close() {
    if (closed_) return;
    closed_ = true;
    {
      QSqlDatabase db = database();
      db.close();
    }
    QSqlDatabase::removeDatabase(name_);
  }

  QString name_;
  bool closed_ = false;
};

InvoiceStore::InvoiceStore(std::optional<QString> path) : _path(path ? *path : default_path()) {}

QString InvoiceStore::default_path() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(base).filePath(QString::fromStdString(INVOICE_STORE_DIR_NAME + "/" + INVOICE_STORE_FILE_NAME));
}

template <typename Work>
auto InvoiceStore::_with_connection(const char* what, Work work)
    -> std::optional<decltype(work(std::declval<_Connection&>()))> {
  std::lock_guard lock(_mutex);
  for (int attempt = 0;; ++attempt) {
    try {
      _prepare_files(_path);
      _Connection connection(_path);
      return work(connection);
    } catch (const _StoreFailure& failure) {
      if (failure.damaged() && attempt == 0 && _move_aside(_path)) continue;
      log().warning("Invoice store could not %s %s: %s; going on without it.", what, _printable(_path),
                    failure.what());
    } catch (const std::exception& error) {
      log().warning("Invoice store could not %s %s: %s; going on without it.", what, _printable(_path),
                    _printable(QString::fromUtf8(error.what())));
    }
    return std::nullopt;
  }
}

std::optional<std::vector<std::optional<std::string>>> InvoiceStore::load(
    const std::string& company, const std::vector<StoredInvoiceKey>& keys) {
  return _with_connection("read", [&](_Connection& connection) {
    std::vector<std::optional<std::string>> found(keys.size());
    // Many keys per statement, each with its position: one statement per key would cost
    // more than the reading itself.
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    int prepared_for = -1;
    for (std::size_t from = 0; from < keys.size(); from += _KEYS_PER_READ) {
      const int chunk = static_cast<int>(std::min(_KEYS_PER_READ, keys.size() - from));
      if (chunk != prepared_for) {
        QStringList rows;
        for (int k = 0; k < chunk; ++k) rows << "(?, ?, ?, ?, ?, ?)";
        query.prepare("WITH asked (position, is_mtt, nbmst, khmshdon, khhdon, shdon) AS (VALUES " +
                      rows.join(", ") +
                      ") SELECT asked.position, stored.detail FROM asked JOIN invoice_details AS stored"
                      " ON stored.company = ? AND stored.is_mtt = asked.is_mtt AND stored.nbmst = asked.nbmst"
                      " AND stored.khmshdon = asked.khmshdon AND stored.khhdon = asked.khhdon AND "
                      "stored.shdon = asked.shdon"
                      " WHERE length(stored.detail) <= ?");
        prepared_for = chunk;
      }
      for (int k = 0; k < chunk; ++k) {
        const std::size_t position = from + static_cast<std::size_t>(k);
        query.bindValue(6 * k, static_cast<qlonglong>(position));
        _bind_key_fields(query, 6 * k + 1, keys[position]);
      }
      query.bindValue(6 * chunk, QString::fromStdString(company));
      query.bindValue(6 * chunk + 1, INVOICE_STORE_MAX_DETAIL_BYTES);
      _exec(query, "read details");
      while (query.next()) {
        const qlonglong position = query.value(0).toLongLong();
        if (position < 0 || position >= static_cast<qlonglong>(keys.size())) continue;
        const QByteArray detail = query.value(1).toByteArray();
        found[static_cast<std::size_t>(position)].emplace(detail.constData(),
                                                          static_cast<std::size_t>(detail.size()));
      }
      query.finish();
    }
    return found;
  });
}

std::optional<InvoiceList> InvoiceStore::load_records(const std::string& company,
                                                      const std::vector<StoredInvoiceKey>& keys) {
  auto texts = load(company, keys);
  if (!texts) return std::nullopt;
  InvoiceList records(keys.size());
  int unreadable = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!(*texts)[i]) continue;
    try {
      // The same bound as for an answer: a copied, restored or damaged file may hold anything.
      auto record =
          std::make_shared<Invoice>(Invoice::from_json(parse_bounded_json(*(*texts)[i], MAX_JSON_DEPTH)));
      record->is_mtt = keys[i].is_mtt;
      record->mst_check_status.reset();
      record->mst_check_risky.reset();
      record->mst_check_failed = false;
      records[i] = std::move(record);
    } catch (const std::exception&) {
      ++unreadable;
    }
  }
  if (unreadable > 0) log().warning("%d stored details no longer read; they are fetched again.", unreadable);
  return records;
}

bool InvoiceStore::save(const std::string& company, const std::vector<StoredDetail>& details,
                        std::optional<std::uint64_t> clears_seen) {
  const auto saved = _with_connection("write", [&](_Connection& connection) {
    // Checked under the lock that clear() takes too, so no write of an older batch follows a clear.
    if (clears_seen && *clears_seen != _clears.load()) {
      log().info("The invoice store was cleared after this batch began; %d details not stored.",
                 static_cast<int>(details.size()));
      return false;
    }
    connection.write([&](QSqlDatabase& db) {
      QSqlQuery query(db);
      query.prepare(
          "INSERT OR REPLACE INTO invoice_details"
          " (company, is_mtt, nbmst, khmshdon, khhdon, shdon, detail, fetched_at) VALUES (?, ?, ?, ?, ?, ?, "
          "?, ?)");
      for (const auto& detail : details) {
        if (!_storable(detail)) continue;
        _bind_key(query, company, detail.key);
        query.bindValue(6, QByteArray(detail.json.data(), static_cast<qsizetype>(detail.json.size())));
        const auto fetched_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(detail.fetched_at.time_since_epoch())
                .count();
        query.bindValue(7,
                        QDateTime::fromMSecsSinceEpoch(fetched_ms, QTimeZone::utc()).toString(Qt::ISODate));
        _exec(query, "write a detail");
      }
    });
    return true;
  });
  return saved.value_or(false);
}

std::optional<int> InvoiceStore::count(const std::string& company,
                                       const std::vector<StoredInvoiceKey>& keys) {
  return _with_connection("read", [&](_Connection& connection) {
    int stored = 0;
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    query.prepare(QString("SELECT 1 FROM invoice_details WHERE %1").arg(_KEY_CONDITION));
    for (const auto& key : keys) {
      _bind_key(query, company, key);
      _exec(query, "count details");
      if (query.next()) ++stored;
      query.finish();
    }
    return stored;
  });
}

std::optional<int> InvoiceStore::clear(const std::string& company) {
  ++_clears;
  return _with_connection("clear", [&](_Connection& connection) {
    int removed = 0;
    connection.write([&](QSqlDatabase& db) {
      QSqlQuery query(db);
      query.prepare("DELETE FROM invoice_details WHERE company = ?");
      query.bindValue(0, QString::fromStdString(company));
      _exec(query, "clear details");
      removed = query.numRowsAffected();
    });
    // A copy set aside as damaged still holds every company's details: it goes too.
    for (const QString& copy : _damaged_copies(_path)) {
      if (!QFile::remove(copy)) throw _StoreFailure("cannot remove the damaged copy " + copy, false);
    }
    return removed;
  });
}

}  // namespace pharnel
