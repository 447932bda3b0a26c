/*
 * Finds the tax code of each invoice's counterparty, gets its taxpayer status and turns the
 * answers into one check note per row. MstCheckBatch::of decides which codes keep an earlier
 * answer, check_counterparties fills in the outcomes from the same-day store and then from the
 * service, and apply_mst_check builds notes and counts from the finished batch. Rows, codes and
 * notes share one index, so reordering one list alone would put notes on the wrong invoices.
 */
#include "app/services/counterparty_check.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <set>

#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/logger.h"
#include "app/models/counterparty.h"

namespace pharnel {

namespace {

// Both shown in the row and saved as the status of such a code, so reusing the outcome later that
// day shows the same words.
const char* const _NOT_FOUND = "Không tìm thấy MST";

const Logger& log() {
  static const Logger channel = get_logger("app.services.counterparty_check");
  return channel;
}

long long _now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "(tra cứu lúc 09:12 hôm nay, bởi anna)": the time in Vietnam.
std::string _reused_note(const StoredCheck& check) {
  // A fixed offset of 25200 seconds, whatever the PC's own time zone: a check made at 02:12 UTC
  // reads 09:12.
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(check.checked_at_ms, QTimeZone(7 * 3600));
  return "(kết quả tra cứu lúc " + at.toString("HH:mm").toStdString() + " hôm nay" +
         (check.checked_by.empty() ? std::string() : ", bởi " + check.checked_by) + ")";
}

// The outcomes kept the same day for the codes, taken into the batch; the codes left to look up.
QCoro::Task<std::vector<std::string>> _take_kept(const std::shared_ptr<TaxPayerService>& service,
                                                 MstCheckBatch& batch, std::vector<std::string> codes) {
  const auto store = service->outcome_store();
  const auto company = service->outcome_company();
  if (!store || !company || codes.empty()) co_return codes;
  store->backend()->new_job();
  // The worker gets its own copy of the codes, since the loop below moves them out of the
  // original. A failed read gives an empty map, so every code is then looked up.
  auto read = [store, company = *company, codes, now = _now_ms()] {
    return store->same_day(company, codes, now).value_or(std::map<std::string, StoredCheck>{});
  };
  QCoro::Task<std::map<std::string, StoredCheck>> reading = run_blocking(std::move(read));
  const std::map<std::string, StoredCheck> kept = co_await reading;
  std::vector<std::string> rest;
  for (auto& code : codes) {
    const auto found = kept.find(code);
    if (found == kept.end()) {
      rest.push_back(std::move(code));
      continue;
    }
    TaxPayerStatus status;
    if (!found->second.status.empty()) status.status = found->second.status;
    // Codes come one per row and may repeat; emplace leaves the first entry as it is when a code
    // comes again.
    batch.outcomes.emplace(code, std::move(status));
    batch.reused.emplace(code, _reused_note(found->second));
  }
  if (!batch.reused.empty())
    log().info("%d codes take the outcome of a check made earlier today.", batch.reused.size());
  co_return rest;
}

// Keeps the outcomes just looked up; a lookup that failed is not kept.
QCoro::Task<void> _keep_new(const std::shared_ptr<TaxPayerService>& service, const MstCheckBatch& batch) {
  const auto store = service->outcome_store();
  const auto company = service->outcome_company();
  if (!store || !company) co_return;
  std::vector<StoredCheck> checks;
  const long long now = _now_ms();
  for (const auto& [code, outcome] : batch.outcomes) {
    // Saving a reused outcome again would stamp it with the present time instead of the time it
    // was really checked.
    if (batch.reused.contains(code) || is_check_failed(outcome)) continue;
    if (is_not_found(outcome)) {
      checks.push_back({code, _NOT_FOUND, true, now, {}});
    } else {
      const auto& status = std::get<TaxPayerStatus>(outcome);
      checks.push_back({code, status.status.value_or(""), status.is_risky(), now, {}});
    }
  }
  if (checks.empty()) co_return;
  auto write = [store, company = *company, checks = std::move(checks)] {
    return store->save(company, checks);
  };
  QCoro::Task<bool> writing = run_blocking(std::move(write));
  co_await writing;
}

}  // namespace

MstCheckBatch MstCheckBatch::of(InvoiceList rows, InvoiceType invoice_type, std::vector<CheckNote> shown) {
  MstCheckBatch batch;
  shown.resize(rows.size());
  batch.codes.reserve(rows.size());
  std::map<std::string, bool> answered;  // by code: whether every row of it shows an outcome
  for (std::size_t i = 0; i < rows.size(); ++i) {
    batch.codes.push_back(_counterparty_mst(*rows[i], invoice_type));
    if (const auto& code = batch.codes.back()) {
      // A code stays answered only while each of its rows shows an outcome. With rows A shown, A
      // blank and B shown, A ends false and B true, so B is kept and A is looked up.
      const auto [entry, first] = answered.emplace(*code, true);
      entry->second = entry->second && shown[i].shows_outcome();
    }
  }
  const bool all_answered =
      std::all_of(answered.begin(), answered.end(), [](const auto& entry) { return entry.second; });
  if (!all_answered) {
    for (const auto& [code, done] : answered) {
      if (done) batch.kept.insert(code);
    }
  }
  batch.rows = std::move(rows);
  batch.shown = std::move(shown);
  return batch;
}

// Kept codes come from the same rows, so 5 distinct codes with 2 kept give 3. Outcomes reused from
// the same day are not subtracted.
int MstCheckBatch::codes_to_look_up() const {
  return distinct_codes() - static_cast<int>(kept.size());
}

int MstCheckBatch::distinct_codes() const {
  std::set<std::string> distinct;
  for (const auto& code : codes) {
    if (code) distinct.insert(*code);
  }
  return static_cast<int>(distinct.size());
}

QCoro::Task<MstCheckBatch> check_counterparties(std::shared_ptr<TaxPayerService> service, MstCheckBatch batch,
                                                std::function<void(int, int)> on_progress,
                                                CancelToken cancel) {
  std::vector<std::string> codes;
  for (const auto& code : batch.codes) {
    if (code && !batch.kept.contains(*code)) codes.push_back(*code);
  }
  QCoro::Task<std::vector<std::string>> taking = _take_kept(service, batch, std::move(codes));
  codes = co_await taking;
  auto lookups = service->check_many(std::move(codes), std::move(on_progress), XINVOICE_CHECK_CONCURRENCY,
                                     std::move(cancel));
  TaxPayerCheck check = co_await lookups;
  for (auto& [code, outcome] : check.outcomes) batch.outcomes.insert_or_assign(code, std::move(outcome));
  batch.credentials_refused = check.credentials_refused;
  // Must follow the merge above: it saves from the batch's outcomes and uses the reused list to
  // skip the old ones.
  QCoro::Task<void> keeping = _keep_new(service, batch);
  co_await keeping;
  co_return batch;
}

MstCheckOutcome apply_mst_check(const MstCheckBatch& batch) {
  int risky = 0;
  std::set<std::string> checked;
  std::set<std::string> failed;
  std::vector<CheckNote> notes = batch.shown;
  notes.resize(batch.rows.size());
  for (std::size_t i = 0; i < batch.rows.size(); ++i) {
    CheckNote& row = notes[i];
    const auto& code = batch.codes[i];
    // Such a row keeps its earlier note but still counts as checked, and as risky if the note says
    // so, so the summary covers the whole batch.
    if (code && batch.kept.contains(*code) && !batch.outcomes.contains(*code)) {
      checked.insert(*code);
      if (row.risky.value_or(false)) ++risky;
      continue;
    }
    // Cleared before the code is tested, so that a row without a code also loses its earlier note.
    row = {};
    if (!code) continue;
    checked.insert(*code);
    const auto outcome = batch.outcomes.find(*code);
    // A code without an outcome was not looked up; it counts as a failed lookup.
    if (outcome == batch.outcomes.end() || is_check_failed(outcome->second)) {
      row.failed = true;
      failed.insert(*code);
    } else if (is_not_found(outcome->second)) {
      row.status = _NOT_FOUND;
      row.risky = true;
    } else {
      // The failed and not-found cases are ruled out above; std::get would throw if the outcome
      // held another type.
      const auto& status = std::get<TaxPayerStatus>(outcome->second);
      row.status = status.status;
      row.risky = status.is_risky();
      if (const auto reused = batch.reused.find(*code); reused != batch.reused.end()) {
        row.status = status.status.value_or("") + " " + reused->second;
      }
    }
    // Counts rows, while checked and failed count distinct codes: two invoices of one risky
    // counterparty give risky 2 and checked 1.
    if (row.risky.value_or(false)) ++risky;
  }
  return {
      {static_cast<int>(checked.size()), risky, static_cast<int>(failed.size()), batch.credentials_refused},
      std::move(notes)};
}

}  // namespace pharnel
