#include "app/storage/result_memory.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/storage/record_codec.h"
#include "app/utils/bounded_json.h"
#include "config.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.storage.result_memory");
  return channel;
}

// Key fields longer than any the portal uses are not remembered: they could only bloat the file.
const std::size_t _MAX_KEY_BYTES = 256;

// A range longer than this many days is not kept track of: the date fields allow ranges of
// centuries, which no one searches on purpose.
const int _MAX_DAYS = 3660;

// Records written per transaction. Every commit writes out each page of the day index that
// its new records touched, and a part's records spread over every day of the range: with 500
// a part, remembering a first search of 100,000 records wrote 700 MB for an 86 MB store, with
// 2,000 330 MB. A part of 2,000 still keeps the detail store and other copies of the program
// waiting about a tenth of a second at most while a large search is remembered.
const std::size_t _RECORDS_PER_WRITE = 2000;

const char _SEPARATOR = '\x1f';

// Rows of one multi-row statement: a round trip for many rows, well within both databases'
// limits on bound values.
const std::size_t _ROWS_PER_STATEMENT = 100;

std::optional<std::string> _identity(const InvoiceKey& key) {
  for (const auto* field : {&key.nbmst, &key.khmshdon, &key.khhdon, &key.shdon}) {
    if (field->size() > _MAX_KEY_BYTES || field->find(_SEPARATOR) != std::string::npos) return std::nullopt;
  }
  return key.nbmst + _SEPARATOR + key.khmshdon + _SEPARATOR + key.khhdon + _SEPARATOR + key.shdon;
}

InvoiceKey _key_of(bool is_mtt, const std::string& identity) {
  InvoiceKey key{is_mtt, {}, {}, {}, {}};
  std::string* fields[] = {&key.nbmst, &key.khmshdon, &key.khhdon, &key.shdon};
  std::size_t from = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t end = i == 3 ? identity.size() : identity.find(_SEPARATOR, from);
    if (end == std::string::npos) break;
    *fields[i] = identity.substr(from, end - from);
    from = end + 1;
  }
  return key;
}

std::string _text(const QVariant& value) {
  const QByteArray bytes = value.toString().toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

long long _scope(QSqlDatabase& db, const std::string& company, InvoiceType type, bool is_mtt,
                 const std::string& status) {
  const auto bind = [&](QSqlQuery& query) {
    query.bindValue(":company", QString::fromStdString(company));
    query.bindValue(":invoice_type", QString::fromStdString(to_string(type)));
    query.bindValue(":is_mtt", is_mtt);
    query.bindValue(":status", QString::fromStdString(status));
  };
  QSqlQuery query(db);
  query.prepare(
      "INSERT INTO remembered_scopes (company, invoice_type, is_mtt, status)"
      " VALUES (:company, :invoice_type, :is_mtt, :status) ON CONFLICT DO NOTHING");
  bind(query);
  exec_statement(query, "add a scope");
  query.prepare(
      "SELECT id FROM remembered_scopes"
      " WHERE company = :company AND invoice_type = :invoice_type AND is_mtt = :is_mtt AND status = :status");
  bind(query);
  exec_statement(query, "find a scope");
  if (!query.next()) throw StoreFailure("a scope just added is missing", false);
  return query.value(0).toLongLong();
}

// Thrown by a part of a remembered search when a clear came in between.
struct _Cleared {};

// The earlier, wholly written searches of one scope that overlap the range, newest first,
// and which of them last covered each day; and the searches still being written (or cut
// short), whose records cannot be compared.
class _Coverage {
 public:
  _Coverage(QSqlDatabase& db, long long scope, int first_day, int last_day) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        "SELECT id, searched_at, first_day, last_day, complete, searched_by FROM remembered_searches"
        " WHERE scope = :scope AND first_day <= :last_day AND last_day >= :first_day ORDER BY id DESC");
    query.bindValue(":scope", scope);
    query.bindValue(":last_day", last_day);
    query.bindValue(":first_day", first_day);
    exec_statement(query, "read earlier searches");
    while (query.next()) {
      const long long id = query.value(0).toLongLong();
      if (!query.value(4).toBool()) {
        _unfinished.insert(id);
        continue;
      }
      _searches.push_back({id, query.value(1).toLongLong(), query.value(2).toInt(), query.value(3).toInt(),
                           _text(query.value(5))});
    }
  }

  // The id of the last search that covered the day, if any.
  std::optional<long long> last_search(int day) {
    const auto cached = _by_day.find(day);
    if (cached != _by_day.end()) return cached->second;
    std::optional<long long> found;
    for (const auto& search : _searches) {
      if (search.first_day <= day && day <= search.last_day) {
        found = search.id;
        break;
      }
    }
    _by_day.emplace(day, found);
    return found;
  }
  long long searched_at(long long id) const {
    for (const auto& search : _searches) {
      if (search.id == id) return search.searched_at;
    }
    return 0;
  }
  std::string searched_by(long long id) const {
    for (const auto& search : _searches) {
      if (search.id == id) return search.searched_by;
    }
    return {};
  }
  bool unfinished(long long id) const { return _unfinished.count(id) > 0; }

 private:
  struct _Search {
    long long id, searched_at;
    int first_day, last_day;
    std::string searched_by;
  };
  std::vector<_Search> _searches;
  std::unordered_set<long long> _unfinished;
  std::unordered_map<int, std::optional<long long>> _by_day;
};

struct _Prior {
  std::optional<int> day;
  std::uint64_t content_hash = 0;
  long long last_search = 0;
  bool returned_now = false;
};

std::unordered_map<std::string, _Prior> _priors(QSqlDatabase& db, long long scope, int first_day,
                                                int last_day) {
  std::unordered_map<std::string, _Prior> priors;
  // The scope's rows in key order, the day tested on each ("+day" keeps SQLite off the day
  // index): the index would look each row up again at random, which costs more than reading
  // the days outside the range.
  QSqlQuery query(db);
  query.setForwardOnly(true);
  query.prepare(
      "SELECT identity, day, content_hash, last_search FROM remembered_invoices"
      " WHERE scope = :scope AND +day BETWEEN :first_day AND :last_day");
  query.bindValue(":scope", scope);
  query.bindValue(":first_day", first_day);
  query.bindValue(":last_day", last_day);
  exec_statement(query, "read remembered records");
  while (query.next()) {
    priors.emplace(_text(query.value(0)),
                   _Prior{query.value(1).toInt(), static_cast<std::uint64_t>(query.value(2).toLongLong()),
                          query.value(3).toLongLong()});
  }
  return priors;
}

// What the comparing step decided to write for one record.
struct _Write {
  QString identity;
  QVariant day;
  qlonglong hash = 0;
  bool in_range = false;   // remembered on a day of this range
  bool day_moved = false;  // ... on another day than now
  QByteArray packed;       // its JSON, when the store does not hold this content yet
};

// What one source's comparison leaves to write.
struct _SourcePlan {
  long long scope = 0;
  std::vector<_Write> writes;
  std::vector<QString> dropped;  // remembered records that no longer read
  long long search_id = 0;
};

// Reads the stored JSON and times of records, each checked with the bounded reader: a
// record that a copied or damaged file made too deep or malformed is dropped from the
// memory (with a warning), never handed on to be read unbounded.
class _StoredReader {
 public:
  _StoredReader(QSqlDatabase& db, long long scope, bool is_mtt) : _query(db), _scope(scope), _is_mtt(is_mtt) {
    _query.setForwardOnly(true);
    _query.prepare(
        "SELECT r.record, i.first_seen, i.last_seen FROM remembered_records AS r"
        " JOIN remembered_invoices AS i ON i.scope = r.scope AND i.identity = r.identity"
        " WHERE r.scope = :scope AND r.identity = :identity");
  }

  std::optional<RememberedRecord> read(const std::string& identity, std::vector<QString>& dropped) {
    _query.bindValue(":scope", _scope);
    _query.bindValue(":identity", QString::fromStdString(identity));
    exec_statement(_query, "read a remembered record");
    std::optional<RememberedRecord> record;
    if (_query.next()) {
      if (auto json = unpack_record(_query.value(0).toByteArray())) {
        record = RememberedRecord{_key_of(_is_mtt, identity), std::move(*json), _query.value(1).toLongLong(),
                                  _query.value(2).toLongLong()};
      }
    }
    _query.finish();
    if (record && !_reads(record->json)) {
      log().warning("A remembered record no longer reads; it is dropped from the memory.");
      dropped.push_back(QString::fromStdString(identity));
      record.reset();
    }
    return record;
  }

 private:
  static bool _reads(const std::string& json) {
    try {
      parse_bounded_json(json, MAX_JSON_DEPTH);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  QSqlQuery _query;
  long long _scope;
  bool _is_mtt;
};

void _add_coverage(_Coverage& coverage, int first_day, int last_day, RecordedSearch& outcome) {
  int uncovered = 0;
  std::set<long long> compared_with;
  for (int day = first_day; day <= last_day; ++day) {
    if (const auto last = coverage.last_search(day)) {
      compared_with.insert(*last);
    } else {
      ++uncovered;
    }
  }
  outcome.uncovered_days = std::max(outcome.uncovered_days, uncovered);
  for (const long long id : compared_with) {
    if (const long long at = coverage.searched_at(id)) {
      outcome.previous_searches_ms.push_back(at);
      outcome.previous_searched_by.push_back(coverage.searched_by(id));
    }
  }
}

// Compares the entries of one source with what the store holds, on one snapshot; writes
// nothing.
_SourcePlan _compare_source(QSqlDatabase& db, long long scope, bool is_mtt, int first_day, int last_day,
                            const std::vector<RememberedEntry>& entries,
                            const std::function<std::string(std::size_t)>& json_of, RecordedSearch& outcome) {
  using Outcome = RecordedSearch::Outcome;
  _SourcePlan plan;
  plan.scope = scope;
  _Coverage coverage(db, scope, first_day, last_day);
  auto priors = _priors(db, scope, first_day, last_day);
  _StoredReader stored(db, scope, is_mtt);

  // In the order of the tables' keys, so that each page is read and written once, not at
  // random over the whole file.
  std::vector<std::pair<std::string, std::size_t>> in_key_order;
  in_key_order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key.is_mtt != is_mtt) continue;
    if (auto identity = _identity(entries[i].key)) in_key_order.emplace_back(std::move(*identity), i);
  }
  std::sort(in_key_order.begin(), in_key_order.end());
  plan.writes.reserve(in_key_order.size());
  for (const auto& [identity, i] : in_key_order) {
    const RememberedEntry& entry = entries[i];
    RecordedSearch::Entry& result = outcome.entries[i];
    const auto prior = priors.find(identity);
    const bool in_range = prior != priors.end();
    // Written by a search that another program is still writing, or that stopped half-way:
    // nothing sound to compare with.
    const bool unsettled = in_range && coverage.unfinished(prior->second.last_search);
    const bool returned_last_time = in_range && !unsettled && prior->second.day &&
                                    coverage.last_search(*prior->second.day) == prior->second.last_search;
    bool content_known = false;
    if (in_range) prior->second.returned_now = true;
    if (returned_last_time) {
      content_known = prior->second.content_hash == entry.content_hash;
      result.outcome = content_known ? Outcome::UNCHANGED : Outcome::CHANGED;
      if (!content_known) {
        if (auto record = stored.read(identity, plan.dropped)) result.previous = std::move(record->json);
      }
    } else if (entry.day && !unsettled) {
      if (coverage.last_search(*entry.day)) result.outcome = Outcome::NEW;
    }
    _Write write;
    if (!content_known) {
      const std::string json = json_of(i);
      if (static_cast<long long>(json.size()) > INVOICE_STORE_MAX_DETAIL_BYTES) {
        result = {};
        continue;
      }
      write.packed = pack_record(json);
    }
    write.identity = QString::fromStdString(identity);
    write.day = entry.day ? QVariant(*entry.day) : QVariant(QMetaType(QMetaType::Int));
    write.hash = static_cast<qlonglong>(entry.content_hash);
    write.in_range = in_range;
    write.day_moved = in_range && prior->second.day != entry.day;
    plan.writes.push_back(std::move(write));
  }

  for (const auto& [identity, prior] : priors) {
    if (prior.returned_now || !prior.day || coverage.unfinished(prior.last_search) ||
        coverage.last_search(*prior.day) != prior.last_search) {
      continue;
    }
    if (auto record = stored.read(identity, plan.dropped)) outcome.vanished.push_back(std::move(*record));
  }
  _add_coverage(coverage, first_day, last_day, outcome);
  return plan;
}

// The statements of the writing step, prepared once for all its parts.
class _Writer {
 public:
  _Writer(QSqlDatabase& db, const QString& company, long long scope, long long search_id, long long now_ms)
      : _seen(db),
        _moved(db),
        _drop(db),
        _unknown(db),
        _company(company),
        _scope(scope),
        _search_id(search_id),
        _now_ms(now_ms) {
    _seen.prepare(
        "UPDATE remembered_invoices SET content_hash = :hash, last_seen = :now, last_search = :search"
        " WHERE scope = :scope AND identity = :identity");
    _seen.bindValue(":now", now_ms);
    _seen.bindValue(":search", search_id);
    _seen.bindValue(":scope", scope);
    // The day is set apart, for the few records whose day moved: an update that names it
    // rewrites the day index too.
    _moved.prepare("UPDATE remembered_invoices SET day = :day WHERE scope = :scope AND identity = :identity");
    _moved.bindValue(":scope", scope);
    _drop.prepare("DELETE FROM remembered_records WHERE scope = :scope AND identity = :identity");
    _drop.bindValue(":scope", scope);
    _unknown.prepare(
        "UPDATE remembered_invoices SET content_hash = 0 WHERE scope = :scope AND identity = :identity");
    _unknown.bindValue(":scope", scope);
  }

  void _touch(const _Write& write) {
    _seen.bindValue(":hash", write.hash);
    _seen.bindValue(":identity", write.identity);
    exec_statement(_seen, "remember that a record was seen");
    if (!write.in_range || write.day_moved) {
      _moved.bindValue(":day", write.day);
      _moved.bindValue(":identity", write.identity);
      exec_statement(_moved, "remember the day of a record");
    }
  }

  // Runs `statement` with the rows' `row` texts joined into it, _ROWS_PER_STATEMENT rows at a
  // time; the identities it returns go to `returned`. Each row names its own variables, those
  // whose values all rows share too: for a name that comes back, Qt's SQLite driver pairs
  // values with variables by a search that grows with the square of the rows.
  template <typename Bind>
  void _many(QSqlDatabase& db, const std::vector<const _Write*>& rows, const char* statement, const char* row,
             Bind bind, std::unordered_set<QString>* returned = nullptr) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    std::size_t prepared_for = 0;
    for (std::size_t first = 0; first < rows.size(); first += _ROWS_PER_STATEMENT) {
      const std::size_t count = std::min(_ROWS_PER_STATEMENT, rows.size() - first);
      if (count != prepared_for) {
        QStringList texts;
        for (std::size_t n = 0; n < count; ++n) texts << QString(row).arg(n);
        query.prepare(QString(statement).arg(texts.join(", ")));
        prepared_for = count;
      }
      for (std::size_t n = 0; n < count; ++n) {
        const QString number = QString::number(n);
        query.bindValue(":c" + number, _company);
        query.bindValue(":s" + number, _scope);
        bind(query, number, *rows[first + n]);
      }
      exec_statement(query, "remember records");
      while (returned && query.next()) returned->insert(query.value(0).toString());
      query.finish();
    }
  }

  // The writes [from, end): contents and new records many rows per statement, since each
  // statement costs a round trip to the office store; the rest one by one.
  void write_part(QSqlDatabase& db, const std::vector<_Write>& writes, std::size_t from, std::size_t end) {
    std::vector<const _Write*> contents, added;
    for (std::size_t i = from; i < end; ++i) {
      if (!writes[i].packed.isEmpty()) contents.push_back(&writes[i]);
      if (!writes[i].in_range) added.push_back(&writes[i]);
    }
    _many(db, contents,
          "INSERT INTO remembered_records (company, scope, identity, record) VALUES %1"
          " ON CONFLICT (scope, identity) DO UPDATE SET record = excluded.record",
          "(:c%1, :s%1, :i%1, :r%1)", [](QSqlQuery& query, const QString& n, const _Write& write) {
            query.bindValue(":i" + n, write.identity);
            query.bindValue(":r" + n, write.packed);
          });
    std::unordered_set<QString> inserted;
    _many(
        db, added,
        "INSERT INTO remembered_invoices (company, scope, identity, day, content_hash, first_seen, last_seen,"
        " last_search) VALUES %1 ON CONFLICT DO NOTHING RETURNING identity",
        "(:c%1, :s%1, :i%1, :d%1, :h%1, :f%1, :l%1, :q%1)",
        [this](QSqlQuery& query, const QString& n, const _Write& write) {
          query.bindValue(":i" + n, write.identity);
          query.bindValue(":d" + n, write.day);
          query.bindValue(":h" + n, write.hash);
          query.bindValue(":f" + n, _now_ms);
          query.bindValue(":l" + n, _now_ms);
          query.bindValue(":q" + n, _search_id);
        },
        &inserted);
    for (std::size_t i = from; i < end; ++i) {
      const _Write& write = writes[i];
      // Remembered on a day outside this range when it was not added now.
      const bool existed = write.in_range || !inserted.count(write.identity);
      if (existed) _touch(write);
    }
  }

  // A record that no longer reads goes. Its small part stays with no content known, so that
  // the record is neither new nor gone the next time, only written again in full.
  void drop(const QString& identity) {
    _drop.bindValue(":identity", identity);
    exec_statement(_drop, "drop a record that no longer reads");
    _unknown.bindValue(":identity", identity);
    exec_statement(_unknown, "drop a record that no longer reads");
  }

 private:
  QSqlQuery _seen, _moved, _drop, _unknown;
  QString _company;
  qlonglong _scope, _search_id, _now_ms;
};

long long _start_search(StoreSession& session, const QString& company, long long scope, long long now_ms,
                        int first_day, int last_day) {
  QSqlQuery search(session.database());
  search.prepare(
      "INSERT INTO remembered_searches (company, scope, searched_at, searched_by, first_day, last_day, "
      "complete)"
      " VALUES (:company, :scope, :searched_at, :searched_by, :first_day, :last_day, FALSE) RETURNING id");
  search.bindValue(":company", company);
  search.bindValue(":searched_by", QString::fromStdString(session.user()));
  search.bindValue(":scope", scope);
  search.bindValue(":searched_at", now_ms);
  search.bindValue(":first_day", first_day);
  search.bindValue(":last_day", last_day);
  exec_statement(search, "remember a search");
  if (!search.next()) throw StoreFailure("a search just remembered has no number", false);
  return search.value(0).toLongLong();
}

// The searches compared against, oldest first, each once.
void _sort_previous(RecordedSearch& outcome) {
  std::vector<std::pair<long long, std::string>> previous;
  for (std::size_t i = 0; i < outcome.previous_searches_ms.size(); ++i)
    previous.emplace_back(outcome.previous_searches_ms[i], outcome.previous_searched_by[i]);
  std::sort(previous.begin(), previous.end());
  previous.erase(std::unique(previous.begin(), previous.end()), previous.end());
  outcome.previous_searches_ms.clear();
  outcome.previous_searched_by.clear();
  for (auto& [at, by] : previous) {
    outcome.previous_searches_ms.push_back(at);
    outcome.previous_searched_by.push_back(std::move(by));
  }
}

}  // namespace

ResultMemory::ResultMemory(std::optional<QString> path)
    : ResultMemory(std::make_shared<LocalStoreBackend>(path, "Remembered results")) {}

ResultMemory::ResultMemory(std::shared_ptr<StoreBackend> backend) : _backend(std::move(backend)) {
  if (const auto* local = dynamic_cast<const LocalStoreBackend*>(_backend.get())) _path = local->path();
}

std::optional<RecordedSearch> ResultMemory::record(const std::string& company, InvoiceType invoice_type,
                                                   const std::string& status, int first_day, int last_day,
                                                   long long now_ms,
                                                   const std::vector<RememberedEntry>& entries,
                                                   const std::function<std::string(std::size_t)>& json_of,
                                                   std::optional<std::uint64_t> clears_seen) {
  if (last_day < first_day || last_day - first_day >= _MAX_DAYS) {
    log().info("A search of %d days is not remembered.", last_day - first_day + 1);
    return std::nullopt;
  }
  const QString company_text = QString::fromStdString(company);
  auto recorded = _backend->with_session(
      "remember a search in", [&](StoreSession& connection) -> std::optional<RecordedSearch> {
        // Checked under the lock that forget() takes too, so no part of an older search follows
        // a clear of this program; the count in the file does the same for other programs.
        if (clears_seen && *clears_seen != _clears.load()) {
          log().info("The remembered results were cleared after this search began; it is not remembered.");
          return std::nullopt;
        }
        RecordedSearch outcome;
        outcome.entries.resize(entries.size());
        outcome.days = last_day - first_day + 1;
        std::vector<_SourcePlan> plans;
        long long clears = 0;
        connection.write([&](QSqlDatabase& db) {
          for (const bool is_mtt : {false, true}) {
            _SourcePlan plan;
            plan.scope = _scope(db, company, invoice_type, is_mtt, status);
            plans.push_back(std::move(plan));
          }
        });
        // Compared on one snapshot, with no lock held: writers go on meanwhile.
        connection.read([&](QSqlDatabase& db) {
          clears = read_clears(connection, company, false);
          for (std::size_t s = 0; s < plans.size(); ++s) {
            const long long scope = plans[s].scope;
            plans[s] = _compare_source(db, scope, s == 1, first_day, last_day, entries, json_of, outcome);
          }
        });
        // Written in short parts. Until the last part marks the searches complete they count
        // for nothing, and their records count as not comparable.
        const auto part = [&](const auto& work) {
          connection.write([&](QSqlDatabase& db) {
            if (read_clears(connection, company, true) != clears) throw _Cleared{};
            work(db);
          });
        };
        try {
          // Records that no longer read go first: a changed one is then written again below.
          part([&](QSqlDatabase& db) {
            for (auto& plan : plans) {
              plan.search_id =
                  _start_search(connection, company_text, plan.scope, now_ms, first_day, last_day);
              _Writer writer(db, company_text, plan.scope, plan.search_id, now_ms);
              for (const QString& identity : plan.dropped) writer.drop(identity);
            }
          });
          for (const auto& plan : plans) {
            for (std::size_t next = 0; next < plan.writes.size();) {
              part([&](QSqlDatabase& db) {
                _Writer writer(db, company_text, plan.scope, plan.search_id, now_ms);
                const std::size_t end = std::min(plan.writes.size(), next + _RECORDS_PER_WRITE);
                writer.write_part(db, plan.writes, next, end);
                next = end;
              });
            }
          }
          part([&](QSqlDatabase& db) {
            QSqlQuery done(db);
            done.prepare("UPDATE remembered_searches SET complete = TRUE WHERE id = :id");
            for (const auto& plan : plans) {
              done.bindValue(":id", plan.search_id);
              exec_statement(done, "finish remembering a search");
            }
          });
        } catch (const _Cleared&) {
          log().info(
              "The remembered results were cleared while a search was being remembered; it is not "
              "remembered.");
          return std::nullopt;
        }
        _sort_previous(outcome);
        return outcome;
      });
  if (!recorded) return std::nullopt;
  return *recorded;
}

std::optional<int> ResultMemory::forget(const std::string& company) {
  ++_clears;
  return _backend->with_session("forget the remembered results in", [&](StoreSession& session) {
    int removed = 0;
    session.write([&](QSqlDatabase& db) {
      // Counted in the database first, so that a search another program or PC is remembering
      // stops too (it holds the count while it writes, and the clear waits for it).
      count_clear(session, company);
      QSqlQuery query(db);
      for (const char* table :
           {"remembered_invoices", "remembered_records", "remembered_searches", "remembered_scopes"}) {
        query.prepare(QString("DELETE FROM %1 WHERE company = :company").arg(table));
        query.bindValue(":company", QString::fromStdString(company));
        exec_statement(query, "forget remembered results");
        if (QString(table) == "remembered_invoices") removed = query.numRowsAffected();
      }
    });
    return removed;
  });
}

std::optional<int> ResultMemory::count(const std::string& company) {
  return _backend->with_session("read", [&](StoreSession& session) {
    QSqlQuery query(session.database());
    query.prepare("SELECT count(*) FROM remembered_invoices WHERE company = :company");
    query.bindValue(":company", QString::fromStdString(company));
    exec_statement(query, "count remembered records");
    return query.next() ? query.value(0).toInt() : 0;
  });
}

}  // namespace pharnel
