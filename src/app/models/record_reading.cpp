/*
 * Turns single JSON values into typed record fields and gathers the misfits into one error. A
 * setter looks at the value's JSON type, converts it, and either fills the field or hands a
 * ReadSite and a reason to the shared ReadProblems, so reading goes on past a failure. Nothing is
 * thrown until the caller ends with raise_if_any(); before that call a record may be only partly
 * filled. The number helpers answer an unfit value with an empty optional, which the setters turn
 * into a problem.
 */
#include "app/models/record_reading.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "app/utils/errors.h"
#include "app/utils/safe_text.h"

namespace pharnel {
namespace {

constexpr std::string_view _BLANKS = " \t\n\r\f\v";
constexpr std::size_t _MAX_SHOWN_VALUE = 60;
// A failure text names this many problems and counts the rest, whatever the answer holds.
constexpr std::size_t _MAX_LISTED_PROBLEMS = 5;

// Returns a view into the caller's text, so it lives no longer than that text. Only the blanks in
// _BLANKS are cut; a no-break space stays and makes a number unreadable.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(_BLANKS);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(_BLANKS);
  return text.substr(first, last - first + 1);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal number text: sign, digits with an optional fraction, optional exponent. Words
// such as "inf" and "nan" and hexadecimal forms are refused.
std::optional<double> read_decimal_number(std::string_view text) {
  // The syntax is checked by hand before from_chars runs, because from_chars alone would also take
  // "inf" and "nan".
  text = trimmed(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" are refused.
  // It also refuses empty text, which makes the later look at text[0] valid.
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_from = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // An exponent mark needs at least one digit after it: "1e5" passes, "1e" and "1e+" do not.
    if (i == exponent_from) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars takes no leading "+".
  const std::size_t from = text[0] == '+' ? 1 : 0;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + from, text.data() + text.size(), value);
  // Well-formed text can still be out of range: "1e999" passes the checks above and is refused
  // here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A double that holds a whole number within the range of long long.
std::optional<long long> whole_value(double value) {
  // Tested before the cast, since converting a NaN, an infinity or an out-of-range double to long
  // long is undefined. 2.0 gives 2; 2.5 gives nothing.
  if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
  // 2^63 is exactly representable; everything below it converts without overflow.
  if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) return std::nullopt;
  return static_cast<long long>(value);
}

std::optional<long long> json_whole_number(const Json& value) {
  // Unsigned has to be asked first: is_number_integer() is also true for unsigned values, and
  // reading 9223372036854775808 as long long would turn it negative instead of refusing it.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(number);
  }
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) return whole_value(value.get<double>());
  return std::nullopt;
}

// The shortest text that reads back to the same double, always with a digit after the
// point when written in plain decimal ("2.0", "100000.0", "1.5"). Magnitudes from 1e16 up
// or below 1e-4 take exponent form ("1e+16"), where plain digits would run long.
std::string shortest_text(double value) {
  const double magnitude = std::fabs(value);
  // Zero is named apart because it lies below 1e-4 yet should read "0.0". A NaN fails each
  // comparison and so takes the scientific branch.
  const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  // Only text made of digits and a minus sign gets the suffix: 2 becomes "2.0", while "1.5" and
  // "1e+16" hold another character and stay as they are.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Builds the path from the outermost parent inward by recursion, so each parent must still exist
// when this is called. A site with neither index nor member adds nothing, which is how the root of
// a document stays out of the path.
std::string ReadSite::text() const {
  std::string prefix = parent ? parent->text() : std::string();
  if (index >= 0) return prefix + "[" + std::to_string(index) + "]";
  if (member.empty()) return prefix;
  // The point is written only between two parts, so a top-level member has no leading point.
  if (!prefix.empty()) prefix += '.';
  return prefix + std::string(member);
}

void ReadProblems::add(const ReadSite& site, const std::string& reason) {
  // Counted before the limit is checked, so raise_if_any() can tell how many were left out: after
  // 7 failures, 5 are listed and the text ends in "; and 2 more". Past the limit no path is built.
  ++count_;
  if (problems_.size() == _MAX_LISTED_PROBLEMS) return;
  const std::string path = site.text();
  problems_.push_back(path.empty() ? reason : path + ": " + reason);
}

void ReadProblems::raise_if_any(std::string_view record_type) const {
  if (count_ == 0) return;
  std::string message = std::string(record_type) + " could not be read: ";
  for (std::size_t i = 0; i < problems_.size(); ++i) {
    if (i > 0) message += "; ";
    message += problems_[i];
  }
  if (count_ > problems_.size()) message += "; and " + std::to_string(count_ - problems_.size()) + " more";
  throw ValueError(message);
}

std::string describe_json(const Json& value) {
  std::string shown;
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::string:
      // Invalid UTF-8 is replaced rather than refused, because dump() would otherwise throw while
      // the failure message is being put together.
      shown = "text " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
      break;
    default:
      shown = "number " + value.dump();
      break;
  }
  return shortened(shown, _MAX_SHOWN_VALUE);
}

std::string expected(std::string_view what, const Json& value) {
  return "expected " + std::string(what) + ", got " + describe_json(value);
}

std::optional<long long> read_whole_number(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  // At most one sign is skipped; "+-5" then fails the digit check, though from_chars would accept
  // the "-5" left after the plus.
  const std::size_t digits_from = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits_from == text.size()) return std::nullopt;
  for (std::size_t i = digits_from; i < text.size(); ++i) {
    if (!is_digit(text[i])) return std::nullopt;
  }
  long long value = 0;
  const std::size_t from = text[0] == '+' ? 1 : 0;
  const auto [end, error] = std::from_chars(text.data() + from, text.data() + text.size(), value);
  // Digits beyond the range of long long end here: "9223372036854775808" gives nothing rather than
  // a wrapped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Strict: a number or boolean is a problem here, whereas read_lenient_text() would write it out as
// text.
void read_text(std::optional<std::string>& field, const Json& value, const ReadSite& site,
               ReadProblems& problems) {
  if (value.is_string()) {
    field = value.get_ref<const std::string&>();
  } else if (!value.is_null()) {
    problems.add(site, expected("text", value));
  }
}

void read_lenient_text(std::optional<std::string>& field, const Json& value, const ReadSite& site,
                       ReadProblems& problems) {
  (void)site;
  (void)problems;
  // Each kind of value has a text form here, so no problem is ever recorded; site and problems are
  // taken only to keep the signature of the other setters. true becomes "True" and 2.0 becomes
  // "2.0".
  switch (value.type()) {
    case Json::value_t::null:
      return;
    case Json::value_t::string:
      field = value.get_ref<const std::string&>();
      return;
    case Json::value_t::number_integer:
      field = std::to_string(value.get<long long>());
      return;
    // Kept apart from the signed case so that values above the maximum of long long keep their
    // digits.
    case Json::value_t::number_unsigned:
      field = std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      field = shortest_text(value.get<double>());
      return;
    case Json::value_t::boolean:
      field = value.get<bool>() ? "True" : "False";
      return;
    default:
      // Arrays and objects: their compact JSON text.
      field = value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

// Takes numbers sent as text too: " 1.5e3 " gives 1500. Empty or blank text is a problem, not an
// absent value.
void read_number(std::optional<double>& field, const Json& value, const ReadSite& site,
                 ReadProblems& problems) {
  if (value.is_number()) {
    field = value.get<double>();
  } else if (value.is_string()) {
    if (const auto number = read_decimal_number(value.get_ref<const std::string&>())) {
      field = *number;
    } else {
      problems.add(site, expected("a number", value));
    }
  } else if (!value.is_null()) {
    problems.add(site, expected("a number", value));
  }
}

// A JSON number may be written with a fraction or exponent as long as it is whole, so 12.0 gives
// 12. Text must be plain digits with an optional sign, so "12.0" in quotes is a problem.
void read_integer(std::optional<long long>& field, const Json& value, const ReadSite& site,
                  ReadProblems& problems) {
  if (value.is_null()) return;
  std::optional<long long> number;
  if (value.is_number()) {
    number = json_whole_number(value);
  } else if (value.is_string()) {
    number = read_whole_number(value.get_ref<const std::string&>());
  }
  if (number) {
    field = *number;
  } else {
    problems.add(site, expected("a whole number", value));
  }
}

void read_status_code(std::optional<StatusCode>& field, const Json& value, const ReadSite& site,
                      ReadProblems& problems) {
  if (value.is_null()) return;
  // Text is kept as text even when it holds digits, so "5" and 5 stay different codes; a number
  // such as 5.0 is stored as the whole number 5.
  if (value.is_string()) {
    field = value.get_ref<const std::string&>();
    return;
  }
  const auto number = value.is_number() ? json_whole_number(value) : std::nullopt;
  if (number) {
    field = *number;
  } else {
    problems.add(site, expected("text or a whole number", value));
  }
}

void read_objects(std::optional<JsonObjects>& field, const Json& value, const ReadSite& site,
                  ReadProblems& problems) {
  if (value.is_null()) return;
  if (!value.is_array()) {
    problems.add(site, expected("a list of objects", value));
    return;
  }
  JsonObjects objects;
  objects.reserve(value.size());
  // One bad element rejects the list, but the loop runs on to report the others: [{}, 3, {}, "x"]
  // records problems at [1] and [3] and leaves the field untouched. Copying stops at the first bad
  // element, since the copies will be dropped. An empty array gives a present, empty list.
  bool all_objects = true;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_object()) {
      // The temporary site points at the caller's site; this works because add() turns it into
      // text before returning.
      problems.add(ReadSite{&site, {}, static_cast<long long>(i)}, expected("an object", value[i]));
      all_objects = false;
    } else if (all_objects) {
      objects.push_back(value[i]);
    }
  }
  if (all_objects) field = std::move(objects);
}

void read_flag(std::optional<bool>& field, const Json& value, const ReadSite& site, ReadProblems& problems) {
  if (value.is_boolean()) {
    field = value.get<bool>();
  } else if (!value.is_null()) {
    problems.add(site, expected("true or false", value));
  }
}

}  // namespace pharnel
