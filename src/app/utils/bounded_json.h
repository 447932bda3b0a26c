#pragma once
// Reading the JSON text of a remote answer without trusting its shape: nesting is bounded
// before any value is built (copies and destruction of JSON values recurse on it), and the
// reader's own error text, which quotes the offending token, is kept short.

#include <nlohmann/json.hpp>
#include <string_view>

namespace pharnel {

// Throws ValueError when arrays and objects nest deeper than `max_depth`, and the JSON
// reader's parse_error (its text cut to a few hundred characters) when `text` is not JSON.
nlohmann::ordered_json parse_bounded_json(std::string_view text, int max_depth);
// The same with the reader's callback: a value that `callback` refuses is left out of the
// result, so that a caller can take the elements of a long list one by one as they are read
// instead of holding them all as JSON values at once.
nlohmann::ordered_json parse_bounded_json(std::string_view text, int max_depth,
                                          const nlohmann::ordered_json::parser_callback_t& callback);

}  // namespace pharnel
