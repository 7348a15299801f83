// What the native host reads from the extension, after the frame layer: any JSON value is
// classified as capabilities, a toolbar cancel, a response or nothing, by the documented rules,
// without a crash. The agent's secret check is fuzzed alongside (it reads agent input).
//
// Input: [mode] then bytes. Mode 0..127: the bytes are a frame body (JSON) to classify.
// Mode 128..255: the bytes are a presented secret, checked against a fixed one.
#include <algorithm>
#include <set>
#include <string>
#include <variant>

#include "browser/extension_messages.h"
#include "browser/request_checks.h"
#include "fuzz_support.h"
#include "mcp/tool_catalog.h"

namespace quorvane {
namespace {

const std::vector<std::string>& tool_names() {
  static const std::vector<std::string> names = [] {
    auto result = catalog_tool_names();
    FUZZ_CHECK(result.ok());
    return std::move(result).value();
  }();
  return names;
}

bool is_string_member(const Json& value, const char* name, std::string_view text) {
  auto it = value.find(name);
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

void check_classification(const Json& value) {
  ExtensionMessage message = classify_extension_message(value, tool_names());
  bool capabilities = value.is_object() && is_string_member(value, "type", "capabilities") &&
                      is_string_member(value, "version", "1.0.4");
  std::optional<Uuid> id;
  if (value.is_object() && value.contains("id") && value["id"].is_string()) {
    id = Uuid::parse(value["id"].get_ref<const std::string&>());
  }
  if (capabilities) {
    FUZZ_CHECK(std::holds_alternative<CapabilitiesMessage>(message));
    const auto& declared = std::get<CapabilitiesMessage>(message).tools;
    // Catalog names only, each once, in catalog order.
    auto position = tool_names().begin();
    for (const auto& name : declared) {
      auto found = std::find(position, tool_names().end(), name);
      FUZZ_CHECK(found != tool_names().end());
      position = found + 1;
    }
    FUZZ_CHECK(declared == capability_list(value.contains("tools") ? value["tools"] : Json(), tool_names()));
  } else if (id) {
    if (is_string_member(value, "type", "toolbar_cancel")) {
      FUZZ_CHECK(std::holds_alternative<ToolbarCancelMessage>(message));
      FUZZ_CHECK(std::get<ToolbarCancelMessage>(message).id == *id);
    } else {
      FUZZ_CHECK(std::holds_alternative<ResponseMessage>(message));
      FUZZ_CHECK(std::get<ResponseMessage>(message).id == *id);
      FUZZ_CHECK(std::get<ResponseMessage>(message).message == value);
    }
  } else {
    FUZZ_CHECK(std::holds_alternative<IgnoredMessage>(message));
  }
}

void check_secret(std::string_view presented) {
  static constexpr std::string_view expected =
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  FUZZ_CHECK(secret_matches(presented, expected) == (presented == expected));
  bool well_formed = presented.size() == 64 &&
                     presented.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  FUZZ_CHECK(secret_matches(presented, presented) == well_formed);
}

}  // namespace
}  // namespace quorvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::uint8_t mode = fuzz::take_byte(input);
  if (mode >= 128) {
    check_secret(input);
    return 0;
  }
  auto value = parse_json(input);
  if (value.ok()) check_classification(*value);
  return 0;
}
