// The command line: which process mode to run and where its settings are.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wire/error.h"

namespace quorvane {

inline constexpr std::string_view kUsage =
    "Use mcp, native-host, or --version. Chrome launches its installed host directly.";

enum class ProcessMode { kVersion, kMcpServer, kNativeHost };

struct Invocation {
  ProcessMode mode;
  // Present only for `mcp <path>` and `native-host <path>`; otherwise the default location.
  std::optional<std::filesystem::path> settings_path;
};

// `args` excludes argument 0 (see command_line_arguments in platform/system.h: UTF-8 on Windows).
// Fails with the usage message (kind kInvalidInput).
Result<Invocation> parse_command_line(std::span<const std::string> args);

// "chrome-quorvane 1.0.4\n"
std::string version_line();

}  // namespace quorvane
