// The MCP transport on byte streams the io_context serves itself (standard input and output when
// both are pipes or sockets on POSIX): no threads and no hand-offs. It keeps StreamTransport's
// behaviour and bounds: lines cut by the same splitter and limit, a bounded outbound queue of whole
// lines written in order by one writer coroutine (a peer that stops reading leaves that write
// pending and never holds the io thread; a full queue makes write() wait), and close() returning
// once every line is out or the output has failed.
//
// The writer coroutine owns the output and a shared state, so it may outlive the transport while a
// write is pending. The transport must outlive the coroutines that use it; its destructor never
// waits.
#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>
#include <vector>

#include "mcp/line_splitter.h"
#include "mcp/transport.h"
#include "wire/byte_stream.h"

namespace quorvane {

class AsyncStreamTransport final : public Transport {
 public:
  // Starts the writer coroutine on `executor` (where the session runs).
  AsyncStreamTransport(const asio::any_io_executor& executor,
                       std::unique_ptr<AsyncByteSource> input,
                       std::unique_ptr<AsyncByteSink> output,
                       std::size_t max_line = kMaxInboundLine);
  ~AsyncStreamTransport() override;

  asio::awaitable<InboundLine> read() override;
  asio::awaitable<Status> write(std::string line) override;
  asio::awaitable<void> close() override;
  asio::awaitable<bool> wait_writable() override;

  struct Shared;

 private:
  std::unique_ptr<AsyncByteSource> input_;
  LineSplitter splitter_;
  std::vector<char> buffer_;
  std::vector<InboundLine> lines_;  // read but not yet returned, in order
  std::size_t next_line_ = 0;
  bool input_ended_ = false;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvane
