#include "app/services/change_service.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/logger.h"
#include "app/utils/bounded_json.h"
#include "app/utils/dates.h"
#include "app/utils/errors.h"
#include "app/utils/money.h"
#include "app/utils/safe_text.h"
#include "config.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.services.change_service");
  return channel;
}

// A value shown in a "what changed" text is cut to this many characters.
const std::size_t _MAX_VALUE_CHARS = 60;
const char* const _EMPTY_VALUE = "(trống)";
const char* const _ARROW = " → ";

using Clock = std::chrono::system_clock;

Clock::time_point _moment(long long ms) {
  return Clock::time_point{std::chrono::milliseconds{ms}};
}

long long _ms(Clock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

std::string _shown_moment(Clock::time_point moment) {
  const QDateTime vn = QDateTime::fromMSecsSinceEpoch(_ms(moment), QTimeZone(7 * 3600));
  return vn.toString("dd/MM/yyyy HH:mm").toStdString();
}

std::optional<int> _day_number(const Date& date) {
  return static_cast<int>(std::chrono::sys_days(date).time_since_epoch().count());
}

std::optional<int> _issue_day(const Invoice& invoice) {
  if (!invoice.tdlap || invoice.tdlap->empty()) return std::nullopt;
  try {
    return _day_number(parse_api_date_to_vn(*invoice.tdlap));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string _shown_text(const std::optional<std::string>& text) {
  if (!text || text->empty()) return _EMPTY_VALUE;
  return escaped_for_log(*text, _MAX_VALUE_CHARS);
}

// A portal timestamp as the day it names in Vietnam, or as it came when it does not read.
std::optional<std::string> _shown_date(const std::optional<std::string>& stamp) {
  if (!stamp || stamp->empty()) return stamp;
  try {
    return format_date(parse_api_date_to_vn(*stamp));
  } catch (const std::exception&) {
    return stamp;
  }
}

std::optional<std::string> _shown_money(const std::optional<double>& amount) {
  if (!amount) return std::nullopt;
  return format_money_vn(to_cents(amount));
}

std::optional<std::string> _non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

struct _Field {
  const char* name;
  std::optional<std::string> (*shown)(const Invoice&);
};

// Compared by the text the user would see, so that 1 and "1", or a time moved within its
// day, do not count as changes.
const _Field _COMPARED_FIELDS[] = {
    {"Trạng thái hóa đơn", [](const Invoice& i) { return _non_empty(i.tthai_label()); }},
    {"Trạng thái xử lý", [](const Invoice& i) { return _non_empty(i.ttxly_label()); }},
    {"Ngày lập", [](const Invoice& i) { return _shown_date(i.tdlap); }},
    {"Ngày ký", [](const Invoice& i) { return _shown_date(i.nky); }},
    {"Ngày cấp mã", [](const Invoice& i) { return _shown_date(i.ncma); }},
    {"Tiền trước thuế", [](const Invoice& i) { return _shown_money(i.tgtcthue); }},
    {"Thuế", [](const Invoice& i) { return _shown_money(i.tgtthue); }},
    {"Tổng tiền", [](const Invoice& i) { return _shown_money(i.tgtttbso); }},
    {"Chiết khấu thương mại", [](const Invoice& i) { return _shown_money(i.ttcktmai); }},
    {"Phí", [](const Invoice& i) { return _shown_money(i.tgtphi); }},
    {"Tên bên bán", [](const Invoice& i) { return i.nbten; }},
    {"MST bên mua", [](const Invoice& i) { return i.nmmst; }},
    {"Tên bên mua", [](const Invoice& i) { return i.buyer_name_label(); }},
};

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

std::vector<RememberedEntry> _entries_of(const InvoiceList& result) {
  std::vector<RememberedEntry> entries;
  entries.reserve(result.size());
  for (const auto& invoice : result) {
    entries.push_back({StoredInvoiceKey::of(*invoice), _issue_day(*invoice), invoice->content_hash()});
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
  for (std::size_t i = 0; i < result.size(); ++i) {
    const auto& entry = recorded.entries[i];
    const Invoice& invoice = *result[i];
    if (entry.outcome == Outcome::NEW) {
      changes.marks[&invoice] = {ChangeKind::NEW, {}};
      ++changes.new_count;
    } else if (entry.outcome == Outcome::CHANGED) {
      const InvoicePtr before = entry.previous ? _read_stored(*entry.previous, invoice.is_mtt) : nullptr;
      if (!before) {
        ++unreadable;
        continue;
      }
      std::string details = describe_changes(*before, invoice);
      if (details.empty()) continue;  // only fields nobody compares changed
      changes.marks[&invoice] = {ChangeKind::CHANGED, std::move(details)};
      ++changes.changed_count;
    }
  }
  for (const auto& stored : recorded.vanished) {
    if (auto invoice = _read_stored(stored.json, stored.key.is_mtt)) {
      invoice->change = {ChangeKind::VANISHED,
                         "Lần đầu thấy trên cổng: " + _shown_moment(_moment(stored.first_seen_ms)) +
                             "; lần cuối: " + _shown_moment(_moment(stored.last_seen_ms))};
      changes.vanished.push_back(
          {std::move(invoice), _moment(stored.first_seen_ms), _moment(stored.last_seen_ms)});
    } else {
      ++unreadable;
    }
  }
  if (unreadable > 0)
    log().warning("%d remembered records no longer read; they count as unchanged.", unreadable);
  return changes;
}

}  // namespace

const InvoiceChange* SearchChanges::mark_of(const Invoice* invoice) const {
  const auto found = marks.find(invoice);
  return found == marks.end() ? nullptr : &found->second;
}

std::string SearchChanges::summary_text() const {
  if (!compared) return "";
  if (previous_searches.empty()) return "Lần tra cứu đầu tiên cho khoảng ngày này: chưa có gì để so sánh.";
  std::string text;
  if (!previous_searched_by.empty()) {
    // Colleagues share the searches: say whose search this one is compared with.
    std::vector<std::string> users;
    for (const auto& user : previous_searched_by) {
      if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
    }
    std::string names;
    for (const auto& user : users) names += (names.empty() ? "" : ", ") + (user.empty() ? "?" : user);
    text = previous_searches.size() == 1 ? "So với lần tra cứu trước của " + names + " lúc " +
                                               _shown_moment(previous_searches.front()) + ": "
                                         : "So với các lần tra cứu trước của " + names + " (" +
                                               _shown_moment(previous_searches.front()) + " – " +
                                               _shown_moment(previous_searches.back()) + "): ";
  } else {
    text = previous_searches.size() == 1
               ? "So với lần tra cứu trước (" + _shown_moment(previous_searches.front()) + "): "
               : "So với các lần tra cứu trước (" + _shown_moment(previous_searches.front()) + " – " +
                     _shown_moment(previous_searches.back()) + "): ";
  }
  text += format_count_vn(new_count) + " mới, " + format_count_vn(changed_count) + " đã đổi, " +
          format_count_vn(static_cast<long long>(vanished.size())) + " không còn";
  if (uncovered_days > 0) text += "; " + format_count_vn(uncovered_days) + " ngày tra cứu lần đầu";
  return text;
}

void apply_changes(const SearchChanges& changes, const InvoiceList& rows) {
  for (const auto& row : rows) {
    const InvoiceChange* mark = changes.mark_of(row.get());
    row->change = mark ? *mark : InvoiceChange{};
  }
}

std::string describe_changes(const Invoice& before, const Invoice& after) {
  std::string text;
  for (const auto& field : _COMPARED_FIELDS) {
    const auto old_value = field.shown(before), new_value = field.shown(after);
    if (old_value.value_or("") == new_value.value_or("")) continue;
    if (!text.empty()) text += "; ";
    text += std::string(field.name) + ": " + _shown_text(old_value) + _ARROW + _shown_text(new_value);
  }
  return text;
}

ChangeService::ChangeService(SessionManager& session_manager, std::shared_ptr<ResultMemory> memory)
    : _session_manager(session_manager), _memory(std::move(memory)) {}

QCoro::Task<SearchChanges> ChangeService::record_search(InvoiceSearchFilter search_filter,
                                                        SearchedInvoices searched) {
  const auto company = _session_manager.company_tax_code();
  const auto from = read_date(search_filter.from_date), to = read_date(search_filter.to_date);
  if (!_memory || !company || !from || !to) co_return SearchChanges{};
  if (!searched.whole()) {
    log().info("A short search is neither compared nor remembered.");
    co_return SearchChanges{};
  }
  InvoiceList result = std::move(searched.invoices);
  _memory->backend()->new_job();
  auto work = [memory = _memory, clears_seen = _memory->clears(), company = *company,
               type = search_filter.invoice_type, status = search_filter.status.value_or(""),
               first_day = *_day_number(*from), last_day = *_day_number(*to),
               result = std::move(result)]() -> SearchChanges {
    try {
      const auto entries = _entries_of(result);
      const auto json_of = [&result](std::size_t i) { return result[i]->to_json().dump(); };
      const auto recorded = memory->record(company, type, status, first_day, last_day, _ms(Clock::now()),
                                           entries, json_of, clears_seen);
      if (!recorded) return {};
      return _changes_from(*recorded, result, memory->backend()->shared());
    } catch (const std::exception& error) {
      log().warning("Could not compare the search with the last one: %s", escaped_for_log(error.what(), 300));
      return {};
    }
  };
  QCoro::Task<SearchChanges> comparing = run_blocking(std::move(work));
  co_return co_await comparing;
}

QCoro::Task<int> ChangeService::forget() {
  const auto company = _session_manager.company_tax_code();
  if (!_memory || !company) co_return 0;
  auto forget = [memory = _memory, company = *company] { return memory->forget(company); };
  QCoro::Task<std::optional<int>> forgetting = run_blocking(std::move(forget));
  const std::optional<int> removed = co_await forgetting;
  if (!removed) throw PharnelError("Không xóa được kết quả tra cứu đã ghi nhớ. Xem nhật ký (logs/app.log).");
  co_return *removed;
}

}  // namespace pharnel
