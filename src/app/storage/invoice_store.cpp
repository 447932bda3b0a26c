#include "app/storage/invoice_store.h"

#include <QDateTime>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <algorithm>

#include "app/infrastructure/logger.h"
#include "app/utils/bounded_json.h"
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

const char* const _KEY_CONDITION =
    "company = :company AND is_mtt = :is_mtt AND nbmst = :nbmst AND khmshdon = :khmshdon AND khhdon = :khhdon"
    " AND shdon = :shdon";

// The key's fields bound to the placeholders named `:<prefix>is_mtt` ... `:<prefix>shdon`.
void _bind_key_fields(QSqlQuery& query, const QString& prefix, const InvoiceKey& key) {
  query.bindValue(":" + prefix + "is_mtt", key.is_mtt ? 1 : 0);
  query.bindValue(":" + prefix + "nbmst", QString::fromStdString(key.nbmst));
  query.bindValue(":" + prefix + "khmshdon", QString::fromStdString(key.khmshdon));
  query.bindValue(":" + prefix + "khhdon", QString::fromStdString(key.khhdon));
  query.bindValue(":" + prefix + "shdon", QString::fromStdString(key.shdon));
}

void _bind_key(QSqlQuery& query, const std::string& company, const InvoiceKey& key) {
  query.bindValue(":company", QString::fromStdString(company));
  _bind_key_fields(query, "", key);
}

bool _storable(const StoredDetail& detail) {
  const auto& key = detail.key;
  for (const auto* field : {&key.nbmst, &key.khmshdon, &key.khhdon, &key.shdon}) {
    if (field->size() > _MAX_KEY_BYTES) return false;
  }
  return static_cast<long long>(detail.json.size()) <= INVOICE_STORE_MAX_DETAIL_BYTES;
}

}  // namespace

InvoiceStore::InvoiceStore(std::optional<QString> path)
    : _file(path ? *path : default_path(), "Invoice store", log()) {}

QString InvoiceStore::default_path() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(base).filePath(QString::fromStdString(INVOICE_STORE_DIR_NAME + "/" + INVOICE_STORE_FILE_NAME));
}

std::optional<std::vector<std::optional<std::string>>> InvoiceStore::load(
    const std::string& company, const std::vector<InvoiceKey>& keys) {
  return _file.with_connection("read", [&](StoreConnection& connection) {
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
        for (int k = 0; k < chunk; ++k) {
          rows
              << QString("(:k%1position, :k%1is_mtt, :k%1nbmst, :k%1khmshdon, :k%1khhdon, :k%1shdon)").arg(k);
        }
        query.prepare(
            "WITH asked (position, is_mtt, nbmst, khmshdon, khhdon, shdon) AS (VALUES " + rows.join(", ") +
            ") SELECT asked.position, stored.detail FROM asked JOIN invoice_details AS stored"
            " ON stored.company = :company AND stored.is_mtt = asked.is_mtt AND stored.nbmst = asked.nbmst"
            " AND stored.khmshdon = asked.khmshdon AND stored.khhdon = asked.khhdon AND "
            "stored.shdon = asked.shdon"
            " WHERE length(stored.detail) <= :max_bytes");
        prepared_for = chunk;
      }
      for (int k = 0; k < chunk; ++k) {
        const std::size_t position = from + static_cast<std::size_t>(k);
        const QString prefix = QString("k%1").arg(k);
        query.bindValue(":" + prefix + "position", static_cast<qlonglong>(position));
        _bind_key_fields(query, prefix, keys[position]);
      }
      query.bindValue(":company", QString::fromStdString(company));
      query.bindValue(":max_bytes", INVOICE_STORE_MAX_DETAIL_BYTES);
      exec_statement(query, "read details");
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
                                                      const std::vector<InvoiceKey>& keys) {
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
  const auto saved = _file.with_connection("write", [&](StoreConnection& connection) {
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
          " (company, is_mtt, nbmst, khmshdon, khhdon, shdon, detail, fetched_at)"
          " VALUES (:company, :is_mtt, :nbmst, :khmshdon, :khhdon, :shdon, :detail, :fetched_at)");
      for (const auto& detail : details) {
        if (!_storable(detail)) continue;
        _bind_key(query, company, detail.key);
        query.bindValue(":detail",
                        QByteArray(detail.json.data(), static_cast<qsizetype>(detail.json.size())));
        const auto fetched_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(detail.fetched_at.time_since_epoch())
                .count();
        query.bindValue(":fetched_at",
                        QDateTime::fromMSecsSinceEpoch(fetched_ms, QTimeZone::utc()).toString(Qt::ISODate));
        exec_statement(query, "write a detail");
      }
    });
    return true;
  });
  return saved.value_or(false);
}

std::optional<int> InvoiceStore::count(const std::string& company, const std::vector<InvoiceKey>& keys) {
  return _file.with_connection("read", [&](StoreConnection& connection) {
    int stored = 0;
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    query.prepare(QString("SELECT 1 FROM invoice_details WHERE %1").arg(_KEY_CONDITION));
    for (const auto& key : keys) {
      _bind_key(query, company, key);
      exec_statement(query, "count details");
      if (query.next()) ++stored;
      query.finish();
    }
    return stored;
  });
}

std::optional<int> InvoiceStore::clear(const std::string& company) {
  ++_clears;
  return _file.with_connection("clear", [&](StoreConnection& connection) {
    int removed = 0;
    connection.write([&](QSqlDatabase& db) {
      QSqlQuery query(db);
      query.prepare("DELETE FROM invoice_details WHERE company = :company");
      query.bindValue(":company", QString::fromStdString(company));
      exec_statement(query, "clear details");
      removed = query.numRowsAffected();
    });
    // A copy set aside as damaged still holds every company's details: it goes too.
    _file.remove_damaged_copies();
    return removed;
  });
}

}  // namespace pharnel
