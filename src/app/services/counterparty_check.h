#pragma once
// A taxpayer check of the counterparties of a set of invoices: the batch taken at the
// click, its lookups on the loop, and the rows' new check notes afterwards.

#include <QCoroTask>
#include <QMetaType>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/models/invoice.h"
#include "app/models/row_notes.h"
#include "app/services/taxpayer_service.h"

namespace pharnel {

// The rows of one taxpayer check, each with its counterparty code, and the outcomes.
struct MstCheckBatch {
  InvoiceList rows;
  std::vector<CheckNote> shown;                   // one per row: what the row shows from earlier checks
  std::vector<std::optional<std::string>> codes;  // one per row
  std::map<std::string, TaxPayerOutcome> outcomes;
  bool credentials_refused = false;  // the service refused the key; later codes were not looked up
  // Codes whose every row already shows an outcome of an earlier check: a check pressed again
  // after some lookups failed asks only for the rest (lookups are paid), and these rows keep
  // what they show. Empty when every code was checked already: that is a new check of all.
  std::set<std::string> kept;
  // Codes whose outcome was taken from a check made earlier the same day (by this PC or a
  // colleague's), each with the words that say so beside the status.
  std::map<std::string, std::string> reused;

  // The rows, in their order, each with its counterparty code for the given type and what it
  // shows now (none: nothing yet).
  static MstCheckBatch of(InvoiceList rows, InvoiceType invoice_type, std::vector<CheckNote> shown = {});
  // How many different codes the rows carry, rows without a code left out.
  int distinct_codes() const;
  // How many of them this check looks up: those not kept.
  int codes_to_look_up() const;
};

// What a check found, counted as its summary reports it.
struct MstCheckCounts {
  int checked = 0;                   // distinct codes looked up
  int risky = 0;                     // rows whose counterparty is not an active taxpayer
  int failed = 0;                    // distinct codes whose lookup failed
  bool credentials_refused = false;  // the service refused the key
};

// Looks up every code of the batch, in row order, and returns the batch with its outcomes.
// With the service's outcome store, a code checked the same day takes the kept outcome
// (listed in `reused`) and each new outcome is kept. Writes nothing into the rows. A set `cancel` stops
// further lookups (CancelledError).
QCoro::Task<MstCheckBatch> check_counterparties(std::shared_ptr<TaxPayerService> service, MstCheckBatch batch,
                                                std::function<void(int, int)> on_progress,
                                                CancelToken cancel = {});

struct MstCheckOutcome {
  MstCheckCounts counts;
  std::vector<CheckNote> notes;  // one per row of the batch
};

// Each row's new check note, replacing any earlier result, on rows without a code too (rows
// of a kept code keep theirs), and the counts of every code.
MstCheckOutcome apply_mst_check(const MstCheckBatch& batch);

}  // namespace pharnel

Q_DECLARE_METATYPE(pharnel::MstCheckBatch)
