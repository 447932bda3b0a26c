#pragma once
// An amount written out in Vietnamese words, as an accountant writes it under an invoice's
// total ("Số tiền viết bằng chữ").

#include <string>
#include <string_view>

namespace pharnel {

// The amount, given in cents as money.h counts it, in words with its first letter capital:
// "Một triệu không trăm linh năm nghìn đồng chẵn".
//
// - Vietnamese đồng ("VND", or an empty currency): the amount is rounded to whole đồng
//   (halves away from zero), since no smaller unit is in use, and the words end in "đồng";
//   "chẵn" follows when the amount is a non-zero whole number of thousands, where accountants
//   close a round figure so that nothing can be added after it.
// - Any other currency (foreign-currency invoices carry two decimals): the whole units, the
//   currency code, then the cents when there are any: "Một trăm hai mươi USD và năm cent".
// - Zero is "Không đồng"; a negative amount (an adjustment invoice) begins with "Âm".
// Every group after the leading one is read whole ("không trăm linh năm"), groups of zeros
// are skipped, and past the tỷ the count goes on in tỷ ("một triệu tỷ" for 10^15).
std::string amount_in_words(long long cents, std::string_view currency = "VND");

// A whole number in words, in lower case: "hai mươi mốt", "một nghìn không trăm mười lăm".
std::string number_in_words(unsigned long long number);

}  // namespace pharnel
