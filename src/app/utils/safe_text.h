#pragma once
// Outside text (answers of remote services, their error texts) made safe to show or log:
// cut to a bounded number of characters, and with control characters made visible.

#include <cstddef>
#include <string>
#include <string_view>

namespace pharnel {

// At most `max_chars` characters (code points; a byte that is not UTF-8 counts as one),
// followed by "…" when anything was cut. Never splits a UTF-8 sequence.
std::string shortened(std::string_view text, std::size_t max_chars);

// One line of plain UTF-8 text: line breaks, tabs and other control characters become
// visible escapes (\n, \r, \t, \x1b, \u0085, \u2028), bytes that are not UTF-8 become
// \xHH, and the result is cut after `max_chars` characters with "…".
std::string escaped_for_log(std::string_view text, std::size_t max_chars);

}  // namespace pharnel
