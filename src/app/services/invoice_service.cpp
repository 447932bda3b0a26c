#include "app/services/invoice_service.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/logger.h"
#include "app/models/invoice_dates.h"
#include "app/utils/dates.h"
#include "app/utils/errors.h"
#include "app/utils/safe_file.h"
#include "app/utils/safe_text.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.services.invoice_service");
  return channel;
}

// Writes of a detail batch that may fail in a row (each after the store's busy time-out)
// before the batch goes on without the store.
const int _STORE_ATTEMPTS = 3;

const char* _source_flag(bool value) {
  return value ? "True" : "False";
}

const std::string& _search_endpoint(InvoiceType type, bool mtt) {
  if (type == InvoiceType::SOLD) return mtt ? SOLD_SCO_SEARCH_ENDPOINT : SOLD_SEARCH_ENDPOINT;
  return mtt ? PURCHASE_SCO_SEARCH_ENDPOINT : PURCHASE_SEARCH_ENDPOINT;
}

const std::string& _search_action(InvoiceType type, bool mtt) {
  if (type == InvoiceType::SOLD) return mtt ? ACTION_SEARCH_SOLD_MTT : ACTION_SEARCH_SOLD;
  return mtt ? ACTION_SEARCH_PURCHASE_MTT : ACTION_SEARCH_PURCHASE;
}

const std::string& _view_action(InvoiceType type, bool mtt) {
  if (type == InvoiceType::SOLD) return mtt ? ACTION_VIEW_SOLD_MTT : ACTION_VIEW_SOLD;
  return mtt ? ACTION_VIEW_PURCHASE_MTT : ACTION_VIEW_PURCHASE;
}

// Records without a readable issue time sort as the earliest moment, so they come last.
VnDateTime _issue_moment(const Invoice& invoice) {
  static const VnDateTime earliest{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
  return issue_moment(invoice).value_or(earliest);
}

InvoiceList _newest_first(InvoiceList records) {
  std::vector<std::pair<VnDateTime, InvoicePtr>> keyed;
  keyed.reserve(records.size());
  for (auto& record : records) keyed.emplace_back(_issue_moment(*record), std::move(record));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  InvoiceList sorted;
  sorted.reserve(keyed.size());
  for (auto& entry : keyed) sorted.push_back(std::move(entry.second));
  return sorted;
}

// One month of a search; the records issued at or after `keep_before` belong to the next one.
struct _SearchPiece {
  InvoiceSearchFilter filter;
  std::optional<VnDateTime> keep_before;
};

// A range within one calendar month, or one that cannot be split (unreadable dates, the start
// after the end), is one piece: the filter as it is. A longer range gets one piece per month,
// the first and last partial. Each piece but the last asks up to the next month's 00:00:00
// inclusive, so that no comparison of fractions of a second at the portal can lose an invoice
// of a month's last second; what that bound also brings from the next month is dropped by the
// client, by the same moment, so nothing is counted twice.
std::vector<_SearchPiece> _month_pieces(const InvoiceSearchFilter& filter) {
  const auto from = read_date(filter.from_date), to = read_date(filter.to_date);
  if (!from || !to || *from > *to || (from->year() == to->year() && from->month() == to->month()))
    return {_SearchPiece{filter, std::nullopt}};
  std::vector<_SearchPiece> pieces;
  Date start = *from;
  while (true) {
    const Date next_month{(std::chrono::year_month{start.year(), start.month()} + std::chrono::months{1}) /
                          std::chrono::day{1}};
    _SearchPiece piece{filter, std::nullopt};
    piece.filter.from_date = pieces.empty() ? filter.from_date : format_date(start);
    if (next_month > *to) {
      piece.filter.to_date = filter.to_date;
      pieces.push_back(std::move(piece));
      return pieces;
    }
    piece.filter.to_date = format_date(Date{std::chrono::sys_days(next_month) - std::chrono::days{1}});
    piece.filter.until_midnight_of = format_date(next_month);
    piece.keep_before = start_of_vn_day(next_month);
    pieces.push_back(std::move(piece));
    start = next_month;
  }
}

// Keeps the first of records that name the same invoice; returns how many were dropped. A
// record whose key names nothing is always kept.
std::size_t _drop_repeats(InvoiceList& records) {
  std::unordered_set<InvoiceKey> seen;
  seen.reserve(records.size());
  const auto kept = std::remove_if(records.begin(), records.end(), [&](const InvoicePtr& record) {
    InvoiceKey key = InvoiceKey::of(*record);
    return !key.names_nothing() && !seen.insert(std::move(key)).second;
  });
  const auto dropped = static_cast<std::size_t>(records.end() - kept);
  records.erase(kept, records.end());
  return dropped;
}

std::vector<InvoiceKey> _keys_of(const InvoiceList& invoices) {
  std::vector<InvoiceKey> keys;
  keys.reserve(invoices.size());
  for (const auto& invoice : invoices) keys.push_back(InvoiceKey::of(*invoice));
  return keys;
}

// What the user is told about the missing details is built by the window from these facts.
MissingDetails _missing_details(const InvoiceList& invoices, const std::vector<std::size_t>& missing,
                                bool kept, int stored) {
  constexpr std::size_t shown = 5;
  MissingDetails details{
      static_cast<int>(missing.size()), static_cast<int>(invoices.size()), {}, kept, stored};
  for (std::size_t i = 0; i < missing.size() && i < shown; ++i) {
    const Invoice& invoice = *invoices[missing[i]];
    details.first.emplace_back(invoice.khhdon.value_or(""), invoice.shdon.value_or("?"));
  }
  return details;
}

}  // namespace

// One source over one month of a search (or over the whole range), as far as it has got.
struct InvoiceService::_SourcePart {
  InvoiceSearchFilter filter;
  std::optional<VnDateTime> keep_before;  // records issued from then on belong to the next month
  bool mtt = false;
  std::optional<std::string> cursor{};
  bool started = false;
  long long total = 0;
  long long fetched = 0;
  bool done = false;
  InvoiceList records{};
};

// What a search has gathered so far over its months and sources.
struct InvoiceService::_SearchRun {
  const ProgressCallback& on_progress;
  const CancelToken& cancel;
  long long fetched = 0;
  long long combined_total = 0;
  bool short_read = false;  // some source stopped before its announced total

  void report() const {
    if (on_progress) on_progress(static_cast<int>(fetched), static_cast<int>(combined_total));
  }
};

// The parts of a search that the portal stopped serving because the session expired: the
// whole ones are kept, so that the same search after a new login asks only for the rest.
struct InvoiceService::_InterruptedSearch {
  std::string key;
  std::vector<_SourcePart> parts;
};

// The state of one detail batch; it lives in the frame of get_details_for_all, which
// outlasts every fetch.
struct InvoiceService::_DetailRun {
  const InvoiceList& invoices;
  InvoiceType invoice_type;
  const ProgressCallback& on_progress;
  const CancelToken& cancel;
  AsyncSemaphore semaphore;
  InvoiceList results;  // one per input, empty when skipped
  int finished = 0;
  int skipped = 0;
  // The company whose store this batch uses; reset when the store fails, so that the rest
  // of the batch goes on as without one.
  std::optional<std::string> store_company{};
  // The store's clears when the batch began: after a clear the batch writes nothing more.
  std::uint64_t store_clears = 0;
  // The clears of any program (another PC's too) when the batch read the store.
  std::shared_ptr<std::optional<long long>> store_shared_clears =
      std::make_shared<std::optional<long long>>();
  int store_failures = 0;               // writes that failed in a row
  std::vector<StoredDetail> pending{};  // fetched, not yet written
  // Set when the portal answers that the session is no longer accepted: the fetches not yet
  // under way are not sent, since every one of them would fail the same way.
  bool session_expired = false;
  // Set with session_expired: the fetches already past their permit and waiting for their
  // turn of the pacing stop there instead of sending a request that cannot succeed.
  CancelToken stop = cancel.child();
  std::vector<std::size_t> missing{};  // inputs left without a detail because of it
  int stored = 0;                      // details of this batch that reached the store
};

InvoiceService::InvoiceService(SessionManager& session_manager, std::shared_ptr<InvoiceStore> store)
    : _session_manager(session_manager), _store(std::move(store)) {}

InvoiceService::~InvoiceService() = default;

std::optional<std::string> InvoiceService::_store_company() const {
  if (!_store) return std::nullopt;
  return _session_manager.company_tax_code();
}

void InvoiceService::_use_store(_DetailRun& run) const {
  run.store_company = _store_company();
  if (!run.store_company) return;
  // A store that failed in an earlier job is tried again.
  _store->backend()->new_job();
  run.store_clears = _store->clears();
}

QCoro::Task<InvoiceSearchResponse> InvoiceService::search(InvoiceSearchFilter search_filter,
                                                          std::optional<std::string> state, int size,
                                                          bool mtt, CancelToken cancel) {
  log().info("Search action: %s", _search_action(search_filter.invoice_type, mtt));
  Headers headers = _session_manager.get_auth_headers();
  QueryParams params = search_filter.to_query_params(size);
  if (state && !state->empty()) params.emplace_back(PAGINATION_STATE_PARAM_NAME, *state);
  const HttpResponse response = co_await _session_manager.http_client().get(
      _search_endpoint(search_filter.invoice_type, mtt), std::move(headers), std::move(params),
      std::move(cancel), ClientErrorAnswer::Fail);
  InvoiceSearchResponse page = response.record(&InvoiceSearchResponse::from_answer);
  if (mtt) {
    for (auto& record : page.datas) record->is_mtt = true;
  }
  co_return page;
}

QCoro::Task<void> InvoiceService::_search_page(_SourcePart& part, int page_size, _SearchRun& run) {
  const char* source = _source_flag(part.mtt);
  InvoiceSearchResponse page = co_await search(part.filter, part.cursor, page_size, part.mtt, run.cancel);
  if (!part.started) {
    part.started = true;
    part.total = page.total;
    run.combined_total += part.total;
  }
  if (page.datas.empty()) {
    log().warning("Page returned no records (mtt=%s) while %d/%d retrieved for this source; stopping.",
                  source, part.fetched, part.total);
    if (part.fetched < part.total) run.short_read = true;
    part.done = true;
    co_return;
  }
  part.fetched += static_cast<long long>(page.datas.size());
  run.fetched += static_cast<long long>(page.datas.size());
  for (auto& record : page.datas) {
    if (part.keep_before && _issue_moment(*record) >= *part.keep_before) continue;  // the next month's
    part.records.push_back(std::move(record));
  }
  part.cursor = std::move(page.state);
  if (part.fetched >= part.total) {
    part.done = true;
  } else if (!part.cursor || part.cursor->empty()) {
    log().warning("No next-page cursor (state) but only %d/%d retrieved for this source (mtt=%s); stopping.",
                  part.fetched, part.total, source);
    run.short_read = true;
    part.done = true;
  }
}

namespace {

// What makes two searches the same search for taking up an interrupted one.
std::string _search_key(const std::optional<std::string>& company, const InvoiceSearchFilter& filter,
                        int page_size) {
  return company.value_or("") + "\x1f" + std::to_string(static_cast<int>(filter.invoice_type)) + "\x1f" +
         std::to_string(page_size) + "\x1f" + filter.to_search_param();
}

}  // namespace

QCoro::Task<InvoiceList> InvoiceService::search_all(InvoiceSearchFilter search_filter, int page_size,
                                                    ProgressCallback on_progress, CancelToken cancel) {
  QCoro::Task<SearchedInvoices> searching =
      search_all_checked(std::move(search_filter), page_size, std::move(on_progress), std::move(cancel));
  SearchedInvoices result = co_await searching;
  co_return std::move(result.invoices);
}

QCoro::Task<SearchedInvoices> InvoiceService::search_all_checked(InvoiceSearchFilter search_filter,
                                                                 int page_size, ProgressCallback on_progress,
                                                                 CancelToken cancel) {
  // The user waits for it: a prefetch of details steps aside until it ends.
  const AsyncHold user_job = _session_manager.http_client().rate_limiter().user_job();
  const std::vector<_SearchPiece> pieces = _month_pieces(search_filter);
  _SearchRun run{on_progress, cancel};
  std::vector<_SourcePart> parts;
  parts.reserve(2 * pieces.size());
  for (const bool mtt : {false, true}) {
    for (const _SearchPiece& piece : pieces)
      parts.push_back(_SourcePart{piece.filter, piece.keep_before, mtt});
  }
  // A search over several months that the session cut takes up its whole months again.
  const std::string key = _search_key(_session_manager.company_tax_code(), search_filter, page_size);
  std::unique_ptr<_InterruptedSearch> interrupted = std::move(_interrupted);
  if (interrupted && interrupted->key == key && pieces.size() > 1) {
    int taken = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!interrupted->parts[i].done) continue;
      parts[i] = std::move(interrupted->parts[i]);
      run.fetched += parts[i].fetched;
      run.combined_total += parts[i].total;
      ++taken;
    }
    log().info("Taking up an interrupted search: %d of %d months and sources already fetched.", taken,
               static_cast<int>(parts.size()));
  }
  interrupted.reset();

  try {
    // The first page of every month of both sources comes first: once every total is known,
    // the progress only ever moves forward over the whole search.
    for (std::size_t index = 0; index < parts.size(); ++index) {
      _SourcePart& part = parts[index];
      if (part.started) continue;
      if (pieces.size() > 1) {
        log().info("Searching %s to %s (month %d of %d, mtt=%s)", part.filter.from_date, part.filter.to_date,
                   static_cast<int>(index % pieces.size() + 1), static_cast<int>(pieces.size()),
                   _source_flag(part.mtt));
      }
      co_await _search_page(part, page_size, run);
    }
    if (run.fetched > 0) run.report();
    for (_SourcePart& part : parts) {
      while (!part.done) {
        co_await _search_page(part, page_size, run);
        run.report();
      }
    }
  } catch (const UnauthorizedError&) {
    if (pieces.size() > 1)
      _interrupted = std::make_unique<_InterruptedSearch>(_InterruptedSearch{key, std::move(parts)});
    throw;
  }

  InvoiceList records;  // regular source first, each source's months in order
  for (_SourcePart& part : parts) {
    records.insert(records.end(), std::make_move_iterator(part.records.begin()),
                   std::make_move_iterator(part.records.end()));
  }
  if (pieces.size() > 1) {
    // The months meet without overlap, so nothing should be dropped here; a portal that
    // answered a record twice anyway must not show it twice.
    const std::size_t dropped = _drop_repeats(records);
    if (dropped > 0)
      log().warning("Dropped %d record(s) that more than one month returned.", static_cast<int>(dropped));
  }
  SearchedInvoices result{_newest_first(std::move(records))};
  if (run.short_read) {
    result.shortfall = SearchShortfall{run.fetched, run.combined_total};
    log().warning("The search is short: %d of %d announced records arrived.", static_cast<int>(run.fetched),
                  static_cast<int>(run.combined_total));
  }
  co_return result;
}

QCoro::Task<InvoicePtr> InvoiceService::get_detail(InvoicePtr invoice, InvoiceType invoice_type) {
  _Fetched fetched = co_await _fetch_detail(std::move(invoice), invoice_type);
  co_return std::move(fetched.record);
}

QCoro::Task<InvoiceService::_Fetched> InvoiceService::_fetch_detail(InvoicePtr invoice,
                                                                    InvoiceType invoice_type,
                                                                    CancelToken cancel) {
  const bool mtt = invoice->is_mtt;
  log().info("View action: %s", _view_action(invoice_type, mtt));
  Headers headers = _session_manager.get_auth_headers();
  // A missing field still goes out, as its name with an empty value.
  QueryParams params = {{"nbmst", invoice->nbmst},
                        {"khhdon", invoice->khhdon},
                        {"shdon", invoice->shdon},
                        {"khmshdon", invoice->khmshdon}};
  HttpResponse response = co_await _session_manager.http_client().get(
      mtt ? INVOICE_SCO_DETAIL_ENDPOINT : INVOICE_DETAIL_ENDPOINT, std::move(headers), std::move(params),
      std::move(cancel), ClientErrorAnswer::Fail);
  auto detail = std::make_shared<Invoice>(response.record(&Invoice::from_json));
  detail->is_mtt = mtt;
  co_return _Fetched{std::move(detail), std::move(response.body)};
}

QCoro::Task<void> InvoiceService::_fetch_into(_DetailRun& run, std::size_t index) {
  const InvoicePtr& invoice = run.invoices[index];
  {
    auto permit = co_await run.semaphore.acquire();
    try {
      if (run.cancel.cancelled()) {
        // A cancelled batch lets its waiting fetches through without a request or a log line.
        ++run.skipped;
      } else if (run.session_expired) {
        run.missing.push_back(index);
      } else {
        _Fetched fetched = co_await _fetch_detail(invoice, run.invoice_type, run.stop);
        run.results[index] = std::move(fetched.record);
        if (run.store_company) run.pending.push_back({InvoiceKey::of(*invoice), std::move(fetched.body)});
      }
    } catch (const CancelledError&) {
      // Stopped at its pacing wait, before its request.
      if (run.session_expired && !run.cancel.cancelled()) {
        run.missing.push_back(index);
      } else {
        ++run.skipped;
      }
    } catch (const UnauthorizedError&) {
      if (!run.session_expired) {
        log().exception(
            "The portal no longer accepts the session; the details not yet asked for are not sent.");
      }
      run.session_expired = true;
      run.stop.cancel();
      run.missing.push_back(index);
    } catch (...) {
      log().exception("Failed to fetch detail for invoice shdon=%s khhdon=%s; skipping.",
                      invoice->shdon.value_or(""), invoice->khhdon.value_or(""));
      ++run.skipped;
    }
  }
  ++run.finished;
  if (run.on_progress) run.on_progress(run.finished, static_cast<int>(run.invoices.size()));
  if (run.store_company && run.pending.size() >= static_cast<std::size_t>(INVOICE_STORE_WRITE_BATCH)) {
    co_await _store_pending(run);
  }
}

QCoro::Task<void> InvoiceService::_take_stored(_DetailRun& run, std::vector<std::size_t> indices) {
  // The whole batch at its start; later, the inputs another PC was fetching, whose reading
  // must not take the clears again: a clear since the start still stops this batch's writes.
  const bool whole = indices.empty();
  if (whole) {
    for (std::size_t i = 0; i < run.invoices.size(); ++i) indices.push_back(i);
  }
  InvoiceList asked;
  for (const std::size_t index : indices) asked.push_back(run.invoices[index]);
  // Reading and merging run on a worker: a thousand records would hold the loop far too
  // long. The list records' portal fields are never written after a search, so reading
  // them there is safe.
  auto read = [store = _store, company = *run.store_company, keys = _keys_of(asked), invoices = asked,
               shared_clears = whole ? run.store_shared_clears : nullptr] {
    auto records = store->load_records(company, keys, shared_clears.get());
    if (records) {
      for (std::size_t i = 0; i < records->size(); ++i) {
        // What the portal sends with the list may have changed since the detail was stored.
        if ((*records)[i]) take_list_members(*(*records)[i], *invoices[i]);
      }
    }
    return records;
  };
  QCoro::Task<std::optional<NewInvoiceList>> reading = run_blocking(std::move(read));
  std::optional<NewInvoiceList> stored = co_await reading;
  if (!stored) {
    run.store_company.reset();
    co_return;
  }
  int found = 0;
  for (std::size_t i = 0; i < stored->size(); ++i) {
    if ((*stored)[i] && !run.results[indices[i]]) {
      run.results[indices[i]] = std::move((*stored)[i]);
      ++run.finished;
      ++found;
    }
  }
  const int total = static_cast<int>(run.invoices.size());
  if (whole) {
    log().info("Using %d stored details; fetching %d.", run.finished, total - run.finished);
  } else {
    log().info("%d details that another PC fetched read from the store.", found);
  }
  if (found > 0 && run.on_progress) run.on_progress(run.finished, total);
}

QCoro::Task<std::vector<std::size_t>> InvoiceService::_fetch_claimed_pass(
    _DetailRun& run, std::vector<std::size_t> indices, const std::set<std::size_t>& refetch,
    std::set<std::size_t>& stored) {
  std::vector<std::size_t> others;
  const auto batch = static_cast<std::size_t>(INVOICE_STORE_WRITE_BATCH);
  for (std::size_t from = 0; from < indices.size(); from += batch) {
    const std::vector<std::size_t> part(
        indices.begin() + static_cast<long>(from),
        indices.begin() + static_cast<long>(std::min(indices.size(), from + batch)));
    std::vector<InvoiceStore::Claim> ours(part.size(), InvoiceStore::Claim::TAKEN);
    InvoiceList asked;
    for (const std::size_t index : part) asked.push_back(run.invoices[index]);
    const std::vector<InvoiceKey> keys = _keys_of(asked);
    // Once the store failed, a cancel or an expired session, the rest goes as without claims.
    const bool claiming = run.store_company && !run.cancel.cancelled() && !run.session_expired;
    if (claiming) {
      auto claim = [store = _store, company = *run.store_company, keys, seconds = _claim_seconds] {
        return store->claim(company, keys, seconds);
      };
      QCoro::Task<std::optional<std::vector<InvoiceStore::Claim>>> claiming_task =
          run_blocking(std::move(claim));
      // A store that cannot take claims leaves every detail to this batch: fetched twice at
      // worst, never missing.
      if (auto taken = co_await claiming_task) ours = std::move(*taken);
    }
    std::vector<QCoro::Task<void>> fetches;
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (ours[i] == InvoiceStore::Claim::STORED) stored.insert(part[i]);
      const bool fetch = ours[i] == InvoiceStore::Claim::TAKEN ||
                         (ours[i] == InvoiceStore::Claim::STORED && refetch.count(part[i]));
      if (!fetch) {
        others.push_back(part[i]);
      } else if (!run.results[part[i]]) {
        fetches.push_back(_fetch_into(run, part[i]));
      }
    }
    co_await when_all(std::move(fetches));
    if (!claiming) continue;
    // Stored, then given up: another PC waiting for these finds them stored, or (for a
    // failed one) takes the claim and fetches it itself.
    while (run.store_company && !run.pending.empty()) co_await _store_pending(run);
    if (run.store_company) {
      auto release = [store = _store, company = *run.store_company, keys] {
        return store->release(company, keys);
      };
      QCoro::Task<bool> releasing = run_blocking(std::move(release));
      co_await releasing;
    }
  }
  co_return others;
}

QCoro::Task<void> InvoiceService::_fetch_claimed(_DetailRun& run, std::vector<std::size_t> indices) {
  std::set<std::size_t> stored;
  const std::set<std::size_t> none;
  QCoro::Task<std::vector<std::size_t>> first = _fetch_claimed_pass(run, std::move(indices), none, stored);
  std::vector<std::size_t> waiting = co_await first;
  while (!waiting.empty()) {
    if (!run.store_company || run.cancel.cancelled() || run.session_expired) {
      // Not waiting for another PC any longer: these go as without a store (a cancel or an
      // expired session lets them through without a request).
      std::vector<QCoro::Task<void>> fetches;
      for (const std::size_t index : waiting) fetches.push_back(_fetch_into(run, index));
      co_await when_all(std::move(fetches));
      co_return;
    }
    // What the other PC stored meanwhile is read; the rest is claimed again, which works
    // once the other PC gave it up or its claim expired.
    co_await _take_stored(run, waiting);
    std::erase_if(waiting, [&](std::size_t index) { return run.results[index] != nullptr; });
    if (waiting.empty()) break;
    const std::set<std::size_t> refetch = std::exchange(stored, {});
    QCoro::Task<std::vector<std::size_t>> pass = _fetch_claimed_pass(run, waiting, refetch, stored);
    const std::size_t before = waiting.size();
    waiting = co_await pass;
    // Still another PC's: its fetches run; look again after a pause.
    if (!waiting.empty() && waiting.size() == before) co_await sleep_for(_poll_seconds);
  }
}

QCoro::Task<void> InvoiceService::_store_pending(_DetailRun& run) {
  const std::size_t count = run.pending.size();
  std::vector<StoredDetail> details = std::exchange(run.pending, {});
  auto write = [store = _store, company = *run.store_company, details, clears = run.store_clears,
                shared_clears = *run.store_shared_clears] {
    return store->save(company, details, clears, shared_clears);
  };
  QCoro::Task<bool> writing = run_blocking(std::move(write));
  const bool saved = co_await writing;
  if (saved) {
    run.stored += static_cast<int>(count);
    run.store_failures = 0;
    co_return;
  }
  // The store has logged why. A store busy for a moment (another program remembering a
  // search) gets the same details again with the next write; only one that keeps failing
  // is left out for the rest of the batch.
  if (++run.store_failures >= _STORE_ATTEMPTS) {
    run.store_company.reset();
    co_return;
  }
  details.insert(details.end(), std::make_move_iterator(run.pending.begin()),
                 std::make_move_iterator(run.pending.end()));
  run.pending = std::move(details);
}

QCoro::Task<DetailBatch> InvoiceService::get_details_for_all(InvoiceList invoices, InvoiceType invoice_type,
                                                             ProgressCallback on_progress,
                                                             int max_concurrency, CancelToken cancel) {
  QCoro::Task<DetailBatch> batch =
      get_detail_slots(std::move(invoices), invoice_type, std::move(on_progress), cancel, max_concurrency);
  DetailBatch filled = co_await batch;
  cancel.throw_if_cancelled();
  std::erase(filled.first, nullptr);
  co_return filled;
}

QCoro::Task<DetailBatch> InvoiceService::get_detail_slots(InvoiceList invoices, InvoiceType invoice_type,
                                                          ProgressCallback on_progress, CancelToken cancel,
                                                          int max_concurrency) {
  const AsyncHold user_job = _session_manager.http_client().rate_limiter().user_job();
  // No permit at all would leave every fetch waiting for ever.
  _DetailRun run{invoices,
                 invoice_type,
                 on_progress,
                 cancel,
                 AsyncSemaphore(std::max(1, max_concurrency)),
                 InvoiceList(invoices.size())};
  if (!invoices.empty()) _use_store(run);
  if (run.store_company) co_await _take_stored(run);
  if (run.store_company && _store->claims()) {
    // Other PCs may be fetching the same details at this moment.
    std::vector<std::size_t> missing;
    for (std::size_t index = 0; index < invoices.size(); ++index) {
      if (!run.results[index]) missing.push_back(index);
    }
    QCoro::Task<void> claimed = _fetch_claimed(run, std::move(missing));
    co_await claimed;
  } else {
    std::vector<QCoro::Task<void>> fetches;
    fetches.reserve(invoices.size());
    for (std::size_t index = 0; index < invoices.size(); ++index) {
      if (!run.results[index]) fetches.push_back(_fetch_into(run, index));
    }
    co_await when_all(std::move(fetches));
  }
  // What was fetched before a cancel is kept, so that the next run asks only for the rest.
  while (run.store_company && !run.pending.empty()) co_await _store_pending(run);
  // A user who stopped the batch is told that, not what the stop left missing.
  if (!run.missing.empty() && !cancel.cancelled()) {
    std::sort(run.missing.begin(), run.missing.end());
    throw DetailsMissingError(
        _missing_details(invoices, run.missing, run.store_company.has_value(), run.stored));
  }
  co_return DetailBatch{std::move(run.results), run.skipped};
}

QCoro::Task<InvoicePtr> InvoiceService::get_invoice_detail(InvoicePtr invoice, InvoiceType invoice_type) {
  const InvoiceList one{invoice};
  const ProgressCallback no_progress;
  const CancelToken no_cancel;
  _DetailRun run{one, invoice_type, no_progress, no_cancel, AsyncSemaphore(1), InvoiceList(1)};
  _use_store(run);
  if (run.store_company) co_await _take_stored(run);
  if (run.results.front()) co_return run.results.front();
  bool claimed = false;
  if (run.store_company && _store->claims()) {
    QCoro::Task<bool> claiming = _claim_one(run);
    claimed = co_await claiming;
    if (run.results.front()) co_return run.results.front();
  }
  // Not through _fetch_into, which would log and swallow the failure this caller must show.
  std::optional<_Fetched> fetched;
  std::exception_ptr failure;
  try {
    fetched = co_await _fetch_detail(invoice, invoice_type);
  } catch (...) {
    failure = std::current_exception();
  }
  if (fetched && run.store_company) {
    run.pending.push_back({InvoiceKey::of(*invoice), std::move(fetched->body)});
    while (run.store_company && !run.pending.empty()) co_await _store_pending(run);
  }
  if (claimed && run.store_company) {
    // Stored or failed: another PC waiting for it reads it or fetches it itself.
    auto release = [store = _store, company = *run.store_company, keys = _keys_of(one)] {
      return store->release(company, keys);
    };
    QCoro::Task<bool> releasing = run_blocking(std::move(release));
    co_await releasing;
  }
  if (failure) std::rethrow_exception(failure);
  co_return std::move(fetched->record);
}

QCoro::Task<bool> InvoiceService::_claim_one(_DetailRun& run) {
  bool found_stored = false;
  while (run.store_company) {
    auto claim = [store = _store, company = *run.store_company, keys = _keys_of(run.invoices),
                  seconds = _claim_seconds] { return store->claim(company, keys, seconds); };
    QCoro::Task<std::optional<std::vector<InvoiceStore::Claim>>> claiming = run_blocking(std::move(claim));
    const auto answer = co_await claiming;
    if (!answer) co_return false;
    if (answer->front() == InvoiceStore::Claim::TAKEN) co_return true;
    if (answer->front() == InvoiceStore::Claim::STORED) {
      // Stored but read as nothing twice: it no longer reads, and is fetched again.
      if (found_stored) co_return false;
      found_stored = true;
    } else {
      // Another PC is fetching it right now: it is read from the store once there.
      co_await sleep_for(_poll_seconds);
    }
    const std::vector<std::size_t> first{0};
    co_await _take_stored(run, first);
    if (run.results.front()) co_return false;
  }
  co_return false;
}

QCoro::Task<int> InvoiceService::count_stored(InvoiceList invoices) {
  const auto company = _store_company();
  if (!company || invoices.empty()) co_return 0;
  auto count = [store = _store, company = *company, keys = _keys_of(invoices)] {
    return store->count(company, keys).value_or(0);
  };
  QCoro::Task<int> counting = run_blocking(std::move(count));
  co_return co_await counting;
}

QCoro::Task<InvoiceList> InvoiceService::missing_details(InvoiceList invoices) {
  const auto company = _store_company();
  if (!company || invoices.empty()) co_return invoices;
  auto read = [store = _store, company = *company, keys = _keys_of(invoices)] {
    return store->load(company, keys);
  };
  QCoro::Task<std::optional<std::vector<std::optional<std::string>>>> reading = run_blocking(std::move(read));
  const auto stored = co_await reading;
  if (!stored) co_return invoices;
  InvoiceList missing;
  for (std::size_t i = 0; i < invoices.size(); ++i) {
    if (!(*stored)[i]) missing.push_back(invoices[i]);
  }
  co_return missing;
}

// The error's own text stays the plain expiry; the window tells what is missing from `details`.
DetailsMissingError::DetailsMissingError(MissingDetails details)
    : UnauthorizedError("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.", 401),
      details(std::move(details)) {}

InvoiceList newest_first(InvoiceList records) {
  return _newest_first(std::move(records));
}

QCoro::Task<int> InvoiceService::clear_store() {
  const auto company = _store_company();
  if (!company) co_return 0;
  auto clear = [store = _store, company = *company] { return store->clear(company); };
  QCoro::Task<std::optional<int>> clearing = run_blocking(std::move(clear));
  const std::optional<int> removed = co_await clearing;
  if (!removed) {
    throw PharnelError("Không xóa được các hóa đơn đã lưu trên máy. Xem nhật ký (" +
                       pharnel::quoted(std::filesystem::path(absolute_log_file())) + ").");
  }
  co_return *removed;
}

}  // namespace pharnel
