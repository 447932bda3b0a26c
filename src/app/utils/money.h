#pragma once
// Money amounts summed exactly, as whole cents, and numbers written the Vietnamese way:
// "." between groups of three digits, "," before the two decimals.

#include <optional>
#include <string>

namespace pharnel {

// An amount as whole cents (hundredths). The portal sends at most two decimals, so this is
// exact for every amount it sends below 2^46; further decimals round to the nearest cent, halves away
// from zero. Absent, not-a-number and infinite amounts count as 0; amounts beyond
// ±MAX_AMOUNT_CENTS are held there.
inline constexpr long long MAX_AMOUNT_CENTS = 9'000'000'000'000'000'000LL;
long long to_cents(std::optional<double> amount);

// A sum of cents that stays exact through any number of additions and removals of amounts
// held to ±MAX_AMOUNT_CENTS (it counts in 128 bits); only its reading is held to the range
// of long long.
class CentsSum {
 public:
  void add(long long cents) { _sum += cents; }
  void remove(long long cents) { _sum -= cents; }
  long long cents() const;
  // The sum as the nearest double, as a workbook cell holds it; shown to two decimals it reads
  // as the exact sum up to 2^46 (some 70 thousand billion), where a double still has room
  // for cents.
  double value() const { return static_cast<double>(cents()) / 100.0; }

 private:
  __extension__ __int128 _sum = 0;
};

// "1.234.567,89", "-0,50", "0,00".
std::string format_money_vn(long long cents);
// "0", "999", "1.000", "1.234.567", "-12.345".
std::string format_count_vn(long long count);
// An amount as the invoice table and the invoice view show it: always to the cent, so that
// a column reads by one rule: "1.500.000,00", "1.234,50", "-0,05". Never in exponent form;
// "inf" and "nan" as such.
std::string format_amount_vn(double amount);
// An amount in its invoice's currency as the table, the invoice view and its PDF show it:
// đồng without decimals unless it has cents ("1.500.000", "1.234,50"), since đồng has no
// smaller unit in use; another currency always to the cent ("15.521,00").
enum class AmountCurrency { DONG, FOREIGN };
std::string format_amount_vn(double amount, AmountCurrency currency);
// A sum in whole cents by the same rule.
std::string format_money_vn(long long cents, AmountCurrency currency);
// A quantity or a unit price: up to `max_decimals` decimals, trailing zeros left out:
// "2,5", "0,125", "1.250.000", "3".
std::string format_quantity_vn(double value, int max_decimals = 4);

}  // namespace pharnel
