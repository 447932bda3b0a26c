/*
 * Reads the portal's timestamps as moments, days or day texts in Vietnam time. Each step builds on
 * the one before, from stamp_moment to stamp_day to stamp_day_text, and the issue_ functions apply
 * them to tdlap.
 */
#include "app/models/invoice_dates.h"

#include "app/utils/errors.h"

namespace pharnel {

std::optional<VnDateTime> stamp_moment(const std::optional<std::string>& stamp) {
  if (!stamp || stamp->empty()) return std::nullopt;
  try {
    return parse_api_datetime_to_vn(*stamp);
  } catch (const ValueError&) {
    // A bad stamp ends here as no value, so one unreadable record cannot stop a whole list.
    return std::nullopt;
  }
}

std::optional<Date> stamp_day(const std::optional<std::string>& stamp) {
  const auto moment = stamp_moment(stamp);
  if (!moment) return std::nullopt;
  return moment->date();
}

std::string stamp_day_text(const std::optional<std::string>& stamp) {
  if (const auto day = stamp_day(stamp)) return format_date(*day);
  return stamp.value_or("");
}

std::optional<VnDateTime> issue_moment(const Invoice& invoice) {
  return stamp_moment(invoice.tdlap);
}

std::optional<Date> issue_day(const Invoice& invoice) {
  return stamp_day(invoice.tdlap);
}

std::string issue_day_text(const Invoice& invoice) {
  return stamp_day_text(invoice.tdlap);
}

}  // namespace pharnel
