#pragma once
// The one reading of the portal's timestamps on a record (`tdlap`, `nky`, `ncma`), with one
// rule for a value that does not read: absent, empty or unreadable gives no moment and no
// day. Where a day is shown as text, a value that does not read is shown as the portal sent
// it, so that the user still sees what came.

#include <optional>
#include <string>

#include "app/models/invoice.h"
#include "app/utils/dates.h"

namespace pharnel {

// A portal timestamp seen in Vietnam (UTC+7).
std::optional<VnDateTime> stamp_moment(const std::optional<std::string>& stamp);
// Its day in Vietnam.
std::optional<Date> stamp_day(const std::optional<std::string>& stamp);
// Its day as "dd/mm/yyyy"; the stamp as it came when it does not read; "" when absent.
std::string stamp_day_text(const std::optional<std::string>& stamp);

// The same for the moment the invoice was issued (`tdlap`).
std::optional<VnDateTime> issue_moment(const Invoice& invoice);
std::optional<Date> issue_day(const Invoice& invoice);
std::string issue_day_text(const Invoice& invoice);

}  // namespace pharnel
