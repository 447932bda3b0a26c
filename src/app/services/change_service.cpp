/*
 * Compares a search with what ResultMemory holds of earlier ones and reports which invoices are
 * new, changed or gone. record_search() passes its work to run_blocking(): each invoice is reduced
 * to a key, an issue day and a content hash, the memory answers with outcomes, and _changes_from()
 * turns those into a SearchChanges. For a record reported as changed, describe_changes() compares
 * the fields as a user reads them, and no visible difference means no mark. marks_of() then lays
 * the marks out beside a list of rows.
 */
#include "app/services/change_service.h"

#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/logger.h"
#include "app/models/invoice_fields.h"
#include "app/utils/bounded_json.h"
#include "app/utils/dates.h"
#include "app/utils/errors.h"
#include "app/utils/money.h"
#include "app/utils/safe_text.h"
#include "config.h"

namespace pharnel {
namespace {

// Created on the first call, so it does not depend on the order in which static objects of
// different files are initialised.
const Logger& log() {
  static const Logger channel = get_logger("app.services.change_service");
  return channel;
}

using Clock = std::chrono::system_clock;

Clock::time_point _moment(long long ms) {
  return Clock::time_point{std::chrono::milliseconds{ms}};
}

long long _ms(Clock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

// Days since 1 January 1970, so 2 January 1970 gives 1. The search's range and the invoices' issue
// days both reach the memory on this scale.
std::optional<int> _day_number(const Date& date) {
  return static_cast<int>(std::chrono::sys_days(date).time_since_epoch().count());
}

std::optional<int> _issue_day(const Invoice& invoice) {
  const auto day = issue_day(invoice);
  if (!day) return std::nullopt;
  return _day_number(*day);
}

// A field's value as the user would read it: amounts to the cent, as the invoice shows them.
std::string _compared_text(const FieldValue& value) {
  // Values are compared by this text, so amounts of 100.001 and 100.002 count as equal. A value
  // that is neither text nor an amount reads as empty, the same as an empty string.
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* amount = std::get_if<double>(&value)) return format_money_vn(to_cents(*amount));
  return {};
}

// Gives null for text that cannot be parsed or read, so one bad record costs its own comparison
// and not the whole search's. is_mtt comes from the caller because it is not among the fields
// to_json_text() writes.
InvoicePtr _read_stored(const std::string& json, bool is_mtt) {
  try {
    // Bounded as an answer is: the store's file may have been copied, restored or damaged.
    auto record = std::make_shared<Invoice>(Invoice::from_json(parse_bounded_json(json, MAX_JSON_DEPTH)));
    record->is_mtt = is_mtt;
    return record;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Keeps the order of the result: json_of and _changes_from() find an invoice again by its index
// alone.
std::vector<RememberedEntry> _entries_of(const InvoiceList& result) {
  std::vector<RememberedEntry> entries;
  entries.reserve(result.size());
  for (const auto& invoice : result) {
    entries.push_back({InvoiceKey::of(*invoice), _issue_day(*invoice), invoice->content_hash()});
  }
  return entries;
}

SearchChanges _changes_from(const RecordedSearch& recorded, const InvoiceList& result, bool shared) {
  using Outcome = RecordedSearch::Outcome;
  SearchChanges changes;
  changes.compared = true;
  changes.days = recorded.days;
  changes.uncovered_days = recorded.uncovered_days;
  for (const long long ms : recorded.previous_searches_ms) changes.previous_searches.push_back(_moment(ms));
  if (shared) changes.previous_searched_by = recorded.previous_searched_by;
  int unreadable = 0;
  // recorded.entries must run parallel to result, one entry for each invoice in the same order, as
  // entry i is taken to speak of invoice i.
  for (std::size_t i = 0; i < result.size(); ++i) {
    const auto& entry = recorded.entries[i];
    const Invoice& invoice = *result[i];
    if (entry.outcome == Outcome::NEW) {
      changes.marks[InvoiceKey::of(invoice)] = {ChangeKind::NEW, {}};
      ++changes.new_count;
    } else if (entry.outcome == Outcome::CHANGED) {
      const InvoicePtr before = entry.previous ? _read_stored(*entry.previous, invoice.is_mtt) : nullptr;
      // Without a readable earlier record the change cannot be described, so the invoice is
      // counted and left unmarked.
      if (!before) {
        ++unreadable;
        continue;
      }
      std::vector<FieldChange> fields = describe_changes(*before, invoice);
      if (fields.empty()) continue;  // only fields nobody compares changed
      changes.marks[InvoiceKey::of(invoice)] = {ChangeKind::CHANGED, std::move(fields), {}, {}};
      ++changes.changed_count;
    }
  }
  // A vanished invoice is not in result, so its record has to be rebuilt from the stored text,
  // with is_mtt taken from the stored key.
  for (const auto& stored : recorded.vanished) {
    if (auto invoice = _read_stored(stored.json, stored.key.is_mtt)) {
      const auto first_seen = _moment(stored.first_seen_ms), last_seen = _moment(stored.last_seen_ms);
      changes.vanished.push_back(
          {std::move(invoice), {ChangeKind::VANISHED, {}, first_seen, last_seen}, first_seen, last_seen});
    } else {
      ++unreadable;
    }
  }
  if (unreadable > 0)
    log().warning("%d remembered records no longer read; they count as unchanged.", unreadable);
  return changes;
}

}  // namespace

// The pointer leads into marks and holds only while that entry stays there; null means the invoice
// has no mark.
const InvoiceChange* SearchChanges::mark_of(const Invoice& invoice) const {
  const auto found = marks.find(InvoiceKey::of(invoice));
  return found == marks.end() ? nullptr : &found->second;
}

// One mark for each row in row order, so both lists share an index; a row without a mark gets a
// default InvoiceChange.
std::vector<InvoiceChange> marks_of(const SearchChanges& changes, const InvoiceList& rows) {
  std::vector<InvoiceChange> marks;
  marks.reserve(rows.size());
  for (const auto& row : rows) {
    const InvoiceChange* mark = changes.mark_of(*row);
    marks.push_back(mark ? *mark : InvoiceChange{});
  }
  return marks;
}

std::vector<FieldChange> describe_changes(const Invoice& before, const Invoice& after) {
  std::vector<FieldChange> changed;
  for (const InvoiceField& field : INVOICE_FIELDS) {
    // Because such fields are skipped, an empty answer means no visible change, not that the two
    // records are equal.
    if (!field.compared) continue;
    const std::string old_value = _compared_text(field.value(before)),
                      new_value = _compared_text(field.value(after));
    if (old_value == new_value) continue;
    changed.push_back({field.label, old_value, new_value});
  }
  return changed;
}

ChangeService::ChangeService(SessionManager& session_manager, std::shared_ptr<ResultMemory> memory)
    : _session_manager(session_manager), _memory(std::move(memory)) {}

// The parameters are taken by value because a coroutine keeps its own copies across a suspension,
// while a reference could outlive what it refers to.
QCoro::Task<SearchChanges> ChangeService::record_search(InvoiceSearchFilter search_filter,
                                                        SearchedInvoices searched) {
  const auto company = _session_manager.company_tax_code();
  const auto from = read_date(search_filter.from_date), to = read_date(search_filter.to_date);
  // Without a memory, a company or two readable dates there is nothing to file the search under;
  // the answer then lacks the compared flag that _changes_from() sets.
  if (!_memory || !company || !from || !to) co_return SearchChanges{};
  // In a partial result, invoices that were merely not fetched would look as if they had vanished.
  if (!searched.whole()) {
    log().info("A short search is neither compared nor remembered.");
    co_return SearchChanges{};
  }
  InvoiceList result = std::move(searched.invoices);
  _memory->backend()->new_job();
  // The closure owns what it uses: the shared pointer keeps the memory alive and the result is
  // moved in, so the work does not depend on this service. clears() is read here, before the work
  // runs, so record() gets the count as it stood at the call.
  auto work = [memory = _memory, clears_seen = _memory->clears(), company = *company,
               type = search_filter.invoice_type, status = search_filter.status.value_or(""),
               first_day = *_day_number(*from), last_day = *_day_number(*to),
               result = std::move(result)]() -> SearchChanges {
    try {
      const auto entries = _entries_of(result);
      // Texts are offered by index, so to_json_text() runs only for the records that record() asks
      // about.
      const auto json_of = [&result](std::size_t i) { return result[i]->to_json_text(); };
      const auto recorded = memory->record(company, type, status, first_day, last_day, _ms(Clock::now()),
                                           entries, json_of, clears_seen);
      if (!recorded) return {};
      return _changes_from(*recorded, result, memory->backend()->shared());
    } catch (const std::exception& error) {
      // A failed comparison is logged and answered with an empty SearchChanges, so it does not
      // reach the caller as an error.
      log().warning("Could not compare the search with the last one: %s", escaped_for_log(error.what(), 300));
      return {};
    }
  };
  // Named before it is awaited, for the reason given in AuthService::authenticate.
  QCoro::Task<SearchChanges> comparing = run_blocking(std::move(work));
  co_return co_await comparing;
}

QCoro::Task<int> ChangeService::forget() {
  const auto company = _session_manager.company_tax_code();
  if (!_memory || !company) co_return 0;
  auto forget = [memory = _memory, company = *company] { return memory->forget(company); };
  QCoro::Task<std::optional<int>> forgetting = run_blocking(std::move(forget));
  const std::optional<int> removed = co_await forgetting;
  // No value means the removal failed, which is different from 0, where nothing was there to
  // remove.
  if (!removed) throw PharnelError("Không xóa được kết quả tra cứu đã ghi nhớ. Xem nhật ký (logs/app.log).");
  co_return *removed;
}

}  // namespace pharnel
