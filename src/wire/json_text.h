// Strict JSON reading and compact writing for everything the connector reads from outside.
//
// nlohmann::json is the value type: objects are sorted maps, so every object the connector writes
// lists its members in ascending byte order. Parsing goes through a SAX handler that refuses a
// repeated member name and nesting deeper than kMaxJsonDepth, and whose error messages never quote
// the input (a settings file holds a secret; a frame may hold page content). An escaped surrogate
// without its partner ("\ud83d", which Chrome writes for a string holding one) reads as U+FFFD.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "wire/error.h"

namespace quorvane {

using Json = nlohmann::json;

// Deeper than anything Chrome serializes (its JSON writer stops at 200 levels), and shallow enough
// for the recursive writer and copy of nlohmann::json on any thread's stack.
inline constexpr int kMaxJsonDepth = 512;

// Parses exactly one JSON value; spaces, tabs, carriage returns and line feeds may surround it.
// Errors: kUnexpectedEof when the text ends inside a value, kInvalidData otherwise.
Result<Json> parse_json(std::string_view text);

// For text that parse_json refuses: the string members of the outermost object, read leniently
// (any nesting) up to the first fault of the text. A name that occurs more than once is left out.
// Empty when the text does not begin with an object.
std::map<std::string, std::string> leading_string_members(std::string_view text);

// Compact JSON text (no insignificant whitespace). Invalid UTF-8 in strings is replaced by U+FFFD.
std::string to_json_text(const Json& value);

// Appends the compact JSON text of `value` to `out`.
void append_json_text(std::string& out, const Json& value);

// Appends `text` as a JSON string, exactly as append_json_text writes a string value.
void append_json_string(std::string& out, std::string_view text);

// Helpers for decoding fixed-shape records from parsed values. Messages name the member, never
// its content.
Error missing_member(std::string_view record, std::string_view member);
Error wrong_member_type(std::string_view record, std::string_view member, std::string_view type);

}  // namespace quorvane
