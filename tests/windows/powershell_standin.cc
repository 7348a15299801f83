// Stands in for Windows PowerShell in the Wine installer test (scripts/windows-install-test), where
// Wine's powershell.exe is an empty stub. It does what scripts/windows/install.ps1 does with the
// same inputs, from install.cmd's environment (QUORVANE_ROOT, QUORVANE_TARGET, QUORVANE_MANIFEST,
// QUORVANE_HOST, QUORVANE_EXTENSION_ID, QUORVANE_CHECK): the settings kept when the connector's own
// rules accept them and made anew otherwise, the manifest written as UTF-8 JSON, the check lines.
// So the Wine run checks install.cmd's own steps around it; install.ps1 runs on real Windows only.
#include <windows.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "main/settings.h"
#include "platform/system.h"
#include "platform/wide_text.h"

namespace {

using namespace quorvane;

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
  return std::wstring(buffer, n < 32768 ? n : 0);
}

bool settings_valid(const std::wstring& path) {
  auto text = read_file(path);
  return text.ok() && parse_settings(*text).ok();
}

bool write_file(const std::wstring& path, const std::string& bytes) {
  const std::wstring temporary = path + L".new";
  std::FILE* file = _wfopen(temporary.c_str(), L"wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  written = std::fclose(file) == 0 && written;
  return written && ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

nlohmann::ordered_json manifest() {
  return {{"name", wide_to_utf8(variable(L"QUORVANE_HOST"))},
          {"description", "Chrome Quorvane connector"},
          {"path", wide_to_utf8(variable(L"QUORVANE_TARGET"))},
          {"type", "stdio"},
          {"allowed_origins",
           {"chrome-extension://" + wide_to_utf8(variable(L"QUORVANE_EXTENSION_ID")) + "/"}}};
}

}  // namespace

int main() {
  const std::wstring settings = variable(L"QUORVANE_ROOT") + L"\\connection.json";
  const std::wstring manifest_path = variable(L"QUORVANE_MANIFEST");
  if (variable(L"QUORVANE_CHECK") == L"1") {
    int missing = 0;
    const bool settings_ok = settings_valid(settings);
    std::puts(settings_ok ? "ok       settings" : "MISSING  valid settings");
    auto text = read_file(manifest_path);
    auto found = text.ok() ? nlohmann::ordered_json::parse(*text, nullptr, false)
                           : nlohmann::ordered_json();
    const bool manifest_ok = found == manifest();
    std::puts(manifest_ok ? "ok       host manifest" : "MISSING  a host manifest");
    missing += (settings_ok ? 0 : 1) + (manifest_ok ? 0 : 1);
    return missing ? 1 : 0;
  }
  if (!settings_valid(settings)) {
    unsigned char random[52];
    if (!fill_secure_random(random).ok()) return 1;
    std::string hex;
    for (unsigned char byte : random) {
      hex += "0123456789abcdef"[byte >> 4];
      hex += "0123456789abcdef"[byte & 15];
    }
    const std::string json = R"({"channel":")" + hex.substr(0, 40) + R"(","secret":")" +
                             hex.substr(40) + R"(","clients":[]})";
    if (!write_file(settings, json)) return 1;
  }
  return write_file(manifest_path, manifest().dump(4)) ? 0 : 1;
}
