#include <sys/stat.h>

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "platform/descriptor_streams.h"
#include "platform/os_error.h"

namespace quorvane {
namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Asio's descriptor closes what it holds when destroyed; these streams hand it back instead.
class Descriptor {
 public:
  Descriptor(const asio::any_io_executor& executor, int fd) : descriptor_(executor, fd) {}
  ~Descriptor() {
    asio::error_code ignored;
    descriptor_.cancel(ignored);
    (void)descriptor_.release();
  }
  asio::posix::stream_descriptor& get() { return descriptor_; }

 private:
  asio::posix::stream_descriptor descriptor_;
};

class DescriptorSource final : public AsyncByteSource {
 public:
  DescriptorSource(const asio::any_io_executor& executor, int fd, std::string what)
      : descriptor_(executor, fd), what_(std::move(what)) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<char> buffer) override {
    auto [ec, n] = co_await descriptor_.get().async_read_some(
        asio::buffer(buffer.data(), buffer.size()), kAsTuple);
    if (ec == asio::error::eof) co_return std::size_t{0};
    if (ec) co_return os_error(ec.value(), what_);
    co_return n;
  }

 private:
  Descriptor descriptor_;
  std::string what_;
};

class DescriptorSink final : public AsyncByteSink {
 public:
  DescriptorSink(const asio::any_io_executor& executor, int fd, std::string what)
      : descriptor_(executor, fd), what_(std::move(what)) {}
  asio::awaitable<Status> write_all(std::string_view bytes) override {
    auto [ec, n] = co_await asio::async_write(
        descriptor_.get(), asio::buffer(bytes.data(), bytes.size()), kAsTuple);
    if (ec) co_return os_error(ec.value(), what_);
    co_return Status{};
  }

 private:
  Descriptor descriptor_;
  std::string what_;
};

}  // namespace

bool is_pipe_or_socket(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

std::unique_ptr<AsyncByteSource> descriptor_source(const asio::any_io_executor& executor, int fd,
                                                   std::string what) {
  return std::make_unique<DescriptorSource>(executor, fd, std::move(what));
}

std::unique_ptr<AsyncByteSink> descriptor_sink(const asio::any_io_executor& executor, int fd,
                                               std::string what) {
  return std::make_unique<DescriptorSink>(executor, fd, std::move(what));
}

}  // namespace quorvane
