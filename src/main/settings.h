// Connector settings: `connection.json`, written by the installer, read once at start-up by both
// process modes and shared read-only afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipe_name.h"
#include "wire/connector_settings.h"
#include "wire/error.h"

namespace quorvane {

inline constexpr std::string_view kInvalidSettings =
    "Invalid connector settings. Run the installer again.";

// The default location for an executable at `exe`: R/connection.json when exe is in
// R/versions/<V>/, otherwise connection.json beside the executable.
std::filesystem::path settings_path_for(const std::filesystem::path& exe);

// The default location for the running executable.
Result<std::filesystem::path> settings_path();

// Parses and validates settings text. Error messages never contain any of the text.
Result<Settings> parse_settings(std::string_view text);

// Reads and validates the settings file at `path`.
Result<Settings> load_settings(const std::filesystem::path& path);

}  // namespace quorvane
