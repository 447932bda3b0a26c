/*
 * Keeps one row per company and tax code in taxpayer_checks and reads it back either for one
 * Vietnamese day or in full. Saving upserts, so a newer check replaces the older row, and the day
 * filter is applied when reading. Moments travel as UTC milliseconds and become Vietnamese days
 * only through vietnam_day. Each database call goes through the backend's with_session, whose
 * empty result becomes an empty optional for the reads and false for save.
 */
#include "app/storage/check_outcome_store.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <algorithm>

#include "app/infrastructure/logger.h"

namespace pharnel {
namespace {

const long long _DAY_MS = 24LL * 3600 * 1000;
const long long _VIETNAM_OFFSET_MS = 7LL * 3600 * 1000;

// A tax code or a status longer than any real one is not kept.
const std::size_t _MAX_TEXT_BYTES = 200;

// Codes asked for by one statement.
const std::size_t _CODES_PER_READ = 200;

// A NULL column comes out as an empty string.
std::string _text(const QVariant& value) {
  const QByteArray bytes = value.toString().toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Built in UTC so that neither the stored moment nor the day bounds depend on the PC's own time
// zone.
QDateTime _moment(long long ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

}  // namespace

// Rounds down, where plain division would round towards zero: for ms = -25200001 the shifted value
// is -1, which gives day -1 instead of 0.
long long vietnam_day(long long ms) {
  const long long shifted = ms + _VIETNAM_OFFSET_MS;
  return shifted >= 0 ? shifted / _DAY_MS : (shifted - _DAY_MS + 1) / _DAY_MS;
}

CheckOutcomeStore::CheckOutcomeStore(std::shared_ptr<StoreBackend> backend) : _backend(std::move(backend)) {}

std::optional<std::map<std::string, StoredCheck>> CheckOutcomeStore::same_day(
    const std::string& company, const std::vector<std::string>& codes, long long now_ms) {
  const long long day = vietnam_day(now_ms);
  // Midnight in Vietnam expressed in UTC: day 0 runs from -25200000 ms (17:00 UTC the day before)
  // up to, but not including, 61200000 ms.
  const QDateTime from = _moment(day * _DAY_MS - _VIETNAM_OFFSET_MS);
  const QDateTime until = _moment((day + 1) * _DAY_MS - _VIETNAM_OFFSET_MS);
  return _backend->with_session("read check outcomes from", [&](StoreSession& session) {
    std::map<std::string, StoredCheck> found;
    QSqlQuery query(session.database());
    query.setForwardOnly(true);
    // 450 codes are read as 200, 200 and 50; with no codes no statement runs and the map stays
    // empty.
    for (std::size_t first = 0; first < codes.size(); first += _CODES_PER_READ) {
      const std::size_t count = std::min(_CODES_PER_READ, codes.size() - first);
      QStringList holders;
      // Only generated placeholder names enter the SQL text; the codes themselves are bound below.
      for (std::size_t i = 0; i < count; ++i) holders << QString(":c%1").arg(i);
      query.prepare(
          "SELECT tax_code, status, risky, checked_at, checked_by FROM taxpayer_checks"
          " WHERE company = :company AND tax_code IN (" +
          holders.join(", ") + ")");
      query.bindValue(":company", QString::fromStdString(company));
      for (std::size_t i = 0; i < count; ++i)
        query.bindValue(QString(":c%1").arg(i), QString::fromStdString(codes[first + i]));
      exec_statement(query, "read check outcomes");
      while (query.next()) {
        // Compared here, not in SQL: the two backends keep the moment in different types.
        const QDateTime at = query.value(3).toDateTime();
        if (!at.isValid() || at < from || at >= until) continue;
        StoredCheck check{_text(query.value(0)), _text(query.value(1)), query.value(2).toBool(),
                          at.toMSecsSinceEpoch(), _text(query.value(4))};
        // A code repeated in a later chunk brings the same row again, and emplace keeps the first.
        found.emplace(check.tax_code, std::move(check));
      }
      query.finish();
    }
    return found;
  });
}

// Entries over the size limit, counted in UTF-8 bytes, are left out silently, and the result is
// still true; false means the session gave no result.
bool CheckOutcomeStore::save(const std::string& company, const std::vector<StoredCheck>& checks) {
  // Pointers into the caller's vector, so sorting copies no checks.
  std::vector<const StoredCheck*> in_order;
  for (const auto& check : checks) {
    if (check.tax_code.size() <= _MAX_TEXT_BYTES && check.status.size() <= _MAX_TEXT_BYTES)
      in_order.push_back(&check);
  }
  // In code order, so that two PCs saving overlapping checks never wait for each other in a circle.
  std::sort(in_order.begin(), in_order.end(),
            [](const StoredCheck* a, const StoredCheck* b) { return a->tax_code < b->tax_code; });
  return _backend
      ->with_session(
          "keep check outcomes in",
          [&](StoreSession& session) {
            session.write([&](QSqlDatabase& db) {
              QSqlQuery query(db);
              query.prepare(
                  "INSERT INTO taxpayer_checks (company, tax_code, status, risky, checked_at, checked_by)"
                  " VALUES (:company, :tax_code, :status, :risky, :checked_at, :checked_by)"
                  " ON CONFLICT (company, tax_code) DO UPDATE SET status = excluded.status,"
                  " risky = excluded.risky, checked_at = excluded.checked_at,"
                  " checked_by = excluded.checked_by");
              // Prepared once and run again for each check, so every placeholder is bound anew on
              // each pass.
              for (const StoredCheck* check : in_order) {
                query.bindValue(":company", QString::fromStdString(company));
                query.bindValue(":tax_code", QString::fromStdString(check->tax_code));
                query.bindValue(":status", QString::fromStdString(check->status));
                query.bindValue(":risky", check->risky);
                query.bindValue(":checked_at", _moment(check->checked_at_ms));
                query.bindValue(":checked_by", QString::fromStdString(session.user()));
                exec_statement(query, "keep a check outcome");
              }
            });
            return true;
          })
      .value_or(false);
}

// Unlike same_day, applies no day filter, so outcomes of earlier days are returned too, in tax
// code order.
std::optional<std::vector<StoredCheck>> CheckOutcomeStore::all(const std::string& company) {
  return _backend->with_session("read check outcomes from", [&](StoreSession& session) {
    std::vector<StoredCheck> found;
    QSqlQuery query(session.database());
    query.setForwardOnly(true);
    query.prepare(
        "SELECT tax_code, status, risky, checked_at, checked_by FROM taxpayer_checks WHERE company = :company"
        " ORDER BY tax_code");
    query.bindValue(":company", QString::fromStdString(company));
    exec_statement(query, "read check outcomes");
    while (query.next()) {
      found.push_back({_text(query.value(0)), _text(query.value(1)), query.value(2).toBool(),
                       query.value(3).toDateTime().toMSecsSinceEpoch(), _text(query.value(4))});
    }
    return found;
  });
}

}  // namespace pharnel
