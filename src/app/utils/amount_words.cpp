/*
 * Spells whole numbers and money amounts in Vietnamese. A number is split at the tỷ by recursion,
 * each part into three groups of three digits, and each group into hundreds, tens and units, all
 * appended to one string. The `whole` flag travels down these calls and turns true once a higher
 * part has been read, which makes later groups name their empty hundreds. The amount form rounds
 * or splits the cents first, then adds sign, currency and capital letter.
 */
#include "app/utils/amount_words.h"

#include <array>

namespace pharnel {
namespace {

constexpr std::array<std::string_view, 10> _DIGITS = {"không", "một", "hai", "ba",  "bốn",
                                                      "năm",   "sáu", "bảy", "tám", "chín"};
constexpr std::array<std::string_view, 3> _GROUP_NAMES = {"", "nghìn", "triệu"};
constexpr unsigned long long _BILLION = 1'000'000'000ULL;

void _append(std::string& words, std::string_view word) {
  if (!words.empty()) words += ' ';
  words += word;
}

// Three digits. `whole`: the group follows a higher one, so its hundreds are read even when
// zero ("không trăm linh năm" in 1.005), as are tens of zero before a unit ("linh").
void _append_group(std::string& words, unsigned group, bool whole) {
  const unsigned hundreds = group / 100, tens = group / 10 % 10, units = group % 10;
  if (hundreds > 0 || whole) {
    _append(words, _DIGITS[hundreds]);
    _append(words, "trăm");
  }
  if (tens == 0) {
    if (units > 0 && (hundreds > 0 || whole)) _append(words, "linh");
  } else if (tens == 1) {
    _append(words, "mười");
  } else {
    _append(words, _DIGITS[tens]);
    _append(words, "mươi");
  }
  if (units == 0) return;
  // Five and one change their word after a ten: 15 ends in "lăm" and 21 in "mốt", while 11 keeps
  // "một" because its tens digit is not above 1.
  if (units == 5 && tens > 0) {
    _append(words, "lăm");
  } else if (units == 1 && tens > 1) {
    _append(words, "mốt");
  } else {
    _append(words, _DIGITS[units]);
  }
}

// Below a tỷ, in groups of three; `whole`: a higher part has been read already.
void _append_below_billion(std::string& words, unsigned long long number, bool whole) {
  const std::array<unsigned, 3> groups = {static_cast<unsigned>(number / 1'000'000),
                                          static_cast<unsigned>(number / 1000 % 1000),
                                          static_cast<unsigned>(number % 1000)};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // A zero group is skipped with its name and leaves `whole` as it was: 1,005,000 gives the
    // groups 1, 5, 0 and reads "một triệu không trăm linh năm nghìn".
    if (groups[i] == 0) continue;
    _append_group(words, groups[i], whole);
    // Groups run from the highest down but names from the lowest up, so i = 0 picks "triệu".
    const std::string_view name = _GROUP_NAMES[groups.size() - 1 - i];
    if (!name.empty()) _append(words, name);
    whole = true;
  }
}

void _append_number(std::string& words, unsigned long long number, bool whole) {
  if (number >= _BILLION) {
    // The part above a tỷ may itself exceed a tỷ, hence the recursion. For 10^15 it is 1,000,000,
    // read as "một triệu", then "tỷ"; the remainder 0 adds nothing.
    _append_number(words, number / _BILLION, whole);
    _append(words, "tỷ");
    whole = true;
  }
  _append_below_billion(words, number % _BILLION, whole);
}

std::string _capitalised(std::string words) {
  // Every reading starts with a digit word or "âm"; only "âm" starts outside ASCII.
  if (words.starts_with("âm")) return "Âm" + words.substr(std::string_view("âm").size());
  if (!words.empty() && words[0] >= 'a' && words[0] <= 'z')
    words[0] = static_cast<char>(words[0] - 'a' + 'A');
  return words;
}

unsigned long long _magnitude(long long value) {
  // Negating in unsigned arithmetic also covers the lowest long long, whose positive value does
  // not fit the signed type.
  return value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
}

}  // namespace

std::string number_in_words(unsigned long long number) {
  if (number == 0) return std::string(_DIGITS[0]);
  std::string words;
  _append_number(words, number, false);
  return words;
}

std::string amount_in_words(long long cents, std::string_view currency) {
  const bool dong = currency.empty() || currency == "VND";
  const unsigned long long magnitude = _magnitude(cents);
  unsigned long long units = magnitude / 100;
  const unsigned long long fraction = magnitude % 100;
  // Rounding works on the magnitude, so -150 cents becomes 2 đồng, later read with "âm".
  if (dong && fraction >= 50) ++units;
  // Decided after rounding: -49 cents in đồng leaves 0 units and must read "Không đồng" without a
  // sign.
  const bool nothing = units == 0 && (dong || fraction == 0);
  std::string words = cents < 0 && !nothing ? "âm" : "";
  _append(words, number_in_words(units));
  if (dong) {
    _append(words, "đồng");
    if (units > 0 && units % 1000 == 0) _append(words, "chẵn");
  } else {
    _append(words, currency);
    if (fraction > 0) {
      _append(words, "và");
      _append(words, number_in_words(fraction));
      _append(words, "cent");
    }
  }
  return _capitalised(std::move(words));
}

}  // namespace pharnel
