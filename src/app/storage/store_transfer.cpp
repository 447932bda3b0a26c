/*
 * Copies the local store's rows into the office store, company by company: details, then check
 * outcomes, then remembered searches with their records. Each part is read in a local session that
 * ends before the office session writing it begins. A failed local read marks the whole run as
 * failed, while an office session that gives nothing drops only the company at hand. The inserts
 * pass over or merge rows the office already has, so a later transfer can go over the same data
 * again. Counts and flags gather in one StoreTransfer, from which the user's message is made.
 */
#include "app/storage/store_transfer.h"

#include <QSqlRecord>
#include <QVariant>
#include <map>

#include "app/infrastructure/logger.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.storage.store_transfer");
  return channel;
}

// Rows read and written per part: each part is one short transaction on the office store.
const int _ROWS_PER_PART = 500;

using Row = std::vector<QVariant>;

// Rows of a local statement, with its bound values.
std::vector<Row> _rows(StoreSession& session, const QString& statement,
                       const std::map<QString, QVariant>& values) {
  QSqlQuery query(session.database());
  query.setForwardOnly(true);
  query.prepare(statement);
  for (const auto& [name, value] : values) query.bindValue(name, value);
  exec_statement(query, "read for the transfer");
  std::vector<Row> rows;
  while (query.next()) {
    Row row;
    // Values are copied out, so the rows can be used after the session that read them has ended.
    for (int i = 0; i < query.record().count(); ++i) row.push_back(query.value(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The local file keeps truth values as numbers; the office store's columns are booleans.
void _as_truth(std::vector<Row>& rows, std::initializer_list<std::size_t> columns) {
  for (Row& row : rows) {
    for (const std::size_t column : columns) {
      // Null stays null, since a check outcome may have no answer for risky; otherwise 0 becomes
      // false and any other number true.
      if (!row[column].isNull()) row[column] = QVariant(row[column].toLongLong() != 0);
    }
  }
}

// Runs each row through a prepared office statement, its first `width` values bound by position.
void _write(StoreSession& session, const QString& statement, const std::vector<Row>& rows,
            std::size_t width) {
  // Prepared once and run for each row. Values past `width` serve the reader alone, such as the
  // rowid that follows the 8 written columns of a detail. A row that fails throws, and the
  // caller's transaction undoes the whole part.
  QSqlQuery query(session.database());
  query.prepare(statement);
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < width; ++i) query.bindValue(static_cast<int>(i), row[i]);
    exec_statement(query, "write for the transfer");
  }
}

// One run of the transfer. It keeps references to all it is given, so those must outlive it. In
// the bool methods that copy, false means the office did not take the rows; true means go on, or
// that the outcome's flags already say why to stop.
class _Copy {
 public:
  _Copy(StoreBackend& local, StoreBackend& office,
        const std::function<void(long long, long long)>& on_progress, const std::atomic<bool>& cancel,
        StoreTransfer& outcome)
      : _local(local), _office(office), _on_progress(on_progress), _cancel(cancel), _outcome(outcome) {}

  void run() {
    const auto companies = _local.with_session("read for the transfer", [&](StoreSession& session) {
      std::vector<std::string> found;
      for (const Row& row :
           _rows(session,
                 "SELECT company FROM invoice_details UNION SELECT company FROM remembered_scopes"
                 " UNION SELECT company FROM taxpayer_checks ORDER BY 1",
                 {})) {
        found.push_back(row[0].toString().toStdString());
      }
      // Set back here because the local store may run this work a second time, after moving a
      // damaged file aside.
      _total = 0;
      for (const char* table : {"invoice_details", "remembered_invoices", "taxpayer_checks"}) {
        const auto counted = _rows(session, QString("SELECT count(*) FROM %1").arg(table), {});
        // Searches are left out, as _advance is not called for them. 1200 details, 300 invoices
        // and 10 checks make a total of 1510; the rows of a company dropped midway stay uncounted,
        // so progress may end below the total.
        _total += counted.empty() ? 0 : counted[0][0].toLongLong();
      }
      return found;
    });
    if (!companies) {
      _outcome.failed = true;
      return;
    }
    for (const std::string& company : *companies) {
      if (_stopped()) return;
      if (!_company(company)) {
        _outcome.refused.push_back(company);
        log().warning("The office store did not take company %s's rows; left out of the transfer.", company);
      }
    }
  }

 private:
  // Notes a cancel in the outcome, so it holds from then on. It is asked between parts, so a part
  // already begun is finished.
  bool _stopped() {
    if (_cancel.load()) _outcome.cancelled = true;
    return _outcome.cancelled || _outcome.failed;
  }
  void _advance(std::size_t rows) {
    // Counts rows passed over, whether the office inserted them or had them already.
    _done += static_cast<long long>(rows);
    if (_on_progress) _on_progress(_done, _total);
  }

  // Reads one part locally and writes it to the office store; false when the office refused.
  // The first `width` values of each row are written; `truth` columns are booleans.
  bool _part(const QString& read, const std::map<QString, QVariant>& values, const QString& write,
             std::size_t width, std::initializer_list<std::size_t> truth, int* counter,
             std::vector<Row>* kept) {
    auto rows = _local.with_session("read for the transfer", [&](StoreSession& session) {
      auto found = _rows(session, read, values);
      _as_truth(found, truth);
      return found;
    });
    // Not false, which would list the company as refused by the office when it was the local store
    // that failed.
    if (!rows) {
      _outcome.failed = true;
      return true;
    }
    if (!rows->empty()) {
      const auto written = _office.with_session("take the transfer into", [&](StoreSession& session) {
        session.write([&](QSqlDatabase&) { _write(session, write, *rows, width); });
        return true;
      });
      if (!written) return false;
      *counter += static_cast<int>(rows->size());
    }
    // Handed over even when empty: that is how the details loop learns that it has reached the
    // end.
    if (kept) *kept = std::move(*rows);
    return true;
  }

  bool _company(const std::string& company) {
    const QVariant name = QString::fromStdString(company);
    // Details, a part at a time in the file's own order.
    for (qlonglong after = -1;;) {
      // Goes on from the last rowid seen instead of an offset. With 1200 rows the parts hold 500,
      // 500 and 200, and a fourth, empty read ends the loop.
      if (_stopped()) return true;
      std::vector<Row> rows;
      if (!_part("SELECT company, is_mtt, nbmst, khmshdon, khhdon, shdon, detail, fetched_at, rowid"
                 " FROM invoice_details WHERE company = :company AND rowid > :after ORDER BY rowid LIMIT " +
                     QString::number(_ROWS_PER_PART),
                 {{":company", name}, {":after", after}},
                 "INSERT INTO invoice_details (company, is_mtt, nbmst, khmshdon, khhdon, shdon, detail, "
                 "fetched_at)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, CAST(? AS timestamptz)) ON CONFLICT DO NOTHING",
                 8, {1}, &_outcome.details, &rows)) {
        return false;
      }
      if (rows.empty()) break;
      // The rowid is the last value read of the last row. Without this step the same part would be
      // read for ever.
      after = rows.back().back().toLongLong();
      _advance(rows.size());
    }
    // Check outcomes: the newer one stays.
    {
      // Read and written as one part, without a limit. An office outcome from 10:00 stays against
      // a local one from 09:00, and so does one of the very same moment.
      std::vector<Row> rows;
      if (!_part(
              "SELECT company, tax_code, status, risky, checked_at, checked_by"
              " FROM taxpayer_checks WHERE company = :company",
              {{":company", name}},
              "INSERT INTO taxpayer_checks (company, tax_code, status, risky, checked_at, checked_by)"
              " VALUES (?, ?, ?, ?, CAST(? AS timestamptz), ?) ON CONFLICT (company, tax_code) DO UPDATE SET"
              " status = excluded.status, risky = excluded.risky, checked_at = excluded.checked_at,"
              " checked_by = excluded.checked_by WHERE taxpayer_checks.checked_at < excluded.checked_at",
              6, {3}, &_outcome.checks, &rows)) {
        return false;
      }
      _advance(rows.size());
    }
    return _remembered(company);
  }

  // The remembered searches: each scope, its wholly written searches (matched to the office's
  // own by scope, moment, maker and days) and its records, pointed at the searches' new numbers.
  bool _remembered(const std::string& company) {
    const QVariant name = QString::fromStdString(company);
    auto scopes = _local.with_session("read for the transfer", [&](StoreSession& session) {
      auto found = _rows(
          session, "SELECT id, invoice_type, is_mtt, status FROM remembered_scopes WHERE company = :company",
          {{":company", name}});
      _as_truth(found, {2});
      return found;
    });
    if (!scopes) {
      _outcome.failed = true;
      return true;
    }
    for (const Row& scope : *scopes) {
      if (_stopped()) return true;
      // Searches not wholly written are left out here, so their numbers never reach search_ids and
      // _records skips the records that point at them.
      auto searches = _local.with_session("read for the transfer", [&](StoreSession& session) {
        return _rows(session,
                     "SELECT id, searched_at, searched_by, first_day, last_day FROM remembered_searches"
                     " WHERE scope = :scope AND complete <> 0",
                     {{":scope", scope[0]}});
      });
      if (!searches) {
        _outcome.failed = true;
        return true;
      }
      qlonglong office_scope = 0;
      // From local search number to office number, e.g. 7 to 41, since each database numbers its
      // own rows. Filled inside the write and used once that has been committed.
      std::map<qlonglong, qlonglong> search_ids;
      const auto mapped = _office.with_session("take the transfer into", [&](StoreSession& session) {
        session.write([&](QSqlDatabase& db) {
          QSqlQuery query(db);
          query.prepare(
              "INSERT INTO remembered_scopes (company, invoice_type, is_mtt, status) VALUES (?, ?, ?, ?)"
              " ON CONFLICT DO NOTHING");
          // Position 0 takes the company in place of the scope's local id; the type, is_mtt and
          // status already stand at 1 to 3.
          for (int i = 0; i < 4; ++i) query.bindValue(i, i == 0 ? name : scope[static_cast<std::size_t>(i)]);
          exec_statement(query, "write for the transfer");
          // The id is asked for separately, because an insert that met an existing scope gives no
          // row back.
          query.prepare(
              "SELECT id FROM remembered_scopes WHERE company = ? AND invoice_type = ? AND is_mtt = ? AND "
              "status = ?");
          for (int i = 0; i < 4; ++i) query.bindValue(i, i == 0 ? name : scope[static_cast<std::size_t>(i)]);
          exec_statement(query, "write for the transfer");
          // Throwing undoes the scope and the searches of this write together, and the company
          // counts as refused.
          if (!query.next()) throw StoreFailure("a scope just added is missing", false);
          office_scope = query.value(0).toLongLong();
          for (const Row& search : *searches) {
            // Looked up first, so that a repeated transfer finds the search again instead of
            // adding it twice.
            query.prepare(
                "SELECT id FROM remembered_searches WHERE scope = ? AND searched_at = ? AND searched_by = ?"
                " AND first_day = ? AND last_day = ?");
            query.bindValue(0, office_scope);
            for (int i = 1; i < 5; ++i) query.bindValue(i, search[static_cast<std::size_t>(i)]);
            exec_statement(query, "write for the transfer");
            if (!query.next()) {
              query.prepare(
                  "INSERT INTO remembered_searches (company, scope, searched_at, searched_by, first_day, "
                  "last_day,"
                  " complete) VALUES (?, ?, ?, ?, ?, ?, TRUE) RETURNING id");
              query.bindValue(0, name);
              query.bindValue(1, office_scope);
              // One place further than in the lookup, as company and scope now come first.
              for (int i = 1; i < 5; ++i) query.bindValue(i + 1, search[static_cast<std::size_t>(i)]);
              exec_statement(query, "write for the transfer");
              if (!query.next()) throw StoreFailure("a search just added has no number", false);
              ++_outcome.searches;
            }
            // Either way the query stands on a row whose first value is the office's number: the
            // one found or the one just returned.
            search_ids[search[0].toLongLong()] = query.value(0).toLongLong();
          }
        });
        return true;
      });
      if (!mapped) return false;
      if (!_records(scope[0].toLongLong(), office_scope, search_ids, name)) return false;
    }
    return true;
  }

  bool _records(qlonglong scope, qlonglong office_scope, const std::map<qlonglong, qlonglong>& search_ids,
                const QVariant& company) {
    // Empty, not null: nothing compares greater than null.
    for (QString after = QStringLiteral("");;) {
      if (_stopped()) return true;
      // The left join keeps an invoice whose JSON is missing; its record value is then null and
      // only the small part is written.
      auto rows = _local.with_session("read for the transfer", [&](StoreSession& session) {
        return _rows(
            session,
            "SELECT i.identity, i.day, i.content_hash, i.first_seen, i.last_seen, i.last_search, r.record"
            " FROM remembered_invoices AS i LEFT JOIN remembered_records AS r"
            " ON r.scope = i.scope AND r.identity = i.identity"
            " WHERE i.scope = :scope AND i.identity > :after ORDER BY i.identity LIMIT " +
                QString::number(_ROWS_PER_PART),
            {{":scope", scope}, {":after", after}});
      });
      if (!rows) {
        _outcome.failed = true;
        return true;
      }
      if (rows->empty()) return true;
      // Taken from the last row read, not the last one written, so a part whose rows are all
      // skipped still moves the loop on.
      after = rows->back()[0].toString();
      const auto written = _office.with_session("take the transfer into", [&](StoreSession& session) {
        session.write([&](QSqlDatabase& db) {
          // Both statements run in one transaction, so an invoice and its JSON arrive together or
          // not at all.
          QSqlQuery invoice(db), record(db);
          invoice.prepare(
              "INSERT INTO remembered_invoices (company, scope, identity, day, content_hash, first_seen, "
              "last_seen,"
              " last_search) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
          record.prepare(
              "INSERT INTO remembered_records (company, scope, identity, record) VALUES (?, ?, ?, ?)"
              " ON CONFLICT DO NOTHING");
          for (const Row& row : *rows) {
            // A record last returned by a search cut short has nothing sound to point at.
            const auto search = search_ids.find(row[5].toLongLong());
            if (search == search_ids.end()) continue;
            invoice.bindValue(0, company);
            invoice.bindValue(1, office_scope);
            // Identity to last_seen go to positions 2 to 6 unchanged. The sixth value, the local
            // search number, means nothing in the office store, so the translated one is bound at
            // 7.
            for (int i = 0; i < 5; ++i) invoice.bindValue(i + 2, row[static_cast<std::size_t>(i)]);
            invoice.bindValue(7, search->second);
            exec_statement(invoice, "write for the transfer");
            if (!row[6].isNull()) {
              record.bindValue(0, company);
              record.bindValue(1, office_scope);
              record.bindValue(2, row[0]);
              record.bindValue(3, row[6]);
              exec_statement(record, "write for the transfer");
            }
            ++_outcome.records;
          }
        });
        return true;
      });
      if (!written) return false;
      // Skipped rows count too, because the total counted them.
      _advance(rows->size());
    }
  }

  StoreBackend& _local;
  StoreBackend& _office;
  const std::function<void(long long, long long)>& _on_progress;
  const std::atomic<bool>& _cancel;
  StoreTransfer& _outcome;
  long long _done = 0;
  long long _total = 0;
};

}  // namespace

std::string StoreTransfer::text() const {
  // A failure outranks a cancel when both are set. The counts follow in every case, since parts
  // already committed stay in the office store.
  std::string text = failed ? "Chuyển dữ liệu bị gián đoạn vì không đọc hoặc ghi được kho dữ liệu. "
                     : cancelled ? "Đã dừng chuyển dữ liệu; lần chuyển sau sẽ tiếp tục phần còn lại. "
                                 : "Đã chuyển xong dữ liệu lên kho dùng chung. ";
  text += std::to_string(details) + " chi tiết hóa đơn, " + std::to_string(searches) + " lần tra cứu, " +
          std::to_string(records) + " kết quả đã ghi nhớ, " + std::to_string(checks) +
          " kết quả kiểm tra MST.";
  if (!refused.empty()) {
    text += " Kho dùng chung không nhận dữ liệu của " + std::to_string(refused.size()) +
            " công ty bạn chưa được cấp quyền:";
    for (const auto& company : refused) text += " " + company;
    text += ".";
  }
  return text;
}

StoreTransfer copy_to_office_store(StoreBackend& local, StoreBackend& office,
                                   const std::function<void(long long, long long)>& on_progress,
                                   const std::atomic<bool>& cancel) {
  StoreTransfer outcome;
  // Runs on the calling thread and returns when all is done or stopped; on_progress is called on
  // that thread too, between sessions. Another thread may set `cancel`.
  _Copy(local, office, on_progress, cancel, outcome).run();
  return outcome;
}

}  // namespace pharnel
