// The real MCP transport: blocking byte streams (the process's standard input and output) served
// by one reader thread and one writer thread, which hand whole lines to and from the session
// through two bounded queues under one mutex. The threads wait on condition variables; the
// session's coroutines park, and whoever changes a queue posts them back to their executor. Works
// the same for pipes, files and terminals on every platform.
//
// The threads own the streams and a shared state, so they may outlive the transport object: the
// reader can stay blocked in a read of standard input until the process ends. The transport must
// outlive the coroutines that use it; its destructor never waits.
#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>

#include "mcp/transport.h"
#include "wire/byte_stream.h"

namespace quorvane {

class StreamTransport final : public Transport {
 public:
  // Starts both threads. `executor` is where the session runs (each coroutine is resumed on its own
  // executor, so it is not kept here); it must keep running while the session uses the transport.
  StreamTransport(const asio::any_io_executor& executor, std::unique_ptr<ByteSource> input,
                  std::unique_ptr<ByteSink> output, std::size_t max_line = kMaxInboundLine);
  ~StreamTransport() override;

  asio::awaitable<InboundLine> read() override;
  asio::awaitable<Status> write(std::string line) override;
  asio::awaitable<void> close() override;
  asio::awaitable<bool> wait_writable() override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvane
