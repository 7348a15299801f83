#include <windows.h>
// After windows.h, which they need:
#include <bcrypt.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/secure_random-win32.h"
#include "platform/system.h"
#include "platform/wide_text.h"

namespace quorvane {
namespace {

// ProcessPrng (bcryptprimitives.dll, Windows 10 and later) is declared by no SDK header; it is
// looked up at run time, and BCryptGenRandom with the system's preferred generator serves where it
// does not exist.
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

ProcessPrngFunction find_process_prng() {
  HMODULE module = ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<ProcessPrngFunction>(::GetProcAddress(module, "ProcessPrng"));
}

ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction found = find_process_prng();
  return found;
}

}  // namespace

std::vector<std::string> command_line_arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(wide_to_utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string path_text(const std::filesystem::path& path) { return wide_to_utf8(path.native()); }

std::string_view secure_random_source() {
  return process_prng() != nullptr ? "ProcessPrng" : "BCryptGenRandom";
}

Status fill_secure_random(std::span<std::uint8_t> out) {
  if (out.empty()) return {};
  if (ProcessPrngFunction prng = process_prng(); prng != nullptr && prng(out.data(), out.size())) {
    return {};
  }
  NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    return make_error(ErrorKind::kOs, "Cannot read the system's random source.");
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return errno_error(errno, "Cannot read " + path_text(path));
  std::string bytes;
  char buffer[8192];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) bytes.append(buffer, n);
  bool failed = std::ferror(file) != 0;
  int code = errno;
  std::fclose(file);
  if (failed) return errno_error(code, "Cannot read " + path_text(path));
  return bytes;
}

Result<std::filesystem::path> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return os_error(static_cast<int>(::GetLastError()), "Cannot find the connector's own path");
    }
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    if (buffer.size() >= 32768) {
      return os_error(ERROR_INSUFFICIENT_BUFFER, "Cannot find the connector's own path");
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The locale name of the user's default user-interface language ("de-DE"), or nullopt when
// Windows cannot name it (fewer than two units including the terminating NUL).
std::optional<std::string> message_locale_name() {
  wchar_t name[85] = {};
  const LCID lcid = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
  int units = ::LCIDToLocaleName(lcid, name, 85, 0);
  if (units < 2) return std::nullopt;
  return wide_to_utf8({name, static_cast<std::size_t>(units - 1)});
}

std::optional<std::uint32_t> parent_process_id(std::uint32_t pid) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::uint32_t> parent;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == pid) parent = entry.th32ParentProcessID;
  }
  ::CloseHandle(snapshot);
  return parent;
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

void ignore_broken_pipe_signal() {}  // Windows has no SIGPIPE: a broken pipe is a write error.

void write_standard_error(std::string_view text) {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  // A console shows characters, and would read bytes in its own code page: it gets the text as
  // UTF-16. Pipes and files get the UTF-8 bytes.
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring wide = utf8_to_wide(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
      if (!::WriteConsoleW(handle, rest.data(), chunk, &n, nullptr) || n == 0) return;
      rest.remove_prefix(n);
    }
    return;
  }
  while (!text.empty()) {
    DWORD n = 0;
    if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) {
      return;
    }
    text.remove_prefix(n);
  }
}

[[noreturn]] void exit_process_now(int status) {
  std::fflush(stdout);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace quorvane
