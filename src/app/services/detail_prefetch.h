#pragma once
// Details fetched before they are asked for: after a search, the shown rows' details that the
// store lacks are fetched into it while the user reads the table, so that a product-line
// export or a PDF batch afterwards asks the portal for nothing.

#include <QCoroTask>
#include <string>

#include "app/infrastructure/rate_limiter.h"
#include "app/services/invoice_service.h"
#include "app/utils/cancel_token.h"

namespace pharnel {

struct PrefetchReport {
  int total = 0;                 // rows given
  int stored = 0;                // of them with a stored detail at the end, those stored before included
  int fetched = 0;               // details this run asked the portal for and stored
  int failed = 0;                // skipped after a failure of their own
  bool stopped = false;          // the stop token ended the run
  bool session_expired = false;  // the portal stopped accepting the session
};

// Runs on the background loop and never fails. Fetches the details of `invoices` missing
// from the service's store, newest first, one request at a time, each only when no user job
// is under way or waiting (`limiter`, the session's pacing clock: see
// RateLimiter::background_turn), so that at most one of its requests is in flight when the
// user starts something. A detail that fails is logged and skipped. The stop token (a new
// search, another company, a clear) ends the run before its next request; an expired session
// ends it too, and the run never signs in again by itself. Progress: (stored, total) once the
// store has been read, then after each detail. Without a store it fetches nothing.
QCoro::Task<PrefetchReport> prefetch_details(InvoiceService& service, RateLimiter& limiter,
                                             InvoiceList invoices, InvoiceType invoice_type,
                                             ProgressCallback on_progress = {}, CancelToken stop = {});

}  // namespace pharnel
