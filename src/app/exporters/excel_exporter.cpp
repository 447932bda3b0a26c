#include "app/exporters/excel_exporter.h"

#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <system_error>

#include "app/models/invoice_totals.h"
#include "config.h"

namespace pharnel {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t _MAX_COLUMN_WIDTH = 50;
constexpr std::size_t _WIDTH_PADDING = 2;

constexpr std::string_view _BLANKS = " \t\n\r\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(_BLANKS);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(_BLANKS);
  return text.substr(first, last - first + 1);
}

// "dd-mm-yyyy", as in the range line and the suggested file names.
std::string dashed_date(const Date& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u-%02u-%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return text;
}

CellValue text_of(const std::optional<std::string>& field) {
  if (!field) return std::monostate{};
  return std::string_view(*field);
}

CellValue number_of(const std::optional<double>& field) {
  if (!field) return std::monostate{};
  return *field;
}

CellValue text_of(std::optional<std::string>&& owned) {
  if (!owned) return std::monostate{};
  return std::move(*owned);
}

bool is_empty(const CellValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return true;
  if (const auto* view = std::get_if<std::string_view>(&value)) return view->empty();
  if (const auto* text = std::get_if<std::string>(&value)) return text->empty();
  return false;
}

// A decimal floating-point number with optional blanks around it; no words (inf, nan).
std::optional<double> read_decimal(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && body.front() == '-') return std::nullopt;
  }
  const std::string_view digits = (!body.empty() && body.front() == '-') ? body.substr(1) : body;
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

// Uses the "C" number forms on this thread while the library prints numbers, whatever the
// process locale is (a Vietnamese locale would write 1234,5 and break the file).
class CNumericScope {
 public:
  CNumericScope() {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    previous_ = uselocale(c_locale);
  }
  ~CNumericScope() { uselocale(previous_); }
  CNumericScope(const CNumericScope&) = delete;
  CNumericScope& operator=(const CNumericScope&) = delete;

 private:
  locale_t previous_;
};

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::string cell_name(std::uint32_t row, std::uint16_t column) {
  std::string letters;
  for (unsigned n = column; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters + std::to_string(row);
}

}  // namespace

// ---- Value helpers ----

std::optional<Date> _vn_date(const std::optional<std::string>& raw) {
  if (!raw || raw->empty()) return std::nullopt;
  try {
    return parse_api_date_to_vn(*raw);
  } catch (const ValueError&) {
    return std::nullopt;
  }
}

std::string _date_text(const std::optional<std::string>& raw) {
  const auto date = _vn_date(raw);
  return date ? format_date(*date) : std::string();
}

CellValue _to_int(const CellValue& value) {
  std::string_view text;
  if (const auto* view = std::get_if<std::string_view>(&value)) {
    text = *view;
  } else if (const auto* owned = std::get_if<std::string>(&value)) {
    text = *owned;
  } else {
    return value;
  }
  const std::string_view core = trim(text);
  std::string_view digits = core;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return value;
  }
  // from_chars takes no "+"; a number beyond 64 bits stays text rather than losing digits.
  const std::string_view signed_digits = core.front() == '+' ? core.substr(1) : core;
  long long number = 0;
  const auto [end, error] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), number);
  if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) return value;
  return number;
}

std::string _invoice_file_name(const Invoice& invoice) {
  const auto date = _vn_date(invoice.tdlap);
  if (!date || !invoice.shdon || invoice.shdon->empty() || !invoice.nbmst || invoice.nbmst->empty()) return "";
  char day[16];
  std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(date->year()),
                static_cast<unsigned>(date->month()), static_cast<unsigned>(date->day()));
  return std::string(day) + "_" + *invoice.shdon + "_" + *invoice.nbmst;
}

std::string _check_result_label(const Invoice& invoice) {
  if (!invoice.mhdon || invoice.mhdon->empty()) return "";
  const std::string& code = *invoice.mhdon;
  const bool pos_code = code.size() >= 2 && code[0] == 'M' && code[1] >= '0' && code[1] <= '9';
  return std::string(pos_code ? _LABEL_POS_ACCEPTED : _LABEL_CODE_ISSUED);
}

std::string _tax_rate_bucket(const Invoice& invoice) {
  const std::string other(_TAX_RATE_BUCKETS.back());
  if (invoice.thttltsuat && !invoice.thttltsuat->empty()) {
    const auto& first = invoice.thttltsuat->front();
    const auto member = first.find("tsuat");
    // Only text can name a bucket: every bucket name carries "%" or is "Khác".
    if (member == first.end() || !member->is_string()) return other;
    const std::string_view rate = trim(member->get_ref<const std::string&>());
    for (const auto bucket : _TAX_RATE_BUCKETS) {
      if (rate == bucket) return std::string(bucket);
    }
    return other;
  }
  if (!invoice.tgtcthue || *invoice.tgtcthue == 0 || !invoice.tgtthue) return other;
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  const double rate = std::nearbyint(*invoice.tgtthue / *invoice.tgtcthue * 100);
  for (const int whole : {0, 5, 8, 10}) {
    if (rate == whole) return std::to_string(whole) + "%";
  }
  return other;
}

CellValue _ttkhac(const std::optional<JsonObjects>& entries, std::string_view name) {
  if (!entries) return std::monostate{};
  for (const auto& entry : *entries) {
    const auto field = entry.find("ttruong");
    if (field == entry.end() || !field->is_string() || field->get_ref<const std::string&>() != name) continue;
    const auto data = entry.find("dlieu");
    if (data == entry.end() || data->is_null()) return std::monostate{};
    if (data->is_number()) return data->get<double>();
    if (data->is_string()) {
      const std::string& text = data->get_ref<const std::string&>();
      if (const auto number = read_decimal(text)) return *number;
      return std::string_view(text);
    }
    return data->dump();
  }
  return std::monostate{};
}

std::string _tchat_label(const InvoiceLineItem& line) {
  if (!line.tchat) return "";
  const auto label = TCHAT_LABELS.find(*line.tchat);
  return label != TCHAT_LABELS.end() ? label->second : std::to_string(*line.tchat);
}

std::string _google_lookup_hint(const Invoice& invoice) {
  if (!invoice.ngcnhat || invoice.ngcnhat->empty()) return "";
  return "Tra cứu hóa đơn điện tử " + *invoice.ngcnhat;
}

// ---- Column widths and cell text ----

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
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  const std::string sign = value < 0 ? "-" : "";
  const int point = exponent + 1;  // digits before the decimal point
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

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// The length of _float_text(value), without building the text: it runs for every number.
std::size_t number_length(double value) {
  if (value == 0 || !std::isfinite(value)) return 0;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, result.ptr - buffer);
  const auto e = scientific.find('e');
  const std::size_t sign = value < 0 ? 1 : 0;
  const std::size_t digits = e - sign - (e - sign > 1 ? 1 : 0);  // without sign and point
  int exponent = 0;
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), result.ptr, exponent);
  const int point = exponent + 1;
  if (point <= -4 || point > 16) {
    const std::size_t exponent_digits = std::max<std::size_t>(2, std::to_string(std::abs(exponent)).size());
    return sign + digits + (digits > 1 ? 1 : 0) + 2 + exponent_digits;
  }
  if (point <= 0) return sign + 2 + static_cast<std::size_t>(-point) + digits;
  if (static_cast<std::size_t>(point) >= digits) return sign + static_cast<std::size_t>(point) + 2;
  return sign + digits + 1;
}

std::size_t whole_length(long long value) {
  if (value == 0) return 0;
  char buffer[24];
  return std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer;
}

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
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, point = lead & 0x07;
  } else {
    return Piece::Invalid;
  }
  if (i + size > text.size()) return Piece::Invalid;
  for (std::size_t k = 1; k < size; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return Piece::Invalid;
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (size == 3 && point < 0x800) || (size == 4 && point < 0x10000);
  const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  // U+FFFE and U+FFFF are not XML characters either.
  if (overlong || surrogate || point > 0x10FFFF || point == 0xFFFE || point == 0xFFFF) return Piece::Invalid;
  length = size;
  return point >= 0x80 && point <= 0x9F ? Piece::Control : Piece::Kept;
}

}  // namespace

namespace {

// _cell_text that also gives the number of characters of the result.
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
  if (i == text.size()) return text;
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
      while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
    }
    i += length;
  }
  return scratch;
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

void _Sheet::check(lxw_error error, std::uint32_t row, std::uint16_t column) {
  if (error == LXW_NO_ERROR) return;
  throw ExcelExportError("Không thể ghi ô " + cell_name(row, column) + " của trang \"" + name +
                         "\": " + lxw_strerror(error));
}

void _Sheet::count(std::uint32_t row, std::uint16_t column, std::size_t length, bool track) {
  ++cells;
  if (row != last_row_) {
    ++rows;
    last_row_ = row;
  }
  if (!track) return;
  if (longest_.size() < column) longest_.resize(column, 0);
  longest_[column - 1] = std::max(longest_[column - 1], length);
}

void _Sheet::put_text(std::uint32_t row, std::uint16_t column, std::string_view text, lxw_format* format,
                      bool track) {
  std::size_t characters;
  const std::string_view clean = clean_text(text, scratch_, characters);
  if (clean.empty()) {
    // The file holds an empty cell only when it carries a format.
    if (format) put_blank(row, column, format);
    else if (track) count_width_only(column, 0);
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
  if (!std::isfinite(value)) {
    put_blank(row, column, format);
    return;
  }
  check(worksheet_write_number(worksheet, row - 1, column - 1, value, format), row, column);
  count(row, column, length, true);
}

void _Sheet::put_blank(std::uint32_t row, std::uint16_t column, lxw_format* format) {
  if (!format) {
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
    case CellKind::Money: format = money_format; break;
    case CellKind::Rate: format = sheet.formats.rate; break;
    case CellKind::DateText: format = sheet.formats.date_text; break;
    case CellKind::Int:
    case CellKind::Text:
    case CellKind::Index: break;
  }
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

// ---- Column tables ----

std::vector<ListColumn> _list_columns(InvoiceType invoice_type) {
  const bool sold = invoice_type == InvoiceType::SOLD;
  using K = CellKind;
  const auto buyer_name = [](const Invoice& i) { return text_of(i.buyer_name_label()); };
  const auto nmmst = [](const Invoice& i) { return text_of(i.nmmst); };
  ListColumn h = sold ? ListColumn{"MST người mua/MST người nhận hàng", nmmst, K::Text}
                      : ListColumn{"Địa chỉ người bán", [](const Invoice& i) { return text_of(i.nbdchi); }, K::Text};
  ListColumn c_i = sold ? ListColumn{"Tên người mua/Tên người nhận hàng", buyer_name, K::Text}
                        : ListColumn{"MST người mua/MST người nhận hàng", nmmst, K::Text};
  ListColumn j = sold ? ListColumn{"Địa chỉ người mua", [](const Invoice& i) { return text_of(i.nmdchi); }, K::Text}
                      : ListColumn{"Tên người mua/Tên người nhận hàng", buyer_name, K::Text};
  return {
      {"STT", nullptr, K::Index},
      {"Ký hiệu mẫu số", [](const Invoice& i) { return text_of(i.khmshdon); }, K::Int},
      {"Ký hiệu hóa đơn", [](const Invoice& i) { return text_of(i.khhdon); }, K::Text},
      {"Số hóa đơn", [](const Invoice& i) { return text_of(i.shdon); }, K::Int},
      {"Ngày lập", [](const Invoice& i) { return CellValue(_date_text(i.tdlap)); }, K::DateText},
      {"MST người bán/MST người xuất hàng", [](const Invoice& i) { return text_of(i.nbmst); }, K::Text},
      {"Tên người bán/Tên người xuất hàng", [](const Invoice& i) { return text_of(i.nbten); }, K::Text},
      h,
      c_i,
      j,
      {"Tổng tiền chưa thuế", [](const Invoice& i) { return number_of(i.tgtcthue); }, K::Money},
      {"Tổng tiền thuế", [](const Invoice& i) { return number_of(i.tgtthue); }, K::Money},
      {"Tổng tiền chiết khấu thương mại", [](const Invoice& i) { return number_of(i.ttcktmai); }, K::Money},
      {"Tổng tiền phí", [](const Invoice& i) { return number_of(i.tgtphi); }, K::Money},
      {"Tổng tiền thanh toán", [](const Invoice& i) { return number_of(i.tgtttbso); }, K::Money},
      {"Đơn vị tiền tệ", [](const Invoice& i) { return text_of(i.dvtte); }, K::Text},
      {"Tỷ giá", [](const Invoice& i) { return number_of(i.tgia); }, K::Rate},
      {"Trạng thái hóa đơn", [](const Invoice& i) { return CellValue(i.tthai_label()); }, K::Text},
      {"Kết quả kiểm tra hóa đơn", [](const Invoice& i) { return CellValue(_check_result_label(i)); }, K::Text},
      {"Tên file xuất hóa đơn (XML/HTML/PDF)", [](const Invoice& i) { return CellValue(_invoice_file_name(i)); },
       K::Text},
  };
}

namespace {

using Line = InvoiceLineItem;

CellValue always_empty(const Invoice&, const Line&) { return std::monostate{}; }

// Zero counts as nothing in the detail sheet's discount columns.
CellValue non_zero(const std::optional<double>& field) {
  if (!field || *field == 0) return std::monostate{};
  return *field;
}

CellValue amount_in_vnd(const Invoice& invoice, const Line& line) {
  if (!line.thtien) return std::monostate{};
  const double rate = (!invoice.tgia || *invoice.tgia == 0) ? 1.0 : *invoice.tgia;
  return *line.thtien * rate;
}

CellValue total_to_pay(const Invoice& invoice, const Line&) {
  CellValue total = _ttkhac(invoice.ttttkhac, "TotalAmountOC");
  const auto* number = std::get_if<double>(&total);
  if (is_empty(total) || (number && *number == 0)) return number_of(invoice.tgtttbso);
  return total;
}

}  // namespace

const std::array<DetailColumn, 46> _DETAIL_COLUMNS = {{
    {"Mẫu số HD", [](const Invoice& i, const Line&) { return text_of(i.khmshdon); }, CellKind::Int},
    {"Ký hiệu hóa đơn", [](const Invoice& i, const Line&) { return text_of(i.khhdon); }, CellKind::Text},
    {"Số hóa đơn", [](const Invoice& i, const Line&) { return text_of(i.shdon); }, CellKind::Int},
    {"Ngày lập hóa đơn", [](const Invoice& i, const Line&) { return CellValue(_date_text(i.tdlap)); },
     CellKind::DateText},
    {"Ngày người bán ký số", [](const Invoice& i, const Line&) { return CellValue(_date_text(i.nky)); },
     CellKind::DateText},
    {"Tên người bán", [](const Invoice& i, const Line&) { return text_of(i.nbten); }, CellKind::Text},
    {"MST người bán", [](const Invoice& i, const Line&) { return text_of(i.nbmst); }, CellKind::Text},
    {"Địa chỉ người bán", [](const Invoice& i, const Line&) { return text_of(i.nbdchi); }, CellKind::Text},
    {"Tên người mua", [](const Invoice& i, const Line&) { return text_of(i.buyer_name_label()); }, CellKind::Text},
    {"MST người mua", [](const Invoice& i, const Line&) { return text_of(i.nmmst); }, CellKind::Text},
    {"Địa chỉ người mua", [](const Invoice& i, const Line&) { return text_of(i.nmdchi); }, CellKind::Text},
    {"Mã VT", always_empty, CellKind::Text},
    {"Tên hàng hóa, dịch vụ", [](const Invoice&, const Line& l) { return text_of(l.ten); }, CellKind::Text},
    {"Đơn vị tính", [](const Invoice&, const Line& l) { return text_of(l.dvtinh); }, CellKind::Text},
    {"Số lượng", [](const Invoice&, const Line& l) { return number_of(l.sluong); }, CellKind::Text},
    {"Đơn giá", [](const Invoice&, const Line& l) { return number_of(l.dgia); }, CellKind::Money},
    {"Chiết khấu", [](const Invoice&, const Line& l) { return number_of(l.tlckhau); }, CellKind::Money},
    {"Thuế suất", [](const Invoice&, const Line& l) { return number_of(l.tsuat); }, CellKind::Text},
    {"Tiền chưa thuế nguyên tệ", [](const Invoice&, const Line& l) { return number_of(l.thtien); },
     CellKind::Money},
    {"Tiền thuế nguyên tệ", [](const Invoice&, const Line& l) { return _ttkhac(l.ttkhac, "VATAmountOC"); },
     CellKind::Money},
    {"Tiền sau thuế nguyên tệ", [](const Invoice&, const Line& l) { return _ttkhac(l.ttkhac, "AmountOC"); },
     CellKind::Money},
    {"Tiền chưa thuế (VND)", amount_in_vnd, CellKind::Money},
    {"Tiền thuế (VND)", [](const Invoice&, const Line& l) { return _ttkhac(l.ttkhac, "VATAmount"); },
     CellKind::Money},
    {"Tiền sau thuế (VND)", [](const Invoice&, const Line& l) { return _ttkhac(l.ttkhac, "Amount"); },
     CellKind::Money},
    {"Số tiền chiết khấu", [](const Invoice&, const Line& l) { return non_zero(l.stckhau); }, CellKind::Money},
    {"Tổng tiền chiết khấu thương mại", [](const Invoice& i, const Line&) { return non_zero(i.ttcktmai); },
     CellKind::Money},
    {"Tổng tiền phí", [](const Invoice& i, const Line&) { return number_of(i.tgtphi); }, CellKind::Money},
    {"Tổng tiền thanh toán", total_to_pay, CellKind::Money},
    {"Tổng tiền thanh toán (VND)", [](const Invoice& i, const Line&) { return number_of(i.tgtttbso); },
     CellKind::Money},
    {"Tên file hóa đơn (XML/HTML/PDF)", [](const Invoice& i, const Line&) { return CellValue(_invoice_file_name(i)); },
     CellKind::Text},
    {"Ghi chú: Hóa đơn thay thế, điều chỉnh, bị thay thế, bị điều chỉnh", always_empty, CellKind::Text},
    {"Ghi Chú: Các trường hợp đặc biệt kế toán xem xét kỹ hơn", always_empty, CellKind::Text},
    {"Ghi chú 1", [](const Invoice& i, const Line&) { return text_of(i.gchu); }, CellKind::Text},
    {"Hình thức thanh toán", [](const Invoice& i, const Line&) { return text_of(i.payment_method_label()); },
     CellKind::Text},
    {"Tính chất", [](const Invoice&, const Line& l) { return CellValue(_tchat_label(l)); }, CellKind::Text},
    {"Trạng thái hóa đơn", [](const Invoice& i, const Line&) { return CellValue(i.tthai_label()); },
     CellKind::Text},
    {"Kết quả kiểm tra hóa đơn", [](const Invoice& i, const Line&) { return CellValue(_check_result_label(i)); },
     CellKind::Text},
    {"Biển số xe", always_empty, CellKind::Text},
    {"Website người bán", [](const Invoice& i, const Line&) { return text_of(i.nbwebsite); }, CellKind::Text},
    {"url tra cứu hóa đơn gốc", always_empty, CellKind::Text},
    {"Mã tra cứu hóa đơn gốc", [](const Invoice& i, const Line&) { return text_of(i.mtdtchieu); },
     CellKind::Text},
    {"Copy dòng này lên google để tìm link tra cứu hóa đơn gốc",
     [](const Invoice& i, const Line&) { return CellValue(_google_lookup_hint(i)); }, CellKind::Text},
    {"Đơn vị tiền tệ", [](const Invoice& i, const Line&) { return text_of(i.dvtte); }, CellKind::Text},
    {"Tỷ giá", [](const Invoice& i, const Line&) { return number_of(i.tgia); }, CellKind::Rate},
    {"MCCQT", [](const Invoice& i, const Line&) { return text_of(i.mhdon); }, CellKind::Text},
    {"Ngày CQT ký số", [](const Invoice& i, const Line&) { return CellValue(_date_text(i.ncma)); },
     CellKind::DateText},
}};

// ---- Sheets ----

namespace {

void freeze_and_filter(_Sheet& sheet, std::uint32_t header_row, std::uint16_t columns) {
  // In constant-memory mode the filter must be set before any row below it is written.
  const lxw_error error = worksheet_autofilter(sheet.worksheet, header_row - 1, 0, header_row - 1, columns - 1);
  if (error != LXW_NO_ERROR) {
    throw ExcelExportError("Không thể đặt bộ lọc của trang \"" + sheet.name + "\": " + lxw_strerror(error));
  }
  worksheet_freeze_panes(sheet.worksheet, header_row, 0);
}

}  // namespace

void _write_list_sheet(_Sheet& sheet, const InvoiceList& invoices, const Date& from_date, const Date& to_date,
                       InvoiceType invoice_type) {
  constexpr std::uint32_t header_row = 6;
  const auto columns = _list_columns(invoice_type);
  const auto column_count = static_cast<std::uint16_t>(columns.size());
  freeze_and_filter(sheet, header_row, column_count);
  sheet.put_text(3, 1, "DANH SÁCH HÓA ĐƠN", sheet.formats.bold, false);
  sheet.put_text(4, 1, "Từ ngày " + dashed_date(from_date) + " đến ngày " + dashed_date(to_date), nullptr, false);
  for (std::uint16_t c = 0; c < column_count; ++c) sheet.put_text(header_row, c + 1, columns[c].header, sheet.formats.bold);
  std::uint32_t row = header_row;
  long long position = 0;
  for (const auto& invoice : invoices) {
    ++row;
    ++position;
    for (std::uint16_t c = 0; c < column_count; ++c) {
      const CellValue value = columns[c].value ? columns[c].value(*invoice) : CellValue(position);
      _write_cell(sheet, row, c + 1, value, columns[c].kind, sheet.formats.list_money);
    }
  }
  sheet.apply_widths();
}

void _write_summary_sheet(_Sheet& sheet, const InvoiceList& invoices) {
  // Summed in whole cents: doubles added one by one drift by cents over a long list, and the
  // window shows these same exact figures.
  const InvoiceTotals totals = total_of(invoices);
  std::map<std::string, long long> by_bucket;
  std::map<std::string, long long> by_status;  // byte order of UTF-8 is code-point order
  for (const auto& invoice : invoices) {
    ++by_bucket[_tax_rate_bucket(*invoice)];
    std::string status = invoice->ttxly_label();
    ++by_status[status.empty() ? "Không xác định" : std::move(status)];
  }
  lxw_format* bold = sheet.formats.bold;
  lxw_format* money = sheet.formats.list_money;
  const auto label = [&](std::uint32_t row, std::uint16_t column, std::string_view text) {
    sheet.put_text(row, column, text, bold);
  };
  label(1, 1, "Tổng số hóa đơn");
  _write_cell(sheet, 1, 2, static_cast<long long>(invoices.size()), CellKind::Money, money);
  label(2, 1, "Tổng tiền trước thuế");
  _write_cell(sheet, 2, 2, totals.before_tax.value(), CellKind::Money, money);
  label(3, 1, "Tổng tiền thuế");
  _write_cell(sheet, 3, 2, totals.tax.value(), CellKind::Money, money);
  label(4, 1, "Tổng tiền thanh toán");
  _write_cell(sheet, 4, 2, totals.to_pay.value(), CellKind::Money, money);

  label(6, 1, "Thuế suất");
  label(6, 2, "Số lượng hóa đơn");
  std::uint32_t row = 7;
  for (const auto bucket : _TAX_RATE_BUCKETS) {
    _write_cell(sheet, row, 1, "Thuế suất " + std::string(bucket), CellKind::Text, nullptr);
    _write_cell(sheet, row, 2, by_bucket[std::string(bucket)], CellKind::Text, nullptr);
    ++row;
  }

  label(13, 1, "Theo trạng thái xử lý");
  row = 14;
  for (const auto& [status, count] : by_status) {
    _write_cell(sheet, row, 1, "Trạng thái: " + status, CellKind::Text, nullptr);
    _write_cell(sheet, row, 2, count, CellKind::Text, nullptr);
    ++row;
  }
  sheet.apply_widths();
}

void _write_detail_sheet(_Sheet& sheet, const InvoiceList& invoices) {
  constexpr std::uint32_t header_row = 2;
  constexpr auto column_count = static_cast<std::uint16_t>(_DETAIL_COLUMNS.size());
  freeze_and_filter(sheet, header_row, column_count);
  for (std::uint16_t c = 0; c < column_count; ++c) {
    sheet.put_text(header_row, c + 1, _DETAIL_COLUMNS[c].header, sheet.formats.bold);
  }
  std::uint32_t row = header_row;
  for (const auto& invoice : invoices) {
    if (!invoice->hdhhdvu) continue;
    for (const auto& line : *invoice->hdhhdvu) {
      ++row;
      for (std::uint16_t c = 0; c < column_count; ++c) {
        _write_cell(sheet, row, c + 1, _DETAIL_COLUMNS[c].value(*invoice, line), _DETAIL_COLUMNS[c].kind,
                    sheet.formats.detail_money);
      }
    }
  }
  sheet.apply_widths();
}

// ---- Saving ----

namespace {

// Reads every entry (libzip checks each CRC) and counts the cells and rows of sheet parts.
class PartScanner {
 public:
  void feed(const char* data, std::size_t size) {
    tail_.append(data, size);
    // Keep the last bytes so that a tag split between two reads is seen once.
    const std::size_t keep = 16;
    const std::size_t scan_end = tail_.size() > keep ? tail_.size() - keep : 0;
    count(scan_end);
    ending_ = tail_.substr(tail_.size() > 32 ? tail_.size() - 32 : 0);
    tail_.erase(0, scan_end);
  }
  void finish() {
    count(tail_.size());
    tail_.clear();
  }
  std::uint64_t cells = 0, rows = 0;
  std::string ending_;

 private:
  void count(std::size_t end) {
    for (std::size_t at = tail_.find('<'); at != std::string::npos && at < end; at = tail_.find('<', at + 1)) {
      if (tail_.compare(at, 3, "<c ") == 0) ++cells;
      else if (tail_.compare(at, 5, "<row ") == 0) ++rows;
    }
  }
  std::string tail_;
};

}  // namespace

void _verify_workbook_file(const fs::path& file, const std::vector<_SheetExpectation>& sheets) {
  const auto incomplete = [&](const std::string& why) {
    return ExcelExportError("Tệp Excel ghi ra không đầy đủ (" + why + ")");
  };
  int open_error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &open_error);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw incomplete("không đọc được tệp zip: " + why);
  }
  const std::unique_ptr<zip_t, void (*)(zip_t*)> closer(archive, zip_discard);
  std::vector<std::string> required = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                       "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
  for (const auto& sheet : sheets) required.push_back(sheet.part);
  for (const auto& part : required) {
    if (zip_name_locate(archive, part.c_str(), 0) < 0) throw incomplete("thiếu phần " + part);
  }
  std::vector<char> buffer(1 << 16);
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < entries; ++index) {
    const std::string name = zip_get_name(archive, index, 0);
    const auto expected = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.part == name; });
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry) throw incomplete("không mở được phần " + name + ": " + zip_strerror(archive));
    PartScanner scanner;
    zip_int64_t read;
    while ((read = zip_fread(entry, buffer.data(), buffer.size())) > 0) {
      if (expected != sheets.end()) scanner.feed(buffer.data(), static_cast<std::size_t>(read));
    }
    const std::string why = read < 0 ? zip_file_strerror(entry) : "";
    zip_fclose(entry);
    if (read < 0) throw incomplete("phần " + name + " hỏng: " + why);
    if (expected == sheets.end()) continue;
    scanner.finish();
    if (scanner.ending_.find("</worksheet>") == std::string::npos || scanner.cells != expected->cells ||
        scanner.rows != expected->rows) {
      throw incomplete("phần " + name + " có " + std::to_string(scanner.cells) + " ô, cần " +
                       std::to_string(expected->cells));
    }
  }
}

fs::path _move_into_place(const fs::path& temporary, fs::path target, const fs::path& destination) {
  for (;;) {
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
      // The file system cannot rename without replacing: a hard link never replaces either.
      if (link(temporary.c_str(), target.c_str()) == 0) {
        unlink(temporary.c_str());
        return target;
      }
      error = errno;
    }
    if (error != EEXIST) {
      throw ExcelExportError("Không thể lưu tệp Excel " + quoted(target) + ": " +
                             std::generic_category().message(error));
    }
    // Someone took the name meanwhile: the next free one.
    target = unique_destination_path(destination);
  }
}

namespace {

struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

class TemporaryFile {
 public:
  // A hidden name beside the final file, created with the usual permissions (mkstemp
  // would make the saved workbook private to its owner).
  explicit TemporaryFile(const fs::path& folder, const fs::path& final_name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (;;) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
      std::string name = ".";
      name += final_name.filename().string();
      name += suffix;
      path = folder / name;
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        close(fd);
        return;
      }
      if (errno != EEXIST) {
        throw ExcelExportError("Không thể ghi vào thư mục " + quoted(folder) + ": " +
                               std::generic_category().message(errno));
      }
    }
  }
  ~TemporaryFile() {
    if (!kept) unlink(path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  fs::path path;
  bool kept = false;
};

fs::path prepare_folder(const fs::path& final_path) {
  const fs::path parent = final_path.parent_path();
  if (parent.empty()) return ".";
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) {
    throw ExcelExportError("Không thể tạo thư mục " + quoted(parent) + ": " + error.message());
  }
  return parent;
}

lxw_format* number_format(lxw_workbook* workbook, std::string_view code) {
  lxw_format* format = workbook_add_format(workbook);
  if (!format) throw ExcelExportError("Không đủ bộ nhớ để tạo định dạng ô");
  format_set_num_format(format, std::string(code).c_str());
  return format;
}

_Formats make_formats(lxw_workbook* workbook) {
  _Formats formats;
  formats.bold = workbook_add_format(workbook);
  if (!formats.bold) throw ExcelExportError("Không đủ bộ nhớ để tạo định dạng ô");
  format_set_bold(formats.bold);
  formats.list_money = number_format(workbook, _LIST_MONEY_FORMAT);
  formats.detail_money = number_format(workbook, _DETAIL_MONEY_FORMAT);
  formats.rate = number_format(workbook, _RATE_FORMAT);
  formats.date_text = number_format(workbook, _DATE_TEXT_FORMAT);
  return formats;
}

lxw_worksheet* add_sheet(lxw_workbook* workbook, std::string_view name) {
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, std::string(name).c_str());
  if (!worksheet) throw ExcelExportError("Không thể tạo trang \"" + std::string(name) + "\"");
  return worksheet;
}

// Writes the workbook to a temporary file beside the final path, checks it, and only then
// gives it its name: a failure part-way never leaves a broken file at the user's path.
template <typename Fill>
std::string save_workbook(const fs::path& destination, Fill fill) {
  const fs::path final_path = unique_destination_path(destination);
  try {
    const fs::path folder = prepare_folder(final_path);
    TemporaryFile temporary(folder, final_path);
    const CNumericScope c_numbers;
    std::string tmpdir = folder.string();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();  // a folder known to be writable, not a silent fallback
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(temporary.path.c_str(), &options));
    if (!workbook) throw ExcelExportError("Không đủ bộ nhớ để tạo bảng tính");
    const _Formats formats = make_formats(workbook.get());
    const std::vector<_SheetExpectation> expected = fill(workbook.get(), formats);
    const lxw_error closed = workbook_close(workbook.release());  // frees the workbook too
    if (closed != LXW_NO_ERROR) throw ExcelExportError(std::string("Lỗi khi lưu bảng tính: ") + lxw_strerror(closed));
    _verify_workbook_file(temporary.path, expected);
    const fs::path written = _move_into_place(temporary.path, final_path, destination);
    temporary.kept = true;
    return written.string();
  } catch (const ExcelExportError& error) {
    throw ExcelExportError("Không thể xuất tệp Excel " + quoted(final_path) + ": " + error.what());
  }
}

_SheetExpectation expectation(const _Sheet& sheet, int index) {
  return {"xl/worksheets/sheet" + std::to_string(index) + ".xml", sheet.cells, sheet.rows};
}

std::string date_range(const Date& from_date, const Date& to_date) {
  return dashed_date(from_date) + "_" + dashed_date(to_date);
}

}  // namespace

std::string export_invoice_list_to_excel(const InvoiceList& invoices, const Date& from_date, const Date& to_date,
                                         InvoiceType invoice_type, const fs::path& destination) {
  return save_workbook(destination, [&](lxw_workbook* workbook, const _Formats& formats) {
    lxw_worksheet* list_sheet = add_sheet(workbook, _LIST_SHEET_NAME);
    lxw_worksheet* summary_sheet = add_sheet(workbook, _SUMMARY_SHEET_NAME);
    worksheet_activate(list_sheet);
    _Sheet list(list_sheet, _LIST_SHEET_NAME, formats);
    _write_list_sheet(list, invoices, from_date, to_date, invoice_type);
    _Sheet summary(summary_sheet, _SUMMARY_SHEET_NAME, formats);
    _write_summary_sheet(summary, invoices);
    return std::vector<_SheetExpectation>{expectation(list, 1), expectation(summary, 2)};
  });
}

std::string export_invoice_detail_to_excel(const InvoiceList& invoices, const fs::path& destination) {
  return save_workbook(destination, [&](lxw_workbook* workbook, const _Formats& formats) {
    _Sheet detail(add_sheet(workbook, _DETAIL_SHEET_NAME), _DETAIL_SHEET_NAME, formats);
    _write_detail_sheet(detail, invoices);
    return std::vector<_SheetExpectation>{expectation(detail, 1)};
  });
}

std::string default_list_export_filename(const std::optional<std::string>& nbmst, const Date& from_date,
                                         const Date& to_date, InvoiceType invoice_type) {
  const std::string prefix = nbmst && !nbmst->empty() ? *nbmst + "_" : "";
  const std::string kind = invoice_type == InvoiceType::SOLD ? "HDCTBanRa" : "HDCTMuaVao";
  return prefix + kind + " " + date_range(from_date, to_date) + ".xlsx";
}

std::string default_detail_export_filename(const Date& from_date, const Date& to_date, InvoiceType invoice_type) {
  const std::string kind = invoice_type == InvoiceType::SOLD ? "ban_ra" : "mua_vao";
  return "Chi_tiet_HD_" + kind + "_theo_tung_san_pham_" + date_range(from_date, to_date) + ".xlsx";
}

}  // namespace pharnel
