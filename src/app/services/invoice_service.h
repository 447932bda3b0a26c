#pragma once
// Invoice search over both portal sources, and the fetching of full invoices with their
// product lines.

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "app/models/invoice.h"
#include "app/models/invoice_search.h"
#include "app/services/session_manager.h"
#include "app/storage/invoice_store.h"
#include "app/utils/cancel_token.h"
#include "app/utils/dates.h"
#include "app/utils/errors.h"
#include "config.h"

namespace pharnel {

// Called on the background loop with (done so far, total); must not touch widgets.
using ProgressCallback = std::function<void(int, int)>;

// The detail records in input order and how many inputs were skipped.
using DetailBatch = std::pair<InvoiceList, int>;

// A detail batch that the portal stopped serving part-way because it no longer accepts the
// session. The details fetched before stay in the store (when there is one), so that after
// a new login the same batch asks only for the missing ones.
struct MissingDetails {
  int missing = 0;  // of `total` inputs
  int total = 0;
  // The first few missing invoices as (series, number), portal text as it came.
  std::vector<std::pair<std::string, std::string>> first;
  bool kept = false;  // the fetched ones are in the store, so the next run asks only for the rest
  int stored = 0;     // details this run stored
};

class DetailsMissingError : public UnauthorizedError {
 public:
  explicit DetailsMissingError(MissingDetails details);
  MissingDetails details;
};

// Newest issue time first; records without a readable one last; ties keep their order.
InvoiceList newest_first(InvoiceList records);

class InvoiceService {
 public:
  // With a `store`, fetched details are kept there, and a detail batch takes the ones already
  // kept for the signed-in company from it instead of asking the portal again.
  explicit InvoiceService(SessionManager& session_manager, std::shared_ptr<InvoiceStore> store = nullptr);
  ~InvoiceService();
  InvoiceService(const InvoiceService&) = delete;
  InvoiceService& operator=(const InvoiceService&) = delete;

  // One page of one source (`mtt` chooses the POS source); its records carry is_mtt.
  QCoro::Task<InvoiceSearchResponse> search(InvoiceSearchFilter search_filter,
                                            std::optional<std::string> state = {},
                                            int size = DEFAULT_PAGE_SIZE, bool mtt = false,
                                            CancelToken cancel = {});

  // Every record of both sources, newest first. Fails whole on the first failing page. A
  // range over more than one calendar month is searched one month at a time, each source in
  // turn; the result is the one list that a single search would give. The first page of
  // every month of both sources is asked for before any second page, so that the whole total
  // is known before the progress moves: progress is reported once those first pages are in
  // (when they held records) and after every later page, as the records received over the
  // total announced, and never goes back. When a search over several months fails because the
  // session expired, its months already fetched whole are kept, and the same search by the
  // same company (after a new login) asks only for the others. Once `cancel` is set no further
  // page is asked for and the search fails with CancelledError.
  QCoro::Task<InvoiceList> search_all(InvoiceSearchFilter search_filter, int page_size = DEFAULT_PAGE_SIZE,
                                      ProgressCallback on_progress = {}, CancelToken cancel = {});
  // The same search, with whether it is whole: a source that stopped short of the total it
  // announced (a page empty, or without a next-page cursor, too early) makes it short, with
  // the records received and announced over every month and source.
  QCoro::Task<SearchedInvoices> search_all_checked(InvoiceSearchFilter search_filter,
                                                   int page_size = DEFAULT_PAGE_SIZE,
                                                   ProgressCallback on_progress = {},
                                                   CancelToken cancel = {});

  // A new record: the full invoice with its lines, with the list record's is_mtt.
  QCoro::Task<InvoicePtr> get_detail(InvoicePtr invoice, InvoiceType invoice_type);

  // Fetches every detail with at most `max_concurrency` outstanding; a failed invoice is
  // logged, skipped and counted, and the batch goes on. With a store, the stored details
  // count as done at once (one progress report) and only the others are fetched, then stored.
  // When the portal stops accepting the session, no further detail is asked for (each still
  // counts in the progress); the details fetched are stored and the batch fails with
  // DetailsMissingError, whose text names how many are missing and why. Once `cancel` is set
  // no further detail is asked for either; the details fetched so far are still stored, and
  // the batch fails with CancelledError. In the office store, where other PCs may fetch the
  // same details at the same moment, each part of a write batch is claimed before it is
  // fetched, and the details another PC claimed are read from the store once it stored them.
  QCoro::Task<DetailBatch> get_details_for_all(InvoiceList invoices, InvoiceType invoice_type,
                                               ProgressCallback on_progress = {},
                                               int max_concurrency = DETAIL_FETCH_CONCURRENCY,
                                               CancelToken cancel = {});
  // The same batch with one slot per input, empty where the invoice was skipped, so that
  // each detail can be paired with its list record. Once `cancel` is set, the fetches not
  // yet started are skipped without a request, and the batch ends without failing.
  QCoro::Task<DetailBatch> get_detail_slots(InvoiceList invoices, InvoiceType invoice_type,
                                            ProgressCallback on_progress = {}, CancelToken cancel = {},
                                            int max_concurrency = DETAIL_FETCH_CONCURRENCY);

  // The detail of one invoice: the stored one when there is one (no request), else fetched
  // once through the same client and pacing as a batch, then stored. The list record's
  // fresh fields win over stored ones. Unlike a batch it fails with the fetch's own error
  // (an expired login is an UnauthorizedError), so that the caller can say what went wrong.
  // In the office store, one that another PC is fetching at that moment is read from the
  // store once that PC stored it (or fetched after all once its claim expired).
  QCoro::Task<InvoicePtr> get_invoice_detail(InvoicePtr invoice, InvoiceType invoice_type);

  // How many of `invoices` have a stored detail for the signed-in company; 0 without a
  // store, before a login, or when the store cannot be read. Never fails.
  QCoro::Task<int> count_stored(InvoiceList invoices);
  // Whether fetched details are kept (a store was given).
  bool keeps_details() const { return _store != nullptr; }
  // Those of `invoices` without a stored detail for the signed-in company, in input order;
  // all of them without a store, before a login, or when the store cannot be read.
  QCoro::Task<InvoiceList> missing_details(InvoiceList invoices);
  // How long this service's claims on details hold off other PCs and how often a batch
  // waiting for another PC's details looks for them (OFFICE_CLAIM_SECONDS and
  // OFFICE_CLAIM_POLL_SECONDS unless set).
  void set_claim_timing(int claim_seconds, double poll_seconds) {
    _claim_seconds = claim_seconds;
    _poll_seconds = poll_seconds;
  }
  // Removes every stored detail of the signed-in company and gives how many went; 0
  // without a store or before a login. Fails with a message for the user when the store
  // cannot be written.
  QCoro::Task<int> clear_store();

 private:
  struct _SearchRun;
  struct _SourcePart;
  struct _InterruptedSearch;
  // Asks the next page of one source for one month (or the whole range).
  QCoro::Task<void> _search_page(_SourcePart& part, int page_size, _SearchRun& run);
  struct _DetailRun;
  struct _Fetched {
    InvoicePtr record;
    std::string body;  // the answer as the portal sent it
  };
  QCoro::Task<_Fetched> _fetch_detail(InvoicePtr invoice, InvoiceType invoice_type, CancelToken cancel = {});
  QCoro::Task<void> _fetch_into(_DetailRun& run, std::size_t index);
  QCoro::Task<void> _take_stored(_DetailRun& run, std::vector<std::size_t> indices = {});
  // The office store's way: the inputs fetched a write batch at a time, each batch claimed
  // first; those another PC is fetching are read from the store once it stored them.
  QCoro::Task<void> _fetch_claimed(_DetailRun& run, std::vector<std::size_t> indices);
  // Before one detail is fetched in the office store: true when this service took its claim,
  // false when it was read from the store meanwhile (in the run's result) or is to be fetched
  // without a claim (the store failed, or it is stored but no longer reads).
  QCoro::Task<bool> _claim_one(_DetailRun& run);
  // One pass of it: the inputs it left to another PC, or found stored since the batch read
  // the store (added to `stored` too). Those in `refetch` (found stored by the pass before,
  // and still not read from the store since) are fetched all the same: they no longer read.
  QCoro::Task<std::vector<std::size_t>> _fetch_claimed_pass(_DetailRun& run, std::vector<std::size_t> indices,
                                                            const std::set<std::size_t>& refetch,
                                                            std::set<std::size_t>& stored);
  QCoro::Task<void> _store_pending(_DetailRun& run);
  std::optional<std::string> _store_company() const;
  // Which company's store the run uses, and the store's clears as it begins.
  void _use_store(_DetailRun& run) const;

  SessionManager& _session_manager;
  std::shared_ptr<InvoiceStore> _store;
  int _claim_seconds = OFFICE_CLAIM_SECONDS;
  double _poll_seconds = OFFICE_CLAIM_POLL_SECONDS;
  // The last search that an expired session cut short (on the background loop only).
  std::unique_ptr<_InterruptedSearch> _interrupted;
};

}  // namespace pharnel
