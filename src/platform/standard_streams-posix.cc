#include <unistd.h>

#include <cerrno>

#include "platform/descriptor_streams.h"
#include "platform/os_error.h"
#include "platform/standard_streams.h"

namespace quorvane {
namespace {

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Result<std::size_t> read_some(std::span<char> buffer) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return os_error(errno, "Reading standard input");
    }
  }

 private:
  int fd_;
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error(errno, "Writing standard output");
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  Status flush() override { return {}; }  // unbuffered

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ByteSource> open_standard_input() { return std::make_unique<FdSource>(STDIN_FILENO); }
std::unique_ptr<ByteSink> open_standard_output() { return std::make_unique<FdSink>(STDOUT_FILENO); }

std::unique_ptr<AsyncByteSource> open_async_standard_input(const asio::any_io_executor& executor) {
  if (!is_pipe_or_socket(STDIN_FILENO)) return nullptr;
  return descriptor_source(executor, STDIN_FILENO, "Reading standard input");
}

std::unique_ptr<AsyncByteSink> open_async_standard_output(const asio::any_io_executor& executor) {
  if (!is_pipe_or_socket(STDOUT_FILENO)) return nullptr;
  return descriptor_sink(executor, STDOUT_FILENO, "Writing standard output");
}

}  // namespace quorvane
