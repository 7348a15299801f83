// The argument check of a tool call: the rules a call's arguments must pass before anything is sent
// to the browser. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/schema_validator.h"
#include "wire/json_text.h"

namespace quorvane {

inline constexpr std::string_view kUnknownTool = "Unknown browser tool.";
inline constexpr std::string_view kSchemaMismatch =
    "Arguments do not match the tool's input schema.";
inline constexpr std::string_view kExactlyOneTarget =
    "Provide exactly one snapshot reference or locator.";
inline constexpr std::string_view kAtMostOneTarget =
    "Provide at most one snapshot reference or locator.";
inline constexpr std::string_view kNeedSelector = "Provide a role, name or CSS selector.";
inline constexpr std::string_view kOneWaitCondition = "Provide one wait condition.";

// The whole check, in order: the tool exists (`validator` is its validator, nullptr for an unknown
// name), the arguments match its schema, then check_argument_rules. The first failure's message,
// or nullopt when the arguments pass.
std::optional<std::string_view> check_tool_arguments(std::string_view tool, const Json& arguments,
                                                     const SchemaValidator* validator);

// The rules no schema can say, for arguments that already match the tool's schema: `click` and
// `fill` name exactly one of `ref` and `locator`; a `destination` and a `locator` that are not null
// name a role, name or CSS selector; every item of a `steps` array passes the step rules.
std::optional<std::string_view> check_argument_rules(std::string_view tool, const Json& arguments);

// The step rules for one item of a `steps` array.
std::optional<std::string_view> check_step(const Json& step);

}  // namespace quorvane
