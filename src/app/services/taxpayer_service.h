#pragma once
// Single and batch lookups of counterparty tax codes, each ending in one of three
// outcomes: a status record, not found, or CHECK_FAILED.

#include <QCoroTask>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/infrastructure/xinvoice_client.h"
#include "app/models/taxpayer_models.h"
#include "app/storage/check_outcome_store.h"
#include "config.h"

namespace pharnel {

// The outcome of a lookup that itself failed: nothing is known about the code, and asking
// again may succeed. CHECK_FAILED is its only instance.
class _CheckFailed {
 public:
  _CheckFailed(const _CheckFailed&) = delete;
  _CheckFailed& operator=(const _CheckFailed&) = delete;
  static const _CheckFailed instance;

 private:
  constexpr _CheckFailed() = default;
};
inline const _CheckFailed _CheckFailed::instance{};
inline const _CheckFailed* const CHECK_FAILED = &_CheckFailed::instance;

// The service confirmed that the code does not exist.
struct TaxPayerNotFound {
  bool operator==(const TaxPayerNotFound&) const = default;
};

// Exactly one of: the record, not found, or CHECK_FAILED (never to be read as not found).
using TaxPayerOutcome = std::variant<TaxPayerStatus, TaxPayerNotFound, const _CheckFailed*>;

inline bool is_check_failed(const TaxPayerOutcome& outcome) {
  const auto* marker = std::get_if<const _CheckFailed*>(&outcome);
  return marker && *marker == CHECK_FAILED;
}
inline bool is_not_found(const TaxPayerOutcome& outcome) {
  return std::holds_alternative<TaxPayerNotFound>(outcome);
}

// The outcome of every code of one check_many run.
struct TaxPayerCheck {
  std::map<std::string, TaxPayerOutcome> outcomes;
  // The service refused the client id or key (401 or 403). Every lookup would be refused the
  // same way until they are set right, so the lookups not yet begun then were not sent.
  bool credentials_refused = false;
};

class TaxPayerService {
 public:
  using ProgressCallback = std::function<void(int done, int total)>;

  TaxPayerService();
  explicit TaxPayerService(std::unique_ptr<XinvoiceClient> client);
  ~TaxPayerService();

  // The record, or nothing when the code is not found; every failure propagates.
  QCoro::Task<std::optional<TaxPayerStatus>> check_one(std::string tax_code, CancelToken cancel = {});

  // Every distinct non-empty code with its outcome. One code's failure is logged and
  // becomes CHECK_FAILED; only a failing progress callback fails the whole run, after
  // every lookup has ended. The callback runs on the loop thread, done rising 1..total.
  // Once `cancel` is set no further lookup starts and the run fails with CancelledError.
  QCoro::Task<TaxPayerCheck> check_many(std::vector<std::string> tax_codes, ProgressCallback on_progress = {},
                                        int max_concurrency = XINVOICE_CHECK_CONCURRENCY,
                                        CancelToken cancel = {});
  void aclose();

  // Whether lookups can succeed at all: credentials set and a real address.
  bool is_configured() const { return _client->is_configured(); }

  // The credentials saved in the program's settings (the id) and the keyring (the key); from
  // any thread. Each one set in the environment at start-up wins over the saved one.
  void use_saved_credentials(const std::string& client_id, const std::string& api_key);

  // Where the outcomes of checks are kept, and the company they are kept for (nothing when no
  // company is signed in): a check then takes an outcome kept the same day instead of a
  // lookup (check_counterparties). None by default.
  void keep_outcomes(std::shared_ptr<CheckOutcomeStore> store,
                     std::function<std::optional<std::string>()> company) {
    _outcomes = std::move(store);
    _outcomes_company = std::move(company);
  }
  const std::shared_ptr<CheckOutcomeStore>& outcome_store() const { return _outcomes; }
  std::optional<std::string> outcome_company() const {
    return _outcomes_company ? _outcomes_company() : std::nullopt;
  }

 private:
  struct _Batch;
  QCoro::Task<void> _check_into(std::string tax_code, _Batch& batch);
  QCoro::Task<TaxPayerOutcome> _outcome_of(std::string tax_code, _Batch& batch);

  std::unique_ptr<XinvoiceClient> _client;
  std::shared_ptr<CheckOutcomeStore> _outcomes;
  std::function<std::optional<std::string>()> _outcomes_company;
};

}  // namespace pharnel
