// The quick path of parse_json: one pass over the text that builds the value directly, taking
// each run of plain string bytes as a whole (a screenshot or file in a message is one string of up
// to 262144 bytes, which nlohmann's lexer copies a character at a time).
//
// It accepts only text it reads exactly as the strict reader would: valid JSON with no repeated
// member name, no nesting deeper than kMaxJsonDepth, well-formed UTF-8 and no escaped surrogate
// without its partner, and numbers that fit their type. For anything else, errors included, it
// returns nullopt and the caller reads the text the strict way, which then gives the same value,
// the replacement of lone surrogates, or the error message.
#pragma once

#include <optional>
#include <string_view>

#include "wire/json_text.h"

namespace quorvane {

std::optional<Json> read_json_quickly(std::string_view text);

}  // namespace quorvane
