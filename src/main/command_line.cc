#include "main/command_line.h"

#include "wire/limits.h"

namespace quorvane {

Result<Invocation> parse_command_line(std::span<const std::string> args) {
  if (args.empty()) return make_error(ErrorKind::kInvalidInput, std::string(kUsage));
  const std::string& first = args[0];
  if (first == "--version") return Invocation{ProcessMode::kVersion, std::nullopt};
  if (first == "mcp" || first == "native-host") {
    Invocation invocation{first == "mcp" ? ProcessMode::kMcpServer : ProcessMode::kNativeHost,
                          std::nullopt};
    if (args.size() > 1) invocation.settings_path = std::filesystem::path(args[1]);
    return invocation;
  }
  // Chrome passes the caller's origin, "chrome-extension://<id>/", and may append more arguments.
  // The prefix is ASCII, so comparing raw bytes equals comparing the lossily decoded text.
  if (std::string_view(first).starts_with("chrome-extension://")) {
    return Invocation{ProcessMode::kNativeHost, std::nullopt};
  }
  return make_error(ErrorKind::kInvalidInput, std::string(kUsage));
}

std::string version_line() { return "chrome-quorvane " + std::string(kConnectorVersion) + "\n"; }

}  // namespace quorvane
