#pragma once
// The search request and one page of the portal's answer.

#include <optional>
#include <string>

#include "app/infrastructure/http_transport.h"
#include "app/models/invoice.h"
#include "config.h"

namespace pharnel {

struct InvoiceSearchFilter {
  std::string from_date;              // dd/mm/yyyy
  std::string to_date;                // dd/mm/yyyy
  std::optional<std::string> status;  // ttxly to keep; absent or empty means all
  InvoiceType invoice_type = InvoiceType::PURCHASE;
  // When set (dd/mm/yyyy), the range ends at that day's 00:00:00, inclusive, instead of at
  // to_date's 23:59:59. One month of a longer search reaches up to the next month's first
  // moment, so that an issue time with a fraction of a second in the month's last second is
  // not lost between the two; whatever lies at that moment belongs to the next month.
  std::optional<std::string> until_midnight_of = std::nullopt;

  // The only place where search clauses are put together.
  std::string to_search_param() const;
  // "sort", "size", "search", in this order.
  QueryParams to_query_params(int size = DEFAULT_PAGE_SIZE) const;
};

// The status filter as the user typed it, checked before it becomes a clause: absent when
// blank, otherwise a whole number of at most MAX_STATUS_DIGITS digits, without sign or
// separators, so that nothing typed can add a clause. Throws ValueError, with the text for
// the user, for anything else.
inline constexpr int MAX_STATUS_DIGITS = 9;
std::optional<std::string> status_filter_from_text(const std::string& typed);

struct InvoiceSearchResponse {
  NewInvoiceList datas;  // the reader marks their source before sharing them
  long long total = 0;
  std::optional<std::string> state;  // cursor of the next page
  std::optional<long long> time;
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();  // undeclared members

  // Reads one page; a null "datas" or "total", a "state" that is not text or any record
  // that fails reading fails the whole page with ValueError.
  static InvoiceSearchResponse from_json(const nlohmann::ordered_json& json);
  // The same reading of an answer's body, taking each record of "datas" as soon as it is
  // parsed, so that a long page is never held whole as JSON values; after the first record
  // that fails, the others are only checked (for the count of problems), not kept. Fails as
  // HttpResponse::json does when the body is not JSON.
  static InvoiceSearchResponse from_answer(const HttpResponse& response);
};

// How far a search fell short of what the portal announced: a page came back empty, or
// without a next-page cursor, before every announced record had arrived.
struct SearchShortfall {
  long long received = 0;
  long long announced = 0;

  // What the user is told: the rows shown are not the whole result, so nothing was marked.
  std::string text() const;
};

// The records a search gathered, and whether they are all that the portal announced. Only a
// whole result may be compared with an earlier search or remembered: a short one would mark
// the missing invoices as gone, and the next whole search would mark them as new.
struct SearchedInvoices {
  InvoiceList invoices;
  std::optional<SearchShortfall> shortfall = std::nullopt;  // absent when whole

  bool whole() const { return !shortfall.has_value(); }
};

}  // namespace pharnel
