#include "app/storage/result_memory.h"

#include <zlib.h>

#include <QByteArray>
#include <QVariant>
#include <algorithm>
#include <set>
#include <unordered_map>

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

const std::vector<const char*> _SCHEMA = {
    "CREATE TABLE IF NOT EXISTS remembered_scopes ("
    " id INTEGER PRIMARY KEY, company TEXT NOT NULL, invoice_type TEXT NOT NULL, is_mtt INTEGER NOT NULL,"
    " status TEXT NOT NULL, UNIQUE (company, invoice_type, is_mtt, status))",
    "CREATE TABLE IF NOT EXISTS remembered_searches ("
    " id INTEGER PRIMARY KEY, scope INTEGER NOT NULL, searched_at INTEGER NOT NULL,"
    " first_day INTEGER NOT NULL, last_day INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS remembered_searches_scope ON remembered_searches (scope, first_day)",
    // The small part of each record, rewritten by every search that returns it, apart from
    // its JSON, which is written only when it changed.
    "CREATE TABLE IF NOT EXISTS remembered_invoices ("
    " scope INTEGER NOT NULL, identity TEXT NOT NULL, day INTEGER, content_hash INTEGER NOT NULL,"
    " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, last_search INTEGER NOT NULL,"
    " PRIMARY KEY (scope, identity)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS remembered_invoices_day ON remembered_invoices (scope, day)",
    "CREATE TABLE IF NOT EXISTS remembered_records ("
    " scope INTEGER NOT NULL, identity TEXT NOT NULL, record BLOB NOT NULL,"
    " PRIMARY KEY (scope, identity)) WITHOUT ROWID",
};

const char _SEPARATOR = '\x1f';

std::optional<std::string> _identity(const StoredInvoiceKey& key) {
  for (const auto* field : {&key.nbmst, &key.khmshdon, &key.khhdon, &key.shdon}) {
    if (field->size() > _MAX_KEY_BYTES || field->find(_SEPARATOR) != std::string::npos) return std::nullopt;
  }
  return key.nbmst + _SEPARATOR + key.khmshdon + _SEPARATOR + key.khhdon + _SEPARATOR + key.shdon;
}

StoredInvoiceKey _key_of(bool is_mtt, const std::string& identity) {
  StoredInvoiceKey key{is_mtt, {}, {}, {}, {}};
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

// Records are a kilobyte or two each, too short for deflate to learn much from one alone, so
// it starts from a dictionary of what every list record holds: the portal's member names
// and its usual values. A stored record is one format byte, then a zlib stream made with
// that dictionary; the byte lets a later dictionary come beside this one.
const char _FORMAT_DICTIONARY_1 = 'd';
const std::string _DICTIONARY_1 =
    R"({"ttruong":"","kdlieu":"numeric","dlieu":""},{"tsuat":"10%","thtien":,"tthue":}],)"
    R"("id":"","nbmst":"","nbten":"CÔNG TY TNHH ","nbdchi":", Phường , Quận , Thành phố Hồ Chí Minh",)"
    R"("nmmst":"","nmten":"CÔNG TY CỔ PHẦN ","nmdchi":", Hà Nội","khmshdon":"1","khhdon":"C26T","shdon":,)"
    R"("mhdon":"00","tdlap":"2026-01-01T00:00:00Z","thdon":"Hóa đơn giá trị gia tăng","tlhdon":"Hóa đơn GTGT",)"
    R"("tgtcthue":,"tgtthue":,"tgtttbso":,"tgtttbchu":" đồng chẵn.","htttoan":,"thtttoan":"TM/CK","dvtte":"VND",)"
    R"("tthai":1,"ttxly":5,"thttltsuat":[{"tsuat":"10%","thtien":,"tthue":}],"pban":"2.1.0","hsgcma":"",)"
    R"("hsgoc":null,"mtdtchieu":"","tgia":1.0,"ttcktmai":0,"tgtphi":null,"nky":"T00:00:00.000Z",)"
    R"("ncma":"T00:00:00.000Z","ngcnhat":"https://","gchu":null,"nbwebsite":null,"nmtnmua":null,)"
    R"("shdgoc":null,"khhdgoc":null,"khmshdgoc":null,"lhdgoc":null,"ttttkhac":[{"ttruong":"TotalAmountOC",)"
    R"("kdlieu":"numeric","dlieu":""}],"hdhhdvu":null)";

// One deflate state per thread, reset for each record: setting one up costs more than
// compressing a record.
class _Packer {
 public:
  _Packer() {
    if (deflateInit(&_stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
  }
  ~_Packer() { deflateEnd(&_stream); }
  _Packer(const _Packer&) = delete;
  _Packer& operator=(const _Packer&) = delete;

  QByteArray pack(const std::string& json) {
    deflateReset(&_stream);
    deflateSetDictionary(&_stream, reinterpret_cast<const Bytef*>(_DICTIONARY_1.data()),
                         static_cast<uInt>(_DICTIONARY_1.size()));
    QByteArray packed(static_cast<qsizetype>(1 + deflateBound(&_stream, static_cast<uLong>(json.size()))),
                      Qt::Uninitialized);
    packed[0] = _FORMAT_DICTIONARY_1;
    _stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.data()));
    _stream.avail_in = static_cast<uInt>(json.size());
    _stream.next_out = reinterpret_cast<Bytef*>(packed.data() + 1);
    _stream.avail_out = static_cast<uInt>(packed.size() - 1);
    if (deflate(&_stream, Z_FINISH) != Z_STREAM_END) throw StoreFailure("cannot compress a record", false);
    packed.resize(1 + static_cast<qsizetype>(_stream.total_out));
    return packed;
  }

 private:
  z_stream _stream{};
};

QByteArray _packed(const std::string& json) {
  thread_local _Packer packer;
  return packer.pack(json);
}

// The record's JSON, or nothing when it does not unpack within the size limit.
std::optional<std::string> _unpacked(const QByteArray& stored) {
  if (stored.isEmpty() || stored[0] != _FORMAT_DICTIONARY_1) return std::nullopt;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string json;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.constData() + 1));
  stream.avail_in = static_cast<uInt>(stored.size() - 1);
  int status = Z_OK;
  char chunk[16384];
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_NEED_DICT) {
      status = inflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(_DICTIONARY_1.data()),
                                    static_cast<uInt>(_DICTIONARY_1.size()));
      continue;
    }
    json.append(chunk, sizeof chunk - stream.avail_out);
    if (static_cast<long long>(json.size()) > INVOICE_STORE_MAX_DETAIL_BYTES) status = Z_DATA_ERROR;
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_DATA_ERROR;  // cut short
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return json;
}

long long _scope(QSqlDatabase& db, const std::string& company, InvoiceType type, bool is_mtt,
                 const std::string& status) {
  QSqlQuery query(db);
  query.prepare(
      "INSERT INTO remembered_scopes (company, invoice_type, is_mtt, status) VALUES (?, ?, ?, ?)"
      " ON CONFLICT DO NOTHING");
  const QVariant values[] = {QString::fromStdString(company), QString::fromStdString(to_string(type)),
                             is_mtt ? 1 : 0, QString::fromStdString(status)};
  for (int i = 0; i < 4; ++i) query.bindValue(i, values[i]);
  exec_statement(query, "add a scope");
  query.prepare(
      "SELECT id FROM remembered_scopes WHERE company = ? AND invoice_type = ? AND is_mtt = ? AND status = "
      "?");
  for (int i = 0; i < 4; ++i) query.bindValue(i, values[i]);
  exec_statement(query, "find a scope");
  if (!query.next()) throw StoreFailure("a scope just added is missing", false);
  return query.value(0).toLongLong();
}

// The earlier searches of one scope that overlap the range, newest first, and which of them
// last covered each day.
class _Coverage {
 public:
  _Coverage(QSqlDatabase& db, long long scope, int first_day, int last_day) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        "SELECT id, searched_at, first_day, last_day FROM remembered_searches"
        " WHERE scope = ? AND first_day <= ? AND last_day >= ? ORDER BY id DESC");
    query.bindValue(0, scope);
    query.bindValue(1, last_day);
    query.bindValue(2, first_day);
    exec_statement(query, "read earlier searches");
    while (query.next()) {
      _searches.push_back({query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toInt(),
                           query.value(3).toInt()});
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

 private:
  struct _Search {
    long long id, searched_at;
    int first_day, last_day;
  };
  std::vector<_Search> _searches;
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
  QSqlQuery query(db);
  query.setForwardOnly(true);
  query.prepare(
      "SELECT identity, day, content_hash, last_search FROM remembered_invoices"
      " WHERE scope = ? AND day BETWEEN ? AND ?");
  query.bindValue(0, scope);
  query.bindValue(1, first_day);
  query.bindValue(2, last_day);
  exec_statement(query, "read remembered records");
  while (query.next()) {
    priors.emplace(_text(query.value(0)),
                   _Prior{query.value(1).toInt(), static_cast<std::uint64_t>(query.value(2).toLongLong()),
                          query.value(3).toLongLong()});
  }
  return priors;
}

// The stored JSON and times of one record.
std::optional<RememberedRecord> _stored(QSqlQuery& query, long long scope, bool is_mtt,
                                        const std::string& identity) {
  query.bindValue(0, scope);
  query.bindValue(1, QString::fromStdString(identity));
  exec_statement(query, "read a remembered record");
  std::optional<RememberedRecord> record;
  if (query.next()) {
    if (auto json = _unpacked(query.value(0).toByteArray())) {
      record = RememberedRecord{_key_of(is_mtt, identity), std::move(*json), query.value(1).toLongLong(),
                                query.value(2).toLongLong()};
    }
  }
  query.finish();
  return record;
}

// Compares and remembers the entries of one source.
void _record_source(QSqlDatabase& db, long long scope, bool is_mtt, int first_day, int last_day,
                    long long now_ms, const std::vector<RememberedEntry>& entries,
                    const std::function<std::string(std::size_t)>& json_of, RecordedSearch& outcome) {
  using Outcome = RecordedSearch::Outcome;
  _Coverage coverage(db, scope, first_day, last_day);
  auto priors = _priors(db, scope, first_day, last_day);
  QSqlQuery read(db);
  read.setForwardOnly(true);
  read.prepare(
      "SELECT r.record, i.first_seen, i.last_seen FROM remembered_records AS r JOIN remembered_invoices AS i"
      " ON i.scope = r.scope AND i.identity = r.identity WHERE r.scope = ? AND r.identity = ?");

  QSqlQuery search(db);
  search.prepare(
      "INSERT INTO remembered_searches (scope, searched_at, first_day, last_day) VALUES (?, ?, ?, ?)");
  search.bindValue(0, scope);
  search.bindValue(1, now_ms);
  search.bindValue(2, first_day);
  search.bindValue(3, last_day);
  exec_statement(search, "remember a search");
  const long long search_id = search.lastInsertId().toLongLong();

  QSqlQuery added(db);
  added.prepare(
      "INSERT OR IGNORE INTO remembered_invoices"
      " (scope, identity, day, content_hash, first_seen, last_seen, last_search) VALUES (?, ?, ?, ?, ?, ?, "
      "?)");
  added.bindValue(0, scope);
  added.bindValue(4, now_ms);
  added.bindValue(5, now_ms);
  added.bindValue(6, search_id);
  QSqlQuery seen(db);
  seen.prepare(
      "UPDATE remembered_invoices SET content_hash = ?, last_seen = ?, last_search = ?"
      " WHERE scope = ? AND identity = ?");
  seen.bindValue(1, now_ms);
  seen.bindValue(2, search_id);
  seen.bindValue(3, scope);
  // The day is set apart, for the few records whose day moved: an update that names it
  // rewrites the day index too.
  QSqlQuery moved(db);
  moved.prepare("UPDATE remembered_invoices SET day = ? WHERE scope = ? AND identity = ?");
  moved.bindValue(1, scope);
  QSqlQuery content(db);
  content.prepare("INSERT OR REPLACE INTO remembered_records (scope, identity, record) VALUES (?, ?, ?)");
  content.bindValue(0, scope);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RememberedEntry& entry = entries[i];
    if (entry.key.is_mtt != is_mtt) continue;
    const auto identity = _identity(entry.key);
    if (!identity) continue;
    RecordedSearch::Entry& result = outcome.entries[i];
    const auto prior = priors.find(*identity);
    const bool returned_last_time = prior != priors.end() && prior->second.day &&
                                    coverage.last_search(*prior->second.day) == prior->second.last_search;
    bool content_known = false;
    if (returned_last_time) {
      prior->second.returned_now = true;
      content_known = prior->second.content_hash == entry.content_hash;
      result.outcome = content_known ? Outcome::UNCHANGED : Outcome::CHANGED;
      if (!content_known) {
        if (auto stored = _stored(read, scope, is_mtt, *identity)) result.previous = std::move(stored->json);
      }
    } else if (entry.day) {
      if (coverage.last_search(*entry.day)) result.outcome = Outcome::NEW;
    }
    if (!content_known) {
      const std::string json = json_of(i);
      if (static_cast<long long>(json.size()) > INVOICE_STORE_MAX_DETAIL_BYTES) {
        result = {};
        continue;
      }
      content.bindValue(1, QString::fromStdString(*identity));
      content.bindValue(2, _packed(json));
      exec_statement(content, "remember a record");
    }
    const QString identity_text = QString::fromStdString(*identity);
    const QVariant day = entry.day ? QVariant(*entry.day) : QVariant(QMetaType(QMetaType::Int));
    const auto hash = static_cast<qlonglong>(entry.content_hash);
    const bool in_range = prior != priors.end();
    bool existed = in_range;
    if (!in_range) {
      added.bindValue(1, identity_text);
      added.bindValue(2, day);
      added.bindValue(3, hash);
      exec_statement(added, "remember a record");
      existed = added.numRowsAffected() == 0;  // remembered on a day outside this range
    }
    if (existed) {
      seen.bindValue(0, hash);
      seen.bindValue(4, identity_text);
      exec_statement(seen, "remember that a record was seen");
    }
    if (existed && (!in_range || prior->second.day != entry.day)) {
      moved.bindValue(0, day);
      moved.bindValue(2, identity_text);
      exec_statement(moved, "remember the day of a record");
    }
  }

  for (const auto& [identity, prior] : priors) {
    if (prior.returned_now || !prior.day || coverage.last_search(*prior.day) != prior.last_search) continue;
    if (auto stored = _stored(read, scope, is_mtt, identity)) outcome.vanished.push_back(std::move(*stored));
  }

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
    if (const long long at = coverage.searched_at(id)) outcome.previous_searches_ms.push_back(at);
  }
}

}  // namespace

ResultMemory::ResultMemory(std::optional<QString> path)
    : _file(path ? *path : InvoiceStore::default_path(), "Remembered results", _SCHEMA, log()) {}

std::optional<RecordedSearch> ResultMemory::record(const std::string& company, InvoiceType invoice_type,
                                                   const std::string& status, int first_day, int last_day,
                                                   long long now_ms,
                                                   const std::vector<RememberedEntry>& entries,
                                                   const std::function<std::string(std::size_t)>& json_of) {
  if (last_day < first_day || last_day - first_day >= _MAX_DAYS) {
    log().info("A search of %d days is not remembered.", last_day - first_day + 1);
    return std::nullopt;
  }
  auto recorded = _file.with_connection("remember a search in", [&](StoreConnection& connection) {
    RecordedSearch outcome;
    outcome.entries.resize(entries.size());
    outcome.days = last_day - first_day + 1;
    connection.write([&](QSqlDatabase& db) {
      for (const bool is_mtt : {false, true}) {
        const long long scope = _scope(db, company, invoice_type, is_mtt, status);
        _record_source(db, scope, is_mtt, first_day, last_day, now_ms, entries, json_of, outcome);
      }
    });
    auto& times = outcome.previous_searches_ms;
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return outcome;
  });
  return recorded;
}

std::optional<int> ResultMemory::forget(const std::string& company) {
  return _file.with_connection("forget the remembered results in", [&](StoreConnection& connection) {
    int removed = 0;
    connection.write([&](QSqlDatabase& db) {
      QSqlQuery query(db);
      const char* const condition = " WHERE scope IN (SELECT id FROM remembered_scopes WHERE company = ?)";
      for (const char* table : {"remembered_invoices", "remembered_records", "remembered_searches"}) {
        query.prepare(QString("DELETE FROM %1%2").arg(table, condition));
        query.bindValue(0, QString::fromStdString(company));
        exec_statement(query, "forget remembered results");
        if (QString(table) == "remembered_invoices") removed = query.numRowsAffected();
      }
      query.prepare("DELETE FROM remembered_scopes WHERE company = ?");
      query.bindValue(0, QString::fromStdString(company));
      exec_statement(query, "forget remembered results");
    });
    return removed;
  });
}

std::optional<int> ResultMemory::count(const std::string& company) {
  return _file.with_connection("read", [&](StoreConnection& connection) {
    QSqlQuery query(connection.database());
    query.prepare(
        "SELECT count(*) FROM remembered_invoices"
        " WHERE scope IN (SELECT id FROM remembered_scopes WHERE company = ?)");
    query.bindValue(0, QString::fromStdString(company));
    exec_statement(query, "count remembered records");
    return query.next() ? query.value(0).toInt() : 0;
  });
}

}  // namespace pharnel
