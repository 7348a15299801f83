#include "mcp/argument_check.h"

namespace quorvane {
namespace {

bool has(const Json& object, std::string_view member) {
  return object.is_object() && object.contains(member);
}

bool has_non_null(const Json& object, std::string_view member) {
  if (!object.is_object()) return false;
  auto it = object.find(member);
  return it != object.end() && !it->is_null();
}

// A selector member (`locator`, `destination`) that is present and not null must be an object
// naming at least one of role, name, css (members holding null count as absent).
bool selector_ok(const Json& arguments, std::string_view member) {
  if (!has_non_null(arguments, member)) return true;
  const Json& selector = arguments[std::string(member)];
  return has_non_null(selector, "role") || has_non_null(selector, "name") ||
         has_non_null(selector, "css");
}

int count_present(const Json& object, std::initializer_list<std::string_view> members) {
  int n = 0;
  for (auto m : members) n += has(object, m) ? 1 : 0;
  return n;
}

}  // namespace

std::optional<std::string_view> check_step(const Json& step) {
  if (!selector_ok(step, "locator")) return kNeedSelector;
  if (!has(step, "action") || !step["action"].is_string()) return std::nullopt;
  const std::string& action = step["action"].get_ref<const std::string&>();
  if (action == "click" || action == "focus" || action == "hover" || action == "double_click" ||
      action == "fill" || action == "select") {
    if (count_present(step, {"ref", "locator"}) != 1) return kExactlyOneTarget;
  } else if (action == "scroll") {
    if (count_present(step, {"ref", "locator"}) > 1) return kAtMostOneTarget;
  } else if (action == "wait_for") {
    if (count_present(step, {"locator", "text", "url", "loadState"}) != 1) return kOneWaitCondition;
  }
  return std::nullopt;
}

std::optional<std::string_view> check_argument_rules(std::string_view tool, const Json& arguments) {
  if ((tool == "fill" || tool == "click") && count_present(arguments, {"ref", "locator"}) != 1) {
    return kExactlyOneTarget;
  }
  if (!selector_ok(arguments, "destination")) return kNeedSelector;
  if (!selector_ok(arguments, "locator")) return kNeedSelector;
  if (has(arguments, "steps") && arguments["steps"].is_array()) {
    for (const Json& step : arguments["steps"]) {
      if (auto failure = check_step(step)) return failure;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> check_tool_arguments(std::string_view tool, const Json& arguments,
                                                     const SchemaValidator* validator) {
  if (validator == nullptr) return kUnknownTool;
  if (!validator->validate(arguments)) return kSchemaMismatch;
  return check_argument_rules(tool, arguments);
}

}  // namespace quorvane
