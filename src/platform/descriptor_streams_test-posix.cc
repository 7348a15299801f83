#include "platform/descriptor_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/system.h"

namespace quorvane {
namespace {

// Runs `task` on `io` (run by another thread); the future's value is always set.
template <typename T>
std::future<std::optional<T>> spawn(asio::io_context& io, asio::awaitable<T> task) {
  auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
    co_return co_await std::move(t);
  };
  return asio::co_spawn(io, wrapped(std::move(task)), asio::use_future);
}

// Only pipes and sockets are served by the io_context; everything else keeps the blocking form.
TEST(DescriptorStreams, OnlyPipesAndSocketsQualify) {
  int p[2], s[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int null = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);

  EXPECT_TRUE(is_pipe_or_socket(p[0]));
  EXPECT_TRUE(is_pipe_or_socket(p[1]));
  EXPECT_TRUE(is_pipe_or_socket(s[0]));
  EXPECT_FALSE(is_pipe_or_socket(::fileno(file)));  // a regular file: epoll refuses it
  EXPECT_FALSE(is_pipe_or_socket(null));             // a device, like a terminal
  ::close(null);
  EXPECT_FALSE(is_pipe_or_socket(null));             // closed

  for (int fd : {p[0], p[1], s[0], s[1]}) ::close(fd);
  std::fclose(file);
}

// Bytes pass both ways; the end of input reads as 0; a reader gone fails the write with the
// stream's name; the descriptors stay open for their owner.
TEST(DescriptorStreams, ReadWriteEndAndBrokenPipe) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runner([&io] { io.run(); });
  {
    auto source = descriptor_source(io.get_executor(), p[0], "Reading input");
    auto sink = descriptor_sink(io.get_executor(), p[1], "Writing output");
    const std::string text(100000, 'q');  // more than the pipe holds at once
    auto written = spawn(io, sink->write_all(text));
    std::string read;
    char buffer[8192];
    while (read.size() < text.size()) {
      auto n = *spawn(io, source->read_some(buffer)).get();
      ASSERT_TRUE(n.ok());
      ASSERT_GT(*n, 0u);
      read.append(buffer, *n);
    }
    EXPECT_TRUE(written.get()->ok());
    EXPECT_EQ(read, text);
  }
  EXPECT_EQ(::fcntl(p[0], F_GETFD), 0);  // still open
  {
    auto source = descriptor_source(io.get_executor(), p[0], "Reading input");
    ::close(p[1]);
    char buffer[16];
    auto n = *spawn(io, source->read_some(buffer)).get();
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);
  }
  ignore_broken_pipe_signal();  // as the process does at start-up
  int q[2];
  ASSERT_EQ(::pipe(q), 0);
  ::close(q[0]);
  {
    auto sink = descriptor_sink(io.get_executor(), q[1], "Writing output");
    auto status = *spawn(io, sink->write_all("x")).get();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message.rfind("Writing output: ", 0), 0u) << status.error().message;
  }
  ::close(q[1]);
  ::close(p[0]);
  work.reset();
  runner.join();
}

}  // namespace
}  // namespace quorvane
