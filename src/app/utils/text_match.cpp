#include "app/utils/text_match.h"

#include <QChar>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace pharnel {
namespace {

constexpr char32_t _REPLACEMENT = 0xFFFD;

// The general rule, through Qt: compatibility decomposition, combining marks dropped, lower
// case. D with stroke has no decomposition and is mapped by hand, as is the look-alike eth
// that older Vietnamese fonts and encodings put in its place.
std::string _fold_slowly(char32_t code_point) {
  switch (code_point) {
    case 0x0110:
    case 0x0111:
    case 0x00D0:
    case 0x00F0:
      return "d";
    default:
      break;
  }
  if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) return " ";
  const char32_t one[] = {code_point};
  const QString decomposed = QString::fromUcs4(one, 1).normalized(QString::NormalizationForm_KD);
  QString kept;
  kept.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    const auto category = c.category();
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing)
      continue;
    kept.append(c);
  }
  return kept.toLower().toStdString();
}

// Precomputed folds of the code points that shown texts are made of: Latin-1, Latin
// Extended-A and -B, the combining diacritics and Latin Extended Additional (where the
// precomposed Vietnamese letters with tone marks live).
class FoldTable {
 public:
  FoldTable() {
    for (char32_t c = 0; c < 0x80; ++c) set(c, _fold_slowly(c));
    for (const auto& [first, last] : _RANGES) {
      for (char32_t c = first; c <= last; ++c) set(c, _fold_slowly(c));
    }
  }

  // Appends the fold of `c` and returns true, or returns false when `c` is not in the table.
  bool append(std::string& out, char32_t c) const {
    const Entry* entry = find(c);
    if (!entry || entry->size > sizeof entry->text) return false;
    out.append(entry->text, entry->size);
    return true;
  }

  char ascii(unsigned char c) const { return _ascii[c]; }

 private:
  struct Entry {
    char text[7] = {};
    unsigned char size = 0xFF;  // more than fits: fold it the slow way
  };
  static constexpr std::array<std::pair<char32_t, char32_t>, 3> _RANGES = {
      {{0x0080, 0x036F}, {0x1E00, 0x1EFF}, {0x2000, 0x206F}}};

  const Entry* find(char32_t c) const {
    std::size_t offset = 0;
    for (const auto& [first, last] : _RANGES) {
      if (c >= first && c <= last) return &_entries[offset + (c - first)];
      offset += last - first + 1;
    }
    return nullptr;
  }
  Entry* find(char32_t c) { return const_cast<Entry*>(std::as_const(*this).find(c)); }

  void set(char32_t c, const std::string& folded) {
    if (c < 0x80) {
      _ascii[c] = folded.size() == 1 ? folded[0] : ' ';
      return;
    }
    Entry& entry = *find(c);
    if (folded.size() > sizeof entry.text) return;
    std::copy(folded.begin(), folded.end(), entry.text);
    entry.size = static_cast<unsigned char>(folded.size());
  }

  std::array<char, 128> _ascii{};
  std::array<Entry, (0x036F - 0x0080 + 1) + (0x1EFF - 0x1E00 + 1) + (0x206F - 0x2000 + 1)> _entries{};
};

const FoldTable& _table() {
  static const FoldTable table;
  return table;
}

void _append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads one code point of a multi-byte sequence at `text[i]`, advancing `i`; an invalid,
// overlong or cut sequence gives U+FFFD for its first byte.
char32_t _decode(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  int length = 0;
  char32_t c = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    ++i;
    return _REPLACEMENT;
  }
  if (i + length > text.size()) {
    ++i;
    return _REPLACEMENT;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return _REPLACEMENT;
    }
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return _REPLACEMENT;
  }
  i += static_cast<std::size_t>(length);
  return c;
}

}  // namespace

void append_folded(std::string& out, std::string_view utf8) {
  const FoldTable& table = _table();
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out += table.ascii(byte);
      ++i;
      continue;
    }
    const char32_t c = _decode(utf8, i);
    if (!table.append(out, c)) {
      if (c == _REPLACEMENT) {
        _append_utf8(out, c);
      } else {
        out += _fold_slowly(c);
      }
    }
  }
}

std::string fold_for_search(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  append_folded(out, utf8);
  return out;
}

void append_search_field(std::string& row_text, std::string_view shown_text) {
  append_folded(row_text, shown_text);
  row_text += SEARCH_FIELD_SEPARATOR;
}

TextFilter::TextFilter(std::string_view typed) {
  const std::string folded = fold_for_search(typed);
  std::size_t start = 0;
  while (start < folded.size()) {
    const std::size_t end = std::min(folded.find(' ', start), folded.size());
    std::string word = folded.substr(start, end - start);
    if (!word.empty() && std::find(words_.begin(), words_.end(), word) == words_.end())
      words_.push_back(std::move(word));
    start = end + 1;
  }
  std::stable_sort(words_.begin(), words_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

bool TextFilter::matches(std::string_view folded_row_text) const {
  for (const auto& word : words_) {
    if (folded_row_text.find(word) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace pharnel
