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
  // A truth value, not a number: the office store's column is a boolean.
  query.bindValue(":" + prefix + "is_mtt", key.is_mtt);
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
    : InvoiceStore(std::make_shared<LocalStoreBackend>(path, "Invoice store")) {}

InvoiceStore::InvoiceStore(std::shared_ptr<StoreBackend> backend) : _backend(std::move(backend)) {
  if (const auto* local = dynamic_cast<const LocalStoreBackend*>(_backend.get())) _path = local->path();
}

QString InvoiceStore::default_path() {
  return local_store_path();
}

std::optional<std::vector<std::optional<std::string>>> InvoiceStore::load(
    const std::string& company, const std::vector<InvoiceKey>& keys) {
  return _load(company, keys, nullptr);
}

std::optional<std::vector<std::optional<std::string>>> InvoiceStore::_load(
    const std::string& company, const std::vector<InvoiceKey>& keys,
    std::optional<long long>* shared_clears) {
  return _backend->with_session("read", [&](StoreSession& session) {
    std::vector<std::optional<std::string>> found(keys.size());
    session.read([&](QSqlDatabase& db) {
      if (shared_clears) *shared_clears = read_clears(session, company, false);
      // Many keys per statement, each with its position: one statement per key would cost
      // more than the reading itself.
      QSqlQuery query(db);
      query.setForwardOnly(true);
      int prepared_for = -1;
      for (std::size_t from = 0; from < keys.size(); from += _KEYS_PER_READ) {
        const int chunk = static_cast<int>(std::min(_KEYS_PER_READ, keys.size() - from));
        if (chunk != prepared_for) {
          QStringList rows;
          for (int k = 0; k < chunk; ++k) {
            rows
                << QString(
                       "(CAST(:k%1position AS INTEGER), CAST(:k%1is_mtt AS BOOLEAN), :k%1nbmst, :k%1khmshdon,"
                       " :k%1khhdon, :k%1shdon)")
                       .arg(k);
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
    });
    return found;
  });
}

std::optional<NewInvoiceList> InvoiceStore::load_records(const std::string& company,
                                                         const std::vector<InvoiceKey>& keys,
                                                         std::optional<long long>* shared_clears) {
  auto texts = _load(company, keys, shared_clears);
  if (!texts) return std::nullopt;
  NewInvoiceList records(keys.size());
  int unreadable = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!(*texts)[i]) continue;
    try {
      // The same bound as for an answer: a copied, restored or damaged file may hold anything.
      auto record =
          std::make_shared<Invoice>(Invoice::from_json(parse_bounded_json(*(*texts)[i], MAX_JSON_DEPTH)));
      record->is_mtt = keys[i].is_mtt;
      records[i] = std::move(record);
    } catch (const std::exception&) {
      ++unreadable;
    }
  }
  if (unreadable > 0) log().warning("%d stored details no longer read; they are fetched again.", unreadable);
  return records;
}

bool InvoiceStore::save(const std::string& company, const std::vector<StoredDetail>& details,
                        std::optional<std::uint64_t> clears_seen,
                        std::optional<long long> shared_clears_seen) {
  // In key order: two PCs writing overlapping batches of the office store then lock the same
  // rows in the same order and never wait for each other in a circle.
  std::vector<const StoredDetail*> in_order;
  for (const auto& detail : details) {
    if (_storable(detail)) in_order.push_back(&detail);
  }
  std::sort(in_order.begin(), in_order.end(), [](const StoredDetail* a, const StoredDetail* b) {
    return std::tie(a->key.is_mtt, a->key.nbmst, a->key.khmshdon, a->key.khhdon, a->key.shdon) <
           std::tie(b->key.is_mtt, b->key.nbmst, b->key.khmshdon, b->key.khhdon, b->key.shdon);
  });
  const auto saved = _backend->with_session("write", [&](StoreSession& session) {
    bool cleared = false;
    session.write([&](QSqlDatabase& db) {
      // Checked inside the write, which a clear of this program or of another one waits for
      // (or the write for it), so no write of an older batch follows a clear.
      const long long clears_now = read_clears(session, company, true);
      if ((clears_seen && *clears_seen != _clears.load()) ||
          (shared_clears_seen && *shared_clears_seen != clears_now)) {
        cleared = true;
        return;
      }
      QSqlQuery query(db);
      // A detail another PC stored meanwhile is replaced by the same, newer answer: stored once.
      query.prepare(
          "INSERT INTO invoice_details"
          " (company, is_mtt, nbmst, khmshdon, khhdon, shdon, detail, fetched_at)"
          " VALUES (:company, :is_mtt, :nbmst, :khmshdon, :khhdon, :shdon, :detail, :fetched_at)"
          " ON CONFLICT (company, is_mtt, nbmst, khmshdon, khhdon, shdon)"
          " DO UPDATE SET detail = excluded.detail, fetched_at = excluded.fetched_at");
      for (const StoredDetail* detail : in_order) {
        _bind_key(query, company, detail->key);
        query.bindValue(":detail",
                        QByteArray(detail->json.data(), static_cast<qsizetype>(detail->json.size())));
        const auto fetched_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(detail->fetched_at.time_since_epoch())
                .count();
        query.bindValue(":fetched_at",
                        QDateTime::fromMSecsSinceEpoch(fetched_ms, QTimeZone::utc()).toString(Qt::ISODate));
        exec_statement(query, "write a detail");
      }
    });
    if (cleared) {
      log().info("The invoice store was cleared after this batch began; %d details not stored.",
                 static_cast<int>(details.size()));
    }
    return !cleared;
  });
  return saved.value_or(false);
}

std::optional<int> InvoiceStore::count(const std::string& company, const std::vector<InvoiceKey>& keys) {
  return _backend->with_session("read", [&](StoreSession& session) {
    int stored = 0;
    QSqlQuery query(session.database());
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
  return _backend->with_session("clear", [&](StoreSession& session) {
    int removed = 0;
    session.write([&](QSqlDatabase& db) {
      // Counted first: a batch writing now holds the count, and the clear waits for it.
      count_clear(session, company);
      QSqlQuery query(db);
      query.prepare("DELETE FROM invoice_details WHERE company = :company");
      query.bindValue(":company", QString::fromStdString(company));
      exec_statement(query, "clear details");
      removed = query.numRowsAffected();
    });
    // A copy set aside as damaged still holds every company's details: it goes too.
    _backend->after_clear();
    return removed;
  });
}

}  // namespace pharnel
