#include "app/utils/safe_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace pharnel {
namespace {

constexpr std::string_view _ELLIPSIS = "…";

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;  // 0: the byte at this place starts no valid UTF-8 sequence
};

// The code point that starts at `at`, refusing overlong forms, surrogates and values
// beyond U+10FFFF.
CodePoint decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

std::string hex_escape(const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The visible form of one code point, or empty when it is shown as it is.
std::string escape_of(char32_t c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) return hex_escape("\\x%02x", static_cast<unsigned>(c));
  // C1 controls and the Unicode line and paragraph separators also break or steer lines.
  if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
    return hex_escape("\\u%04x", static_cast<unsigned>(c));
  }
  return {};
}

}  // namespace

std::string shortened(std::string_view text, std::size_t max_chars) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size(); ++chars) {
    if (chars == max_chars) return std::string(text.substr(0, at)) + std::string(_ELLIPSIS);
    const std::size_t length = decode_at(text, at).length;
    at += length ? length : 1;
  }
  return std::string(text);
}

std::string escaped_for_log(std::string_view text, std::size_t max_chars) {
  std::string out;
  out.reserve(std::min(text.size(), max_chars) + 8);
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint point = decode_at(text, at);
    std::string piece =
        point.length ? escape_of(point.value) : hex_escape("\\x%02x", static_cast<std::uint8_t>(text[at]));
    const std::size_t piece_chars = piece.empty() ? 1 : piece.size();
    if (chars + piece_chars > max_chars) return out + std::string(_ELLIPSIS);
    if (piece.empty()) {
      out.append(text.substr(at, point.length));
    } else {
      out += piece;
    }
    chars += piece_chars;
    at += point.length ? point.length : 1;
  }
  return out;
}

}  // namespace pharnel
