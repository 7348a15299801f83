#include "mcp/standard_transport.h"

#include "mcp/async_stream_transport.h"
#include "mcp/stream_transport.h"
#include "platform/standard_streams.h"

namespace quorvane {

std::unique_ptr<Transport> open_standard_transport(const asio::any_io_executor& executor) {
  auto input = open_async_standard_input(executor);
  auto output = open_async_standard_output(executor);
  if (input && output) {
    return std::make_unique<AsyncStreamTransport>(executor, std::move(input), std::move(output));
  }
  // One of them needs a thread: keep both on the one form that serves every kind of handle.
  input.reset();
  output.reset();
  return std::make_unique<StreamTransport>(executor, open_standard_input(), open_standard_output());
}

}  // namespace quorvane
