#pragma once
// Invoice search over both portal sources, and the fetching of full invoices with their
// product lines.

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/models/invoice.h"
#include "app/models/invoice_search.h"
#include "app/services/session_manager.h"
#include "app/storage/invoice_store.h"
#include "app/utils/dates.h"
#include "config.h"

namespace pharnel {

// Called on the background loop with (done so far, total); must not touch widgets.
using ProgressCallback = std::function<void(int, int)>;

// The detail records in input order and how many inputs were skipped.
using DetailBatch = std::pair<InvoiceList, int>;

class InvoiceService {
 public:
  // With a `store`, fetched details are kept there, and a detail batch takes the ones already
  // kept for the signed-in company from it instead of asking the portal again.
  explicit InvoiceService(SessionManager& session_manager, std::shared_ptr<InvoiceStore> store = nullptr);

  // One page of one source (`mtt` chooses the POS source); its records carry is_mtt.
  QCoro::Task<InvoiceSearchResponse> search(InvoiceSearchFilter search_filter,
                                            std::optional<std::string> state = {},
                                            int size = DEFAULT_PAGE_SIZE, bool mtt = false);

  // Every record of both sources, newest first. Fails whole on the first failing page. A
  // range over more than one calendar month is searched one month at a time, each source in
  // turn; the result is the one list that a single search would give. Progress counts the
  // records received so far over the total announced so far, both over every month.
  QCoro::Task<InvoiceList> search_all(InvoiceSearchFilter search_filter, int page_size = DEFAULT_PAGE_SIZE,
                                      ProgressCallback on_progress = {});

  // A new record: the full invoice with its lines, with the list record's is_mtt.
  QCoro::Task<InvoicePtr> get_detail(InvoicePtr invoice, InvoiceType invoice_type);

  // Fetches every detail with at most `max_concurrency` outstanding; a failed invoice is
  // logged, skipped and counted, and the batch goes on. With a store, the stored details
  // count as done at once (one progress report) and only the others are fetched, then stored.
  QCoro::Task<DetailBatch> get_details_for_all(InvoiceList invoices, InvoiceType invoice_type,
                                               ProgressCallback on_progress = {},
                                               int max_concurrency = DETAIL_FETCH_CONCURRENCY);

  // How many of `invoices` have a stored detail for the signed-in company; 0 without a
  // store, before a login, or when the store cannot be read. Never fails.
  QCoro::Task<int> count_stored(InvoiceList invoices);
  // Removes every stored detail of the signed-in company and gives how many went; 0
  // without a store or before a login. Fails with a message for the user when the store
  // cannot be written.
  QCoro::Task<int> clear_store();

 private:
  struct _SearchRun;
  // Pages through one source for one month (or the whole range); records issued at or after
  // `keep_before` are left to the next month.
  QCoro::Task<void> _search_source(const InvoiceSearchFilter& piece, std::optional<VnDateTime> keep_before,
                                   int page_size, bool mtt, _SearchRun& run);
  struct _DetailRun;
  struct _Fetched {
    InvoicePtr record;
    std::string body;  // the answer as the portal sent it
  };
  QCoro::Task<_Fetched> _fetch_detail(InvoicePtr invoice, InvoiceType invoice_type);
  QCoro::Task<void> _fetch_into(_DetailRun& run, std::size_t index);
  QCoro::Task<void> _take_stored(_DetailRun& run);
  QCoro::Task<void> _store_pending(_DetailRun& run);
  std::optional<std::string> _store_company() const;

  SessionManager& _session_manager;
  std::shared_ptr<InvoiceStore> _store;
};

}  // namespace pharnel
