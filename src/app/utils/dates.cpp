/*
 * Converts between date text, portal timestamps and moments kept in UTC, and picks free output
 * paths. A timestamp is read left to right by a small cursor class whose failed reads end in a
 * ValueError quoting the raw text; the parts are then joined and the offset taken off to give UTC.
 * The seven-hour shift is applied only when a calendar date is asked for or a day's start is
 * computed.
 */
#include "app/utils/dates.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include "app/utils/errors.h"

namespace pharnel {
namespace {

const std::chrono::hours _VN_OFFSET{7};

// A cursor over the text. It holds a reference, so the string must outlive it.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  // Exactly `count` decimal digits.
  std::optional<int> digits(int count) {
    // The length is checked before any digit is read, and the position moves only after all digits
    // passed, so a failed read consumes nothing.
    if (pos_ + count > text_.size()) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }
  // One or more digits, as microseconds (further digits are dropped).
  std::optional<int> fraction() {
    int value = 0, length = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Digits past the sixth are consumed but not counted, which also keeps the int from
      // overflowing. "1234567" gives 123456; "5" gives 5, then 500000 after padding.
      if (length < 6) value = value * 10 + (text_[pos_] - '0');
      ++length;
      ++pos_;
    }
    if (length == 0) return std::nullopt;
    for (int i = length; i < 6; ++i) value *= 10;
    return value;
  }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
};

[[noreturn]] void invalid(const std::string& text) {
  throw ValueError("Invalid isoformat string: '" + text + "'");
}

}  // namespace

Date VnDateTime::date() const {
  // 18:30 UTC on 31 January becomes 01:30 on 1 February. Flooring rounds towards the past, so
  // moments before 1970 land on the right day too.
  return Date{std::chrono::floor<std::chrono::days>(utc + _VN_OFFSET)};
}

VnDateTime start_of_vn_day(const Date& date) {
  // Midnight in UTC+7 is 17:00 UTC of the day before.
  return VnDateTime{std::chrono::sys_days(date) - _VN_OFFSET};
}

std::string format_date(const Date& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return text;
}

std::optional<Date> read_date(std::string_view text) {
  // The length test must come first: it keeps the fixed positions used here and below inside the
  // text.
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
  const auto number = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto day = number(0, 2), month = number(3, 2), year = number(6, 4);
  if (!day || !month || !year) return std::nullopt;
  const Date date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                  std::chrono::day(static_cast<unsigned>(*day))};
  // Digits alone let 31/02/2024 through; the calendar check refuses it.
  if (!date.ok()) return std::nullopt;
  return date;
}

VnDateTime parse_api_datetime_to_vn(const std::string& raw) {
  std::string text;
  // Spelling "Z" as a zero offset lets one branch below read both forms. Errors still quote `raw`,
  // not this rewritten text.
  for (char c : raw) {
    if (c == 'Z') {
      text += "+00:00";
    } else {
      text += c;
    }
  }
  Reader in(text);
  const auto year = in.digits(4);
  if (!year || !in.take('-')) invalid(raw);
  const auto month = in.digits(2);
  if (!month || !in.take('-')) invalid(raw);
  const auto day = in.digits(2);
  if (!day) invalid(raw);
  const Date date{std::chrono::year(*year), std::chrono::month(*month), std::chrono::day(*day)};
  if (!date.ok()) invalid(raw);

  int hour = 0, minute = 0, second = 0, micros = 0, offset_minutes = 0;
  if (!in.done()) {
    if (!in.take('T') && !in.take(' ')) invalid(raw);
    const auto h = in.digits(2);
    if (!h || !in.take(':')) invalid(raw);
    const auto m = in.digits(2);
    if (!m) invalid(raw);
    hour = *h;
    minute = *m;
    if (in.take(':')) {
      const auto s = in.digits(2);
      if (!s) invalid(raw);
      second = *s;
      if (in.take('.')) {
        const auto f = in.fraction();
        if (!f) invalid(raw);
        micros = *f;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) invalid(raw);
    if (in.peek('+') || in.peek('-')) {
      // The peek above guarantees one of the two signs, so when "+" is not taken the comma
      // expression consumes "-" and yields -1.
      const int sign = in.take('+') ? 1 : (in.take('-'), -1);
      const auto oh = in.digits(2);
      if (!oh || !in.take(':')) invalid(raw);
      const auto om = in.digits(2);
      if (!om || *oh > 23 || *om > 59) invalid(raw);
      offset_minutes = sign * (*oh * 60 + *om);
    }
    // Text left over after the time or offset makes the whole value invalid.
    if (!in.done()) invalid(raw);
  }
  const auto local = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                     std::chrono::seconds(second) + std::chrono::microseconds(micros);
  // Local time is ahead of UTC by the offset, so it is subtracted: 08:00+07:00 becomes 01:00 UTC.
  return VnDateTime{local - std::chrono::minutes(offset_minutes)};
}

Date parse_api_date_to_vn(const std::string& text) {
  return parse_api_datetime_to_vn(text).date();
}

std::filesystem::path unique_destination_path(const std::filesystem::path& path) {
  auto exists = [](const std::filesystem::path& candidate) {
    // The link itself is examined, not its target, so a dangling symbolic link also counts as
    // taken.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(candidate, error));
  };
  if (!exists(path)) return path;
  const std::string name = path.filename().string();
  // A name whose only dots lead it (".env") has no extension; a trailing dot is one.
  const auto first_other = name.find_first_not_of('.');
  const auto dot = name.rfind('.');
  // The dot must come after the first character that is not a dot. "a.tar.gz" splits at its last
  // dot and becomes "a.tar_2.gz"; ".env" becomes ".env_2".
  const bool has_extension =
      dot != std::string::npos && first_other != std::string::npos && dot > first_other;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  for (long long n = 2;; ++n) {
    // The path is only chosen here; no file is created to hold it.
    auto candidate = path.parent_path() / (stem + "_" + std::to_string(n) + extension);
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace pharnel
