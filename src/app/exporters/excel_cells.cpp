/*
 * Turns raw values into worksheet cells and gathers the lengths from which column widths are set.
 * _write_cell takes the format from the cell's kind and the writer from the value's type; text is
 * first cleaned by clean_text, while a number arrives with its length already worked out. Cells
 * that reach the file pass through count, which updates the totals and the longest length of the
 * column. Rows must be written from top to bottom, because a row is counted whenever the row
 * number changes, and apply_widths belongs after the last write.
 */
#include "app/exporters/excel_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/exporters/excel_values.h"

namespace pharnel {

namespace {

// The cap includes the padding, so a longest length of 48 already gives the full 50 and anything
// longer gets no more.
constexpr std::size_t _MAX_COLUMN_WIDTH = 50;
constexpr std::size_t _WIDTH_PADDING = 2;

// Column letters have no zero digit, hence the n - 1 at each step: column 28 gives (27 % 26) = 1,
// "B", then n = 27 / 26 = 1, "A", so "AB". Columns count from 1.
std::string cell_name(std::uint32_t row, std::uint16_t column) {
  std::string letters;
  for (unsigned n = column; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters + std::to_string(row);
}

}  // namespace

// Takes the shortest round-trip digits from to_chars and places the decimal point itself. 1500000
// comes as 1.5e+06: digits "15", exponent 6, point 7, so five zeros and ".0" are added.
// number_length repeats these rules and must change together with them.
std::string _float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, result.ptr - buffer);
  const auto e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // atoi accepts the leading '+' that to_chars writes, which from_chars in number_length does not.
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  const std::string sign = value < 0 ? "-" : "";
  const int point = exponent + 1;  // digits before the decimal point
  // Plain form covers exponents from -4 to 15: 0.0001 has point -3 and stays plain, 0.00001 has
  // point -4 and becomes 1e-05.
  if (point <= -4 || point > 16) {
    std::string text = sign + digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + tail;
  }
  if (point <= 0) return sign + "0." + std::string(-point, '0') + digits;
  if (static_cast<std::size_t>(point) >= digits.size()) {
    return sign + digits + std::string(point - digits.size(), '0') + ".0";
  }
  return sign + digits.substr(0, point) + "." + digits.substr(point);
}

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each character of
// valid text.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// The length of _float_text(value), without building the text: it runs for every number.
std::size_t number_length(double value) {
  // Zero and non-finite values count as no length, so they never widen a column.
  if (value == 0 || !std::isfinite(value)) return 0;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, result.ptr - buffer);
  const auto e = scientific.find('e');
  const std::size_t sign = value < 0 ? 1 : 0;
  // The point is there only with two or more digits: "-1.5e+00" has e = 4 and sign = 1, leaving 3
  // characters, less the point, so 2 digits.
  const std::size_t digits = e - sign - (e - sign > 1 ? 1 : 0);  // without sign and point
  int exponent = 0;
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), result.ptr, exponent);
  const int point = exponent + 1;
  if (point <= -4 || point > 16) {
    const std::size_t exponent_digits = std::max<std::size_t>(2, std::to_string(std::abs(exponent)).size());
    // The 2 is for the 'e' and its sign: 1e+16 counts 1 + 0 + 2 + 2 = 5.
    return sign + digits + (digits > 1 ? 1 : 0) + 2 + exponent_digits;
  }
  if (point <= 0) return sign + 2 + static_cast<std::size_t>(-point) + digits;
  if (static_cast<std::size_t>(point) >= digits) return sign + static_cast<std::size_t>(point) + 2;
  return sign + digits + 1;
}

// Zero counts as no length, as in number_length; 24 bytes are enough for the 20 characters of the
// longest signed 64-bit number.
std::size_t whole_length(long long value) {
  if (value == 0) return 0;
  char buffer[24];
  return std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer;
}

// Kept is copied as it is, Control is dropped and Invalid becomes U+FFFD.
enum class Piece { Kept, Control, Invalid };

// What the character at text[i] is, and how many bytes it takes (1 for an invalid byte).
Piece classify(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  length = 1;
  if (lead < 0x80) {
    const bool control = (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') || lead == 0x7F;
    return control ? Piece::Control : Piece::Kept;
  }
  std::size_t size;
  char32_t point;
  // C0, C1 and F5 upwards cannot begin valid UTF-8, and a continuation byte cannot begin a
  // character, so these fall through to Invalid.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, point = lead & 0x07;
  } else {
    return Piece::Invalid;
  }
  // Must come before the loop, which reads size - 1 bytes after the lead; a sequence cut off by
  // the end of the text is invalid.
  if (i + size > text.size()) return Piece::Invalid;
  for (std::size_t k = 1; k < size; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return Piece::Invalid;
    // Each continuation byte adds six bits: for E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (size == 3 && point < 0x800) || (size == 4 && point < 0x10000);
  const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  // U+FFFE and U+FFFF are not XML characters either.
  if (overlong || surrogate || point > 0x10FFFF || point == 0xFFFE || point == 0xFFFF) return Piece::Invalid;
  length = size;
  // U+0080 to U+009F are control characters of two bytes, so length is already set for the caller
  // to skip both.
  return point >= 0x80 && point <= 0x9F ? Piece::Control : Piece::Kept;
}

// Spreadsheet programs read "_xHHHH_" in a cell's text as the character U+HHHH; a literal
// one keeps its meaning when its underscore is itself written so.
constexpr std::string_view _ESCAPED_UNDERSCORE = "_x005F_";

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool starts_escape(std::string_view text, std::size_t i) {
  // The length test comes first because the seven characters are then read by index.
  return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' && is_hex_digit(text[i + 2]) &&
         is_hex_digit(text[i + 3]) && is_hex_digit(text[i + 4]) && is_hex_digit(text[i + 5]) &&
         text[i + 6] == '_';
}

// Writes `clean` (valid UTF-8) to `scratch` with the underscore of each "_xHHHH_" escaped,
// cut so that the text as stored stays within the cell limit; `count` becomes the number of
// characters kept, as shown.
std::string_view escape_underscores(std::string_view clean, std::string& scratch, std::size_t& count) {
  // Built in a separate string because `clean` may be a view of `scratch`, which must stay
  // untouched until the loop ends.
  std::string escaped;
  escaped.reserve(clean.size() + 4 * _ESCAPED_UNDERSCORE.size());
  std::size_t stored = 0;
  count = 0;
  std::size_t i = 0;
  while (i < clean.size()) {
    const bool escape = starts_escape(clean, i);
    std::size_t length = 1;
    while (i + length < clean.size() && (static_cast<unsigned char>(clean[i + length]) & 0xC0) == 0x80)
      ++length;
    // An escaped underscore takes seven stored characters but shows as one. The x and digits after
    // it are copied by later turns, so "_x0041_" becomes "_x005F_x0041_".
    const std::size_t cost = escape ? _ESCAPED_UNDERSCORE.size() : 1;
    // Stops before an escape that does not fit whole: with 32761 characters stored, 7 more would
    // make 32768.
    if (stored + cost > _MAX_CELL_TEXT) break;
    escaped.append(escape ? _ESCAPED_UNDERSCORE : clean.substr(i, length));
    stored += cost;
    ++count;
    i += length;
  }
  scratch = std::move(escaped);
  return scratch;
}

// A cheap test that spares most texts the rebuilding; the search resumes one byte on, as "_x" may
// occur without being an escape.
bool holds_escape(std::string_view text) {
  for (std::size_t at = text.find("_x"); at != std::string_view::npos; at = text.find("_x", at + 1)) {
    if (starts_escape(text, at)) return true;
  }
  return false;
}

// _cell_text that also gives the number of characters of the result, an escaped
// underscore counting as the one character it shows.
std::string_view clean_text(std::string_view text, std::string& scratch, std::size_t& count) {
  std::size_t i = 0, length = 0;
  count = 0;
  // Fast path: nothing to change; printable ASCII needs no decoding.
  while (i < text.size() && count < _MAX_CELL_TEXT) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      length = 1;
    } else if (classify(text, i, length) != Piece::Kept) {
      break;
    }
    i += length;
    ++count;
  }
  std::string_view clean = text;
  // Reached with text left over either at a character that must change or at the length limit; in
  // the second case the loop below does not run and the scratch holds just the cut text.
  if (i != text.size()) {
    scratch.assign(text.substr(0, i));
    while (i < text.size() && count < _MAX_CELL_TEXT) {
      const Piece piece = classify(text, i, length);
      if (piece == Piece::Kept) {
        scratch.append(text.substr(i, length));
        ++count;
      } else if (piece == Piece::Invalid) {
        scratch.append("\xEF\xBF\xBD");
        ++count;
        // The continuation bytes of a broken sequence go with it.
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
          ++length;
      }
      i += length;
    }
    clean = scratch;
  }
  // Checked on the cleaned text: dropping a control character can join one.
  return holds_escape(clean) ? escape_underscores(clean, scratch, count) : clean;
}

}  // namespace

std::string_view _cell_text(std::string_view text, std::string& scratch) {
  std::size_t count;
  return clean_text(text, scratch, count);
}

std::size_t _text_length(const CellValue& value) {
  if (const auto* whole = std::get_if<long long>(&value)) return whole_length(*whole);
  if (const auto* number = std::get_if<double>(&value)) return number_length(*number);
  if (const auto* view = std::get_if<std::string_view>(&value)) return code_points(*view);
  if (const auto* text = std::get_if<std::string>(&value)) return code_points(*text);
  return 0;
}

// ---- Sheet writing ----

_Sheet::_Sheet(lxw_worksheet* worksheet, std::string_view name, const _Formats& formats)
    : worksheet(worksheet), name(name), formats(formats) {}

// Takes the 1-based position, so the message names the cell as the user sees it in the
// spreadsheet.
void _Sheet::check(lxw_error error, std::uint32_t row, std::uint16_t column) {
  if (error == LXW_NO_ERROR) return;
  throw ExcelExportError("Không thể ghi ô " + cell_name(row, column) + " của trang \"" + name +
                         "\": " + lxw_strerror(error));
}

void _Sheet::count(std::uint32_t row, std::uint16_t column, std::size_t length, bool track) {
  ++cells;
  // last_row_ starts at 0, which is no valid row, so the first cell written opens a new row.
  if (row != last_row_) {
    ++rows;
    last_row_ = row;
  }
  if (!track) return;
  if (longest_.size() < column) longest_.resize(column, 0);
  longest_[column - 1] = std::max(longest_[column - 1], length);
}

// The cleaned text holds no NUL, which is dropped as a control character, so passing it as a
// terminated string does not cut it short.
void _Sheet::put_text(std::uint32_t row, std::uint16_t column, std::string_view text, lxw_format* format,
                      bool track) {
  std::size_t characters;
  const std::string_view clean = clean_text(text, scratch_, characters);
  if (clean.empty()) {
    // The file holds an empty cell only when it carries a format.
    if (format)
      put_blank(row, column, format);
    else if (track)
      count_width_only(column, 0);
    return;
  }
  // The library needs a terminated string: the scratch is one, and so is every view passed
  // here (it spans a whole std::string or a literal).
  const char* terminated = clean.data() == scratch_.data() ? scratch_.c_str() : clean.data();
  check(worksheet_write_string(worksheet, row - 1, column - 1, terminated, format), row, column);
  count(row, column, characters, track);
}

void _Sheet::put_number(std::uint32_t row, std::uint16_t column, double value, std::size_t length,
                        lxw_format* format) {
  // A worksheet number cannot hold NaN or infinity, so the cell is left blank but keeps its
  // format.
  if (!std::isfinite(value)) {
    put_blank(row, column, format);
    return;
  }
  check(worksheet_write_number(worksheet, row - 1, column - 1, value, format), row, column);
  count(row, column, length, true);
}

void _Sheet::put_blank(std::uint32_t row, std::uint16_t column, lxw_format* format) {
  if (!format) {
    // Nothing goes into the file, but the column becomes known, so apply_widths still gives it at
    // least the padding.
    count_width_only(column, 0);
    return;
  }
  check(worksheet_write_blank(worksheet, row - 1, column - 1, format), row, column);
  count(row, column, 0, true);
}

void _Sheet::count_width_only(std::uint16_t column, std::size_t length) {
  if (longest_.size() < column) longest_.resize(column, 0);
  longest_[column - 1] = std::max(longest_[column - 1], length);
}

void _Sheet::apply_widths() {
  for (std::size_t i = 0; i < longest_.size(); ++i) {
    const double width = static_cast<double>(std::min(longest_[i] + _WIDTH_PADDING, _MAX_COLUMN_WIDTH));
    const auto column = static_cast<lxw_col_t>(i);
    const lxw_error error = worksheet_set_column(worksheet, column, column, width, nullptr);
    if (error != LXW_NO_ERROR) {
      throw ExcelExportError("Không thể đặt độ rộng cột của trang \"" + name + "\": " + lxw_strerror(error));
    }
  }
}

void _write_cell(_Sheet& sheet, std::uint32_t row, std::uint16_t column, const CellValue& raw, CellKind kind,
                 lxw_format* money_format) {
  lxw_format* format = nullptr;
  switch (kind) {
    case CellKind::Money:
      format = money_format;
      break;
    case CellKind::Rate:
      format = sheet.formats.rate;
      break;
    case CellKind::DateText:
      format = sheet.formats.date_text;
      break;
    case CellKind::Int:
    case CellKind::Text:
    case CellKind::Index:
      break;
  }
  // Only Int cells are converted; the result lives in a local so that `value` can refer to either
  // one without copying the raw text.
  const CellValue converted = kind == CellKind::Int ? _to_int(raw) : CellValue();
  const CellValue& value = kind == CellKind::Int ? converted : raw;
  if (const auto* whole = std::get_if<long long>(&value)) {
    sheet.put_number(row, column, static_cast<double>(*whole), whole_length(*whole), format);
  } else if (const auto* number = std::get_if<double>(&value)) {
    sheet.put_number(row, column, *number, number_length(*number), format);
  } else if (const auto* view = std::get_if<std::string_view>(&value)) {
    sheet.put_text(row, column, *view, format);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    sheet.put_text(row, column, *text, format);
  } else {
    sheet.put_blank(row, column, format);
  }
}

}  // namespace pharnel
