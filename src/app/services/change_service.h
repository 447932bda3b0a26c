#pragma once
// What a search brings since the last search of the same days: each row new, changed (and
// how) or unchanged, and the invoices the portal no longer returns. The results are
// remembered per company, invoice type, source and status filter (ResultMemory); the
// comparison and the remembering run on a worker thread, never on the background loop,
// and never fail: when the store cannot be used, the search simply has no marks.

#include <QCoroTask>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/models/invoice.h"
#include "app/models/invoice_change.h"
#include "app/models/invoice_key.h"
#include "app/models/invoice_search.h"
#include "app/services/session_manager.h"
#include "app/storage/result_memory.h"

namespace pharnel {

// An invoice that the last search of its day returned and this one did not.
struct VanishedInvoice {
  InvoicePtr invoice;  // read from what was remembered
  // Says it is gone, and when it was first and last seen.
  InvoiceChange change;
  std::chrono::system_clock::time_point first_seen;
  std::chrono::system_clock::time_point last_seen;
};

struct SearchChanges {
  // False when nothing could be compared: no sign-in, no store, or the store failed.
  bool compared = false;
  std::vector<std::chrono::system_clock::time_point> previous_searches;  // oldest first
  // Who made each of them, in the office store (where colleagues share the searches); empty
  // in the local store, where they are the user's own.
  std::vector<std::string> previous_searched_by;
  int days = 0;
  int uncovered_days = 0;  // days of the range that no earlier search covered
  int new_count = 0;
  int changed_count = 0;
  // The rows with a mark, by the invoice they name.
  std::unordered_map<InvoiceKey, InvoiceChange> marks;
  std::vector<VanishedInvoice> vanished;

  // True when no day of the range was searched before.
  bool first() const { return compared && previous_searches.empty(); }
  const InvoiceChange* mark_of(const Invoice& invoice) const;
};

// The mark of each row that was compared, in order; a row not marked gets none.
std::vector<InvoiceChange> marks_of(const SearchChanges& changes, const InvoiceList& rows);

// What changed between two versions of one invoice among the fields an accountant compares
// (those the catalogue marks compared), in the catalogue's order; none when nothing did.
std::vector<FieldChange> describe_changes(const Invoice& before, const Invoice& after);

class ChangeService {
 public:
  // Without a memory nothing is compared.
  ChangeService(SessionManager& session_manager, std::shared_ptr<ResultMemory> memory);

  // Whether searches are remembered at all.
  bool remembers() const { return _memory != nullptr; }

  // Compares the whole result of a search made with `search_filter` with the last search of
  // each of its days by the signed-in company, and remembers it. A short result is neither
  // compared nor remembered (nothing compared): the last whole search stays the one the next
  // search is compared with. Reads the records on a worker thread: their portal fields must
  // not change meanwhile (they never do after a search). Never fails.
  QCoro::Task<SearchChanges> record_search(InvoiceSearchFilter search_filter, SearchedInvoices result);

  // Forgets every remembered result of the signed-in company; how many records went (0
  // before a login or without a memory). Fails with a message for the user when the store
  // cannot be written.
  QCoro::Task<int> forget();

 private:
  SessionManager& _session_manager;
  std::shared_ptr<ResultMemory> _memory;
};

}  // namespace pharnel
