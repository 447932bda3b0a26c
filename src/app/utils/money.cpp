#include "app/utils/money.h"

#include <climits>
#include <cmath>

namespace pharnel {
namespace {

// The digits of a magnitude with "." between groups of three, counted from the right.
std::string _grouped(unsigned long long magnitude) {
  const std::string digits = std::to_string(magnitude);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// |value| without overflow for LLONG_MIN.
unsigned long long _magnitude(long long value) {
  return value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
}

}  // namespace

long long to_cents(std::optional<double> amount) {
  if (!amount || !std::isfinite(*amount)) return 0;
  const double cents = *amount * 100.0;
  if (cents >= static_cast<double>(MAX_AMOUNT_CENTS)) return MAX_AMOUNT_CENTS;
  if (cents <= -static_cast<double>(MAX_AMOUNT_CENTS)) return -MAX_AMOUNT_CENTS;
  return std::llround(cents);
}

long long CentsSum::cents() const {
  if (_sum > LLONG_MAX) return LLONG_MAX;
  if (_sum < LLONG_MIN) return LLONG_MIN;
  return static_cast<long long>(_sum);
}

std::string format_money_vn(long long cents) {
  const unsigned long long magnitude = _magnitude(cents);
  const unsigned long long hundredths = magnitude % 100;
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

}  // namespace pharnel
