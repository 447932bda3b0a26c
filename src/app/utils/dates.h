#pragma once
// Day/month/year text, portal timestamps read as Vietnam time (UTC+7), and output paths
// that never replace an existing file.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pharnel {

using Date = std::chrono::year_month_day;

// A moment as the portal sent it, seen in UTC+7.
struct VnDateTime {
  std::chrono::sys_time<std::chrono::microseconds> utc;

  Date date() const;  // the calendar date in UTC+7
  // clang-tidy 14 takes the defaulted <=> for a comparison with a literal 0.
  auto operator<=>(const VnDateTime&) const = default;  // NOLINT(modernize-use-nullptr)
};

// The first moment (00:00:00) of a day in UTC+7.
VnDateTime start_of_vn_day(const Date& date);

// "dd/mm/yyyy".
std::string format_date(const Date& date);
// Reads exactly "dd/mm/yyyy" (two-digit day and month, four-digit year) naming a real day;
// anything else gives no date.
std::optional<Date> read_date(std::string_view text);

// Reads an ISO-8601 timestamp ("Z", offsets, fractions of any length, a date alone);
// a value without an offset counts as UTC. Throws ValueError for anything else.
VnDateTime parse_api_datetime_to_vn(const std::string& raw);
Date parse_api_date_to_vn(const std::string& text);

// The path itself when nothing exists there, else the first free "stem_N.ext", N from 2.
std::filesystem::path unique_destination_path(const std::filesystem::path& path);

}  // namespace pharnel
