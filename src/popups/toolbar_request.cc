#include "popups/toolbar_request.h"

#include <algorithm>

#include "popups/unicode_text.h"

namespace quorvane {
namespace {

constexpr std::string_view kRequest = "Toolbar request";
constexpr std::string_view kRecord = "Extension";

// An optional member: absent or null gives nullopt.
const Json* optional_member(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::optional<std::string>> optional_string(const Json& record, const char* key) {
  const Json* value = optional_member(record, key);
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return wrong_member_type(kRecord, key, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<Extension> decode_extension(const Json& record) {
  if (!record.is_object()) return wrong_member_type(kRequest, "extensions", "a list of objects");
  Extension extension;
  auto name = record.find("name");
  if (name == record.end()) return missing_member(kRecord, "name");
  if (!name->is_string()) return wrong_member_type(kRecord, "name", "a string");
  extension.name = name->get<std::string>();
  auto action = optional_string(record, "actionButton");
  if (!action.ok()) return std::move(action).error();
  extension.action_button = std::move(action).value();
  auto wait = optional_string(record, "waitForText");
  if (!wait.ok()) return std::move(wait).error();
  extension.wait_for_text = std::move(wait).value();
  if (const Json* timeout = optional_member(record, "timeoutMs")) {
    const bool whole = timeout->is_number_unsigned() ||
                       (timeout->is_number_integer() && timeout->get<std::int64_t>() >= 0);
    if (!whole) {
      return wrong_member_type(kRecord, "timeoutMs", "a whole number of milliseconds");
    }
    extension.timeout_ms = timeout->get<std::uint64_t>();
  }
  return extension;
}

}  // namespace

Result<std::vector<Extension>> decode_extensions(const Json& payload) {
  if (!payload.is_object() || !payload.contains("extensions")) {
    return missing_member(kRequest, "extensions");
  }
  const Json& list = payload["extensions"];
  if (!list.is_array()) return wrong_member_type(kRequest, "extensions", "a list");
  std::vector<Extension> extensions;
  for (const Json& record : list) {
    auto extension = decode_extension(record);
    if (!extension.ok()) return std::move(extension).error();
    extensions.push_back(std::move(extension).value());
  }
  return extensions;
}

Status validate_extensions(const std::vector<Extension>& extensions) {
  const Error refused = make_error(ErrorKind::kInvalidInput, std::string(kProvideDistinctNames));
  if (extensions.empty() || extensions.size() > 2) return refused;
  for (const Extension& extension : extensions) {
    if (trim_white_space(extension.name).empty()) return refused;
  }
  if (extensions.size() == 2 && to_lower_full(trim_white_space(extensions[0].name)) ==
                                    to_lower_full(trim_white_space(extensions[1].name))) {
    return refused;
  }
  return {};
}

Result<std::vector<Extension>> read_toolbar_request(const Json& payload) {
  auto extensions = decode_extensions(payload);
  if (!extensions.ok()) return extensions;
  if (auto valid = validate_extensions(*extensions); !valid.ok()) return std::move(valid).error();
  return extensions;
}

std::chrono::milliseconds result_budget(const Extension& extension) {
  if (!extension.timeout_ms) return std::chrono::milliseconds(5000);
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*extension.timeout_ms, 1000, 15000));
}

}  // namespace quorvane
