#include "main/settings.h"

#include "platform/os_error.h"
#include "platform/system.h"
#include "wire/json_text.h"

namespace quorvane {
namespace {

constexpr std::string_view kRecord = "Connector settings";

bool lowercase_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<std::string> required_string(const Json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return missing_member(kRecord, name);
  if (!it->is_string()) return wrong_member_type(kRecord, name, "a string");
  return it->get<std::string>();
}

Result<std::vector<std::string>> client_list(const Json& object) {
  std::vector<std::string> clients;
  auto it = object.find("clients");
  if (it == object.end()) return clients;
  if (!it->is_array()) return wrong_member_type(kRecord, "clients", "an array of strings");
  for (const Json& item : *it) {
    if (!item.is_string()) return wrong_member_type(kRecord, "clients", "an array of strings");
    clients.push_back(item.get<std::string>());
  }
  return clients;
}

}  // namespace

std::filesystem::path settings_path_for(const std::filesystem::path& exe) {
  std::filesystem::path dir = exe.parent_path();
  std::filesystem::path parent = dir.parent_path();
  if (dir.has_relative_path() && parent.filename() == "versions") {
    return parent.parent_path() / "connection.json";
  }
  return dir / "connection.json";
}

Result<std::filesystem::path> settings_path() {
  auto exe = executable_path();
  if (!exe.ok()) return std::move(exe).error();
  return settings_path_for(*exe);
}

Result<Settings> parse_settings(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed.ok()) return std::move(parsed).error();
  if (!parsed->is_object()) {
    return make_error(ErrorKind::kInvalidData, "Connector settings: expected a JSON object.");
  }
  auto channel = required_string(*parsed, "channel");
  if (!channel.ok()) return std::move(channel).error();
  auto secret = required_string(*parsed, "secret");
  if (!secret.ok()) return std::move(secret).error();
  auto clients = client_list(*parsed);
  if (!clients.ok()) return std::move(clients).error();
  if (!lowercase_hex(*channel, 40) || !lowercase_hex(*secret, 64)) {
    return make_error(ErrorKind::kInvalidData, std::string(kInvalidSettings));
  }
  return Settings{std::move(channel).value(), std::move(secret).value(),
                  std::move(clients).value()};
}

Result<Settings> load_settings(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return errno_error(EISDIR, "Cannot read " + path_text(path));
  }
  auto text = read_file(path);
  if (!text.ok()) return std::move(text).error();
  return parse_settings(*text);
}

}  // namespace quorvane
