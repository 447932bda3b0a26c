#include "app/services/taxpayer_service.h"

#include <algorithm>
#include <exception>
#include <set>

#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/logger.h"
#include "app/utils/errors.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.services.taxpayer_service");
  return channel;
}

// Empty codes dropped, repeats dropped, first occurrences kept in order.
std::vector<std::string> distinct_codes(const std::vector<std::string>& tax_codes) {
  std::vector<std::string> codes;
  std::set<std::string> seen;
  for (const auto& code : tax_codes) {
    if (!code.empty() && seen.insert(code).second) codes.push_back(code);
  }
  return codes;
}

}  // namespace

// What the lookups of one check_many run share; touched only by its tasks on the loop.
struct TaxPayerService::_Batch {
  explicit _Batch(int max_concurrency) : permits(max_concurrency) {}
  AsyncSemaphore permits;
  AsyncLock progress_lock;
  int done = 0;
  int total = 0;
  ProgressCallback on_progress;
  CancelToken cancel;
  std::map<std::string, TaxPayerOutcome> outcomes;
  std::exception_ptr progress_error;
  bool credentials_refused = false;
  int not_asked = 0;  // codes left unasked after the refusal
};

TaxPayerService::TaxPayerService() : TaxPayerService(std::make_unique<XinvoiceClient>()) {}

TaxPayerService::TaxPayerService(std::unique_ptr<XinvoiceClient> client) : _client(std::move(client)) {}

void TaxPayerService::use_saved_credentials(const std::string& client_id, const std::string& api_key) {
  _client->set_credentials(XINVOICE_CLIENT_ID.empty() ? client_id : XINVOICE_CLIENT_ID,
                           XINVOICE_API_KEY.empty() ? api_key : XINVOICE_API_KEY);
}

TaxPayerService::~TaxPayerService() = default;

void TaxPayerService::aclose() {
  _client->aclose();
}

QCoro::Task<std::optional<TaxPayerStatus>> TaxPayerService::check_one(std::string tax_code,
                                                                      CancelToken cancel) {
  const auto response = co_await _client->get_taxpayer(std::move(tax_code), std::move(cancel));
  if (!response) co_return std::nullopt;
  co_return response->record(&TaxPayerStatus::from_json);
}

QCoro::Task<TaxPayerCheck> TaxPayerService::check_many(std::vector<std::string> tax_codes,
                                                       ProgressCallback on_progress, int max_concurrency,
                                                       CancelToken cancel) {
  const auto codes = distinct_codes(tax_codes);
  // No permit at all would leave every lookup waiting for ever.
  _Batch batch(std::max(1, max_concurrency));
  batch.total = static_cast<int>(codes.size());
  batch.on_progress = std::move(on_progress);
  batch.cancel = cancel;
  std::vector<QCoro::Task<void>> lookups;
  lookups.reserve(codes.size());
  for (const auto& code : codes) lookups.push_back(_check_into(code, batch));
  // Every lookup refers to the batch, so all must end before a failing callback is reported.
  co_await when_all(std::move(lookups));
  cancel.throw_if_cancelled();
  if (batch.credentials_refused) {
    log().warning("The taxpayer-status service refused the credentials; %d code(s) not looked up.",
                  batch.not_asked);
  }
  if (batch.progress_error) std::rethrow_exception(batch.progress_error);
  co_return TaxPayerCheck{std::move(batch.outcomes), batch.credentials_refused};
}

QCoro::Task<void> TaxPayerService::_check_into(std::string tax_code, _Batch& batch) {
  {
    // The permit is held through the retries and backoff pauses of the lookup.
    auto permit = co_await batch.permits.acquire();
    // A cancelled run lets its waiting lookups through without a request.
    if (batch.cancel.cancelled()) co_return;
    if (batch.credentials_refused) {
      // Every further lookup would be refused the same way.
      batch.outcomes[tax_code] = CHECK_FAILED;
      ++batch.not_asked;
    } else {
      batch.outcomes[tax_code] = co_await _outcome_of(tax_code, batch);
    }
  }
  auto hold = co_await batch.progress_lock.acquire();
  ++batch.done;
  if (!batch.on_progress) co_return;
  try {
    batch.on_progress(batch.done, batch.total);
  } catch (...) {
    if (!batch.progress_error) batch.progress_error = std::current_exception();
  }
}

QCoro::Task<TaxPayerOutcome> TaxPayerService::_outcome_of(std::string tax_code, _Batch& batch) {
  try {
    const auto status = co_await check_one(tax_code, batch.cancel);
    co_return status ? TaxPayerOutcome(*status) : TaxPayerOutcome(TaxPayerNotFound{});
  } catch (const CancelledError&) {
    co_return CHECK_FAILED;  // never read: the run fails as cancelled
  } catch (const XinvoiceCredentialsError&) {
    batch.credentials_refused = true;
    log().exception("Failed to check MST %s; skipping.", tax_code);
  } catch (...) {
    log().exception("Failed to check MST %s; skipping.", tax_code);
  }
  co_return CHECK_FAILED;
}

}  // namespace pharnel
