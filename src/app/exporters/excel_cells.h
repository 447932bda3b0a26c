#pragma once
// Cell text and column widths shared by both workbooks: what a cell may hold, how long a
// value counts for its column, and the sheet that writes cells and sets the widths.

#include <xlsxwriter.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/utils/errors.h"

namespace pharnel {

// A workbook that could not be written; what() says what failed and where, in Vietnamese.
class ExcelExportError : public PharnelError {
 public:
  using PharnelError::PharnelError;
};

inline constexpr std::string_view _LIST_MONEY_FORMAT = "#,##0.00";
inline constexpr std::string_view _DETAIL_MONEY_FORMAT = "#,##0.0";
inline constexpr std::string_view _RATE_FORMAT = "0.00";
inline constexpr std::string_view _DATE_TEXT_FORMAT = "@";
// The longest text a cell holds, in characters.
inline constexpr std::size_t _MAX_CELL_TEXT = 32767;

enum class CellKind { Int, Money, Rate, DateText, Text, Index };

// A raw cell value: absent, a whole number, a floating-point number, or text. A view always
// spans a whole std::string (of a record or of a JSON value) that outlives the write.
using CellValue = std::variant<std::monostate, long long, double, std::string_view, std::string>;

// Shortest round-trip text of a double, with at least one decimal place in plain form
// (1500000.0, 0.1, 1e+16).
std::string _float_text(double value);
// The column-width length of a value as written: code points of text, characters of a number.
std::size_t _text_length(const CellValue& value);
// Text a cell can hold: control characters (but tab, newline, CR) dropped, invalid UTF-8
// replaced by U+FFFD, the underscore of a literal "_xHHHH_" written as "_x005F_" so that it
// shows unchanged, cut to _MAX_CELL_TEXT code points as stored. Returns `text` itself when
// nothing needs changing.
std::string_view _cell_text(std::string_view text, std::string& scratch);

struct _Formats {
  lxw_format* bold = nullptr;
  lxw_format* list_money = nullptr;
  lxw_format* detail_money = nullptr;
  lxw_format* rate = nullptr;
  lxw_format* date_text = nullptr;
};

// One sheet being written: tracks the column widths and what was written, so that the file
// can be checked once it is saved.
class _Sheet {
 public:
  _Sheet(lxw_worksheet* worksheet, std::string_view name, const _Formats& formats);

  // Rows and columns count from 1. `track` says whether the cell counts for the width.
  void put_text(std::uint32_t row, std::uint16_t column, std::string_view text, lxw_format* format,
                bool track = true);
  void put_number(std::uint32_t row, std::uint16_t column, double value, std::size_t length,
                  lxw_format* format);
  void put_blank(std::uint32_t row, std::uint16_t column, lxw_format* format);
  // Sets every column seen to its width: longest length + 2, at most 50.
  void apply_widths();

  lxw_worksheet* worksheet;
  std::string name;
  const _Formats& formats;
  std::uint64_t cells = 0;  // cells put in the file
  std::uint64_t rows = 0;   // rows holding at least one cell

 private:
  void count(std::uint32_t row, std::uint16_t column, std::size_t length, bool track);
  void count_width_only(std::uint16_t column, std::size_t length);
  void check(lxw_error error, std::uint32_t row, std::uint16_t column);

  std::vector<std::size_t> longest_;
  std::uint32_t last_row_ = 0;
  std::string scratch_;
};

void _write_cell(_Sheet& sheet, std::uint32_t row, std::uint16_t column, const CellValue& raw, CellKind kind,
                 lxw_format* money_format);

}  // namespace pharnel
