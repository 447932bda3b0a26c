/*
 * Turns amounts into whole cents, reads out exact sums, and writes numbers with Vietnamese
 * separators. Amounts given as doubles go through the cents conversion before they are formatted,
 * so rounding happens in one place; quantities keep their own path because they may need more than
 * two decimals. Signs are split off first and the digit grouping sees magnitudes only.
 */
#include "app/utils/money.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>

namespace pharnel {
namespace {

// Digits with "." between groups of three, counted from the right.
std::string _grouped(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in wherever a multiple of three digits remains: for "1234567" that is before
    // index 1 (six left) and index 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

std::string _grouped(unsigned long long magnitude) {
  return _grouped(std::to_string(magnitude));
}

// |value| without overflow for LLONG_MIN.
unsigned long long _magnitude(long long value) {
  return value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
}

std::string _not_finite(double value) {
  // Tested first because every comparison with NaN is false, which would make it read "inf".
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

long long to_cents(std::optional<double> amount) {
  if (!amount || !std::isfinite(*amount)) return 0;
  const double cents = *amount * 100.0;
  // The limits are applied before rounding, since llround has no defined result for a value
  // outside long long.
  if (cents >= static_cast<double>(MAX_AMOUNT_CENTS)) return MAX_AMOUNT_CENTS;
  if (cents <= -static_cast<double>(MAX_AMOUNT_CENTS)) return -MAX_AMOUNT_CENTS;
  return std::llround(cents);
}

long long CentsSum::cents() const {
  // The comparison is made in 128 bits, before the narrowing cast could lose the high part.
  if (_sum > LLONG_MAX) return LLONG_MAX;
  if (_sum < LLONG_MIN) return LLONG_MIN;
  return static_cast<long long>(_sum);
}

std::string format_money_vn(long long cents) {
  const unsigned long long magnitude = _magnitude(cents);
  const unsigned long long hundredths = magnitude % 100;
  // The sign is written separately because the whole part may be zero: -5 cents gives 0 and 05,
  // shown as "-0,05".
  std::string out = cents < 0 ? "-" : "";
  out += _grouped(magnitude / 100);
  out += ',';
  out += static_cast<char>('0' + hundredths / 10);
  out += static_cast<char>('0' + hundredths % 10);
  return out;
}

std::string format_count_vn(long long count) {
  std::string out = count < 0 ? "-" : "";
  out += _grouped(_magnitude(count));
  return out;
}

std::string format_amount_vn(double amount) {
  if (!std::isfinite(amount)) return _not_finite(amount);
  return format_money_vn(to_cents(amount));
}

std::string format_amount_vn(double amount, AmountCurrency currency) {
  if (!std::isfinite(amount)) return _not_finite(amount);
  return format_money_vn(to_cents(amount), currency);
}

std::string format_money_vn(long long cents, AmountCurrency currency) {
  // The remainder keeps the sign in C++, so -150 leaves -50 and still shows its cents, while -300
  // is shown as "-3".
  if (currency == AmountCurrency::FOREIGN || cents % 100 != 0) return format_money_vn(cents);
  return format_count_vn(cents / 100);
}

std::string format_quantity_vn(double value, int max_decimals) {
  if (!std::isfinite(value)) return _not_finite(value);
  // Fixed notation of the exact binary value, so that no magnitude turns into an exponent.
  std::array<char, 400> buffer{};
  // The largest double has 309 digits before the point; with at most 12 decimals it fits the 400
  // characters. The absolute value is used so that the sign can be decided after rounding.
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                          std::chars_format::fixed, std::clamp(max_decimals, 0, 12));
  if (error != std::errc{}) return _not_finite(value);
  std::string_view digits(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::string_view decimals;
  // to_chars writes "." in any locale. "2.5000" splits into "2" and "5000", and the zeros are then
  // trimmed to leave "2,5"; "3.0000" loses its decimals and the comma.
  if (const auto point = digits.find('.'); point != std::string_view::npos) {
    decimals = digits.substr(point + 1);
    digits = digits.substr(0, point);
    while (!decimals.empty() && decimals.back() == '0') decimals.remove_suffix(1);
  }
  std::string out = _grouped(digits);
  if (!decimals.empty()) {
    out += ',';
    out += decimals;
  }
  // A value that rounds to zero is shown without a sign.
  if (value < 0 && out.find_first_not_of("0.,") != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

}  // namespace pharnel
