#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/os_error.h"
#include "platform/system.h"

namespace quorvane {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string path_text(const std::filesystem::path& path) { return path.native(); }

Status fill_secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno, "Cannot read the system's random source");
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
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
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error(ec.value(), "Cannot find the connector's own path");
  return path;
}

std::optional<std::string> message_locale_name(EnvLookup lookup) {
  std::string value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = lookup(name);
    if (v && !v->empty()) {
      value = *v;
      break;
    }
  }
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
  for (char& c : value) {
    if (c == '_') c = '-';
  }
  return value;
}

std::optional<std::string> message_locale_name() {
  return message_locale_name([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
}

std::optional<std::uint32_t> parent_process_id(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name (field 2) is in parentheses and may hold spaces: read after the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  unsigned long ppid = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %lu", &state, &ppid) != 2) return std::nullopt;
  return static_cast<std::uint32_t>(ppid);
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

void ignore_broken_pipe_signal() { signal(SIGPIPE, SIG_IGN); }

void write_standard_error(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void exit_process_now(int status) {
  std::fflush(stdout);
  ::_exit(status);
}

}  // namespace quorvane
