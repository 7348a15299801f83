#include <windows.h>

#include "platform/os_error.h"
#include "platform/standard_streams.h"

namespace quorvane {
namespace {

// The raw standard handles, read and written with ReadFile/WriteFile: bytes pass unchanged, with
// no text-mode translation of line ends or end-of-file characters (the C runtime is not involved).
class HandleSource final : public ByteSource {
 public:
  explicit HandleSource(HANDLE handle)
      : handle_(handle),
        pipe_(handle != nullptr && handle != INVALID_HANDLE_VALUE &&
              ::GetFileType(handle) == FILE_TYPE_PIPE) {}
  Result<std::size_t> read_some(std::span<char> buffer) override {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return std::size_t{0};
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 20));
    for (;;) {
      DWORD n = 0;
      if (::ReadFile(handle_, buffer.data(), wanted, &n, nullptr)) {
        // On a pipe, nothing read is the writer's write of zero bytes and the pipe stays open;
        // its end is the broken pipe below. On a file or console it is the end.
        if (n == 0 && pipe_ && wanted > 0) continue;
        return std::size_t{n};
      }
      const DWORD code = ::GetLastError();
      // A pipe whose writer has gone reads as broken rather than as the end: both end the input.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
      return os_error(static_cast<int>(code), "Reading standard input");
    }
  }

 private:
  HANDLE handle_;
  bool pipe_;
};

class HandleSink final : public ByteSink {
 public:
  explicit HandleSink(HANDLE handle) : handle_(handle) {}
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      DWORD n = 0;
      if (!::WriteFile(handle_, bytes.data(), chunk, &n, nullptr)) {
        return os_error(static_cast<int>(::GetLastError()), "Writing standard output");
      }
      bytes.remove_prefix(n);
    }
    return {};
  }
  Status flush() override { return {}; }  // unbuffered

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<ByteSource> open_standard_input() {
  return std::make_unique<HandleSource>(::GetStdHandle(STD_INPUT_HANDLE));
}

std::unique_ptr<ByteSink> open_standard_output() {
  return std::make_unique<HandleSink>(::GetStdHandle(STD_OUTPUT_HANDLE));
}

// Windows anonymous pipes cannot join an I/O completion port: always the blocking forms.
std::unique_ptr<AsyncByteSource> open_async_standard_input(const asio::any_io_executor&) {
  return nullptr;
}
std::unique_ptr<AsyncByteSink> open_async_standard_output(const asio::any_io_executor&) {
  return nullptr;
}

}  // namespace quorvane
