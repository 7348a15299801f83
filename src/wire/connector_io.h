// Reading and writing connector messages on an Asio stream (a Unix socket on POSIX, a named pipe
// handle on Windows). Header-only templates so each platform's stream type instantiates them.
#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "platform/os_error.h"
#include "wire/connector_message.h"

namespace quorvane {

// Reads one line through an 8192-byte buffer, never taking more than 262145 bytes; the line
// (line feed included) or "Incomplete or oversized connector message." or the system's error.
template <class Stream>
asio::awaitable<Result<std::string>> read_connector_line(Stream& stream) {
  LineCollector collector;
  std::array<char, 8192> buffer;
  for (;;) {
    auto [ec, n] = co_await stream.async_read_some(
        asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
    if (n > 0) {
      switch (collector.feed({buffer.data(), n})) {
        case LineCollector::State::kComplete:
          co_return collector.line();
        case LineCollector::State::kOversized:
          co_return LineCollector::incomplete_error();
        case LineCollector::State::kNeedMore:
          break;
      }
    }
    // A peer that closed without reading what we sent resets the connection, and a named pipe
    // whose other end closed reads as broken: for the reader both are a close without an answer.
    if (ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::broken_pipe) {
      co_return LineCollector::incomplete_error();
    }
    if (ec) co_return os_error(ec.value(), "Reading the connector pipe");
  }
}

// Writes the whole line (continuing short writes).
template <class Stream>
asio::awaitable<Status> write_connector_line(Stream& stream, const std::string& line) {
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(line),
                                            asio::experimental::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec) co_return os_error(ec.value(), "Writing the connector pipe");
  co_return Status{};
}

}  // namespace quorvane
