// The workbook cell-text helpers from arbitrary bytes, with the properties a saved cell
// relies on checked: valid UTF-8, no control characters but tab, newline and CR, within
// the cell limit, and no literal "_xHHHH_" left for a spreadsheet program to decode.
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/exporters/excel_exporter.h"

using namespace pharnel;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Every escape a spreadsheet program would decode, read left to right, must be the
// escaped underscore.
bool only_escaped_underscores(std::string_view text) {
  for (std::size_t i = 0; i + 7 <= text.size();) {
    const bool escape = text[i] == '_' && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
                        is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_';
    if (!escape) {
      ++i;
      continue;
    }
    if (text.substr(i + 2, 4) != "005F" && text.substr(i + 2, 4) != "005f") return false;
    i += 7;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string scratch;
  const std::string_view clean = _cell_text(text, scratch);
  const QByteArray bytes(clean.data(), static_cast<qsizetype>(clean.size()));
  // A leading byte-order mark is text here, not a marker to drop.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  const QString decoded = utf8(bytes);
  require(!utf8.hasError());
  require(static_cast<std::size_t>(decoded.toUcs4().size()) <= _MAX_CELL_TEXT);
  for (const char c : clean) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 || c == '\t' || c == '\n' || c == '\r');
    require(byte != 0x7F);
  }
  require(only_escaped_underscores(clean));
  require(_text_length(std::string_view(text)) <= text.size());

  _to_int(std::string_view(text));
  if (size >= sizeof(double)) {
    double number;
    std::memcpy(&number, data, sizeof number);
    const std::string shown = _float_text(number);
    require(_text_length(number) == (number == 0 || !std::isfinite(number) ? 0 : shown.size()));
  }
  return 0;
}
