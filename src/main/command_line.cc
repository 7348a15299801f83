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
    // The argument's bytes as they are: the system's own on POSIX, UTF-8 on Windows, which only
    // a path made from char8_t reads as UTF-8 there.
    if (args.size() > 1) {
      const std::string& path = args[1];
      invocation.settings_path =
          std::filesystem::path(std::u8string(path.begin(), path.end()));
    }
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
