#include "app/services/counterparty_check.h"

#include <algorithm>
#include <set>

#include "app/models/counterparty.h"

namespace pharnel {

namespace {

bool _shows_outcome(const Invoice& row) {
  return !row.mst_check_failed && (row.mst_check_status || row.mst_check_risky);
}

}  // namespace

MstCheckBatch MstCheckBatch::of(InvoiceList rows, InvoiceType invoice_type) {
  MstCheckBatch batch;
  batch.codes.reserve(rows.size());
  std::map<std::string, bool> answered;  // by code: whether every row of it shows an outcome
  for (const auto& row : rows) {
    batch.codes.push_back(_counterparty_mst(*row, invoice_type));
    if (const auto& code = batch.codes.back()) {
      const auto [entry, first] = answered.emplace(*code, true);
      entry->second = entry->second && _shows_outcome(*row);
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
  return batch;
}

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
  auto lookups = service->check_many(std::move(codes), std::move(on_progress), XINVOICE_CHECK_CONCURRENCY,
                                     std::move(cancel));
  TaxPayerCheck check = co_await lookups;
  batch.outcomes = std::move(check.outcomes);
  batch.credentials_refused = check.credentials_refused;
  co_return batch;
}

MstCheckCounts apply_mst_check(const MstCheckBatch& batch) {
  int risky = 0;
  std::set<std::string> checked;
  std::set<std::string> failed;
  for (std::size_t i = 0; i < batch.rows.size(); ++i) {
    Invoice& row = *batch.rows[i];
    const auto& code = batch.codes[i];
    if (code && batch.kept.contains(*code) && !batch.outcomes.contains(*code)) {
      checked.insert(*code);
      if (row.mst_check_risky.value_or(false)) ++risky;
      continue;
    }
    row.mst_check_status.reset();
    row.mst_check_risky.reset();
    row.mst_check_failed = false;
    if (!code) continue;
    checked.insert(*code);
    const auto outcome = batch.outcomes.find(*code);
    // A code without an outcome was not looked up; it counts as a failed lookup.
    if (outcome == batch.outcomes.end() || is_check_failed(outcome->second)) {
      row.mst_check_failed = true;
      failed.insert(*code);
    } else if (is_not_found(outcome->second)) {
      row.mst_check_status = "Không tìm thấy MST";
      row.mst_check_risky = true;
    } else {
      const auto& status = std::get<TaxPayerStatus>(outcome->second);
      row.mst_check_status = status.status;
      row.mst_check_risky = status.is_risky();
    }
    if (row.mst_check_risky.value_or(false)) ++risky;
  }
  return {static_cast<int>(checked.size()), risky, static_cast<int>(failed.size()),
          batch.credentials_refused};
}

}  // namespace pharnel
