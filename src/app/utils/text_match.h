#pragma once
// Matching what a user types against the texts a table shows, ignoring case and Vietnamese
// diacritics: "cong ty an" finds "CÔNG TY ÁN PHÁT".

#include <string>
#include <string_view>
#include <vector>

namespace pharnel {

// Put between the folded texts of one row's columns. Folded text never holds it, so no typed
// word can match across two columns.
inline constexpr char SEARCH_FIELD_SEPARATOR = '\x1f';

// Lower case without diacritics: every Vietnamese letter (ă â đ ê ô ơ ư and the five tone
// marks, precomposed or with combining marks, either case) and the other Latin letters fold to
// their base letter, so "Đặng Thị Ánh" becomes "dang thi anh". Compatibility forms fold too
// (a no-break space is a space, "ﬁ" is "fi"); control characters become spaces; invalid UTF-8
// becomes U+FFFD. Output is UTF-8.
std::string fold_for_search(std::string_view utf8);
// The same, appended to `out`, to build a row's text without a temporary per column.
void append_folded(std::string& out, std::string_view utf8);
// Appends the folded `shown_text` and SEARCH_FIELD_SEPARATOR: a row's text is its columns
// appended one after another.
void append_search_field(std::string& row_text, std::string_view shown_text);

// What the user typed, split into words at white space, each folded. A row matches when its
// folded text contains every word; an empty filter (nothing but white space) matches every row.
class TextFilter {
 public:
  explicit TextFilter(std::string_view typed);

  bool matches(std::string_view folded_row_text) const;
  bool empty() const { return words_.empty(); }
  const std::vector<std::string>& words() const { return words_; }

 private:
  std::vector<std::string> words_;  // longest first: it is the likeliest to rule a row out
};

}  // namespace pharnel
