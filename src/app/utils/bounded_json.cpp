#include "app/utils/bounded_json.h"

#include "app/utils/errors.h"
#include "app/utils/safe_text.h"

namespace pharnel {
namespace {

constexpr std::size_t _MAX_PARSE_ERROR_CHARS = 300;

// Brackets inside strings do not count. Exact for valid JSON; anything else fails in the
// reader anyway, at worst after being refused here first.
bool nests_deeper_than(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

nlohmann::ordered_json parse_bounded_json(std::string_view text, int max_depth) {
  return parse_bounded_json(text, max_depth, nullptr);
}

nlohmann::ordered_json parse_bounded_json(std::string_view text, int max_depth,
                                          const nlohmann::ordered_json::parser_callback_t& callback) {
  using Json = nlohmann::ordered_json;
  if (nests_deeper_than(text, max_depth)) {
    throw ValueError("JSON answer could not be read: nested deeper than " + std::to_string(max_depth) +
                     " levels");
  }
  try {
    return Json::parse(text, callback);
  } catch (const Json::parse_error& error) {
    const std::string_view what = error.what();
    if (what.size() <= _MAX_PARSE_ERROR_CHARS) throw;
    // The reader's reason follows its "[json.exception...] parse error at ...: " head.
    const auto reason_from = what.find(": ");
    const std::string_view reason =
        reason_from == std::string_view::npos ? what : what.substr(reason_from + 2);
    throw Json::parse_error::create(error.id, error.byte, shortened(reason, _MAX_PARSE_ERROR_CHARS - 80),
                                    nullptr);
  }
}

}  // namespace pharnel
