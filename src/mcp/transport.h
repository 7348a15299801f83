// The MCP session's message transport: lines of JSON in, lines of JSON out.
//
// Concurrency rules: read() is called by the session's reading loop only, one call at a time.
// write() may be called by any coroutine of the session (all on the session's strand); each line
// goes out whole, in the order the writes were made, never interleaved with another. close() is
// called once, by the session, after its last write; it returns when every written line has
// reached the output (or the output failed), and no read() or write() follows it.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <string>

#include "wire/error.h"

namespace quorvane {

// Lines longer than this (line feed excluded) are refused without being kept: 4 MiB, plus room
// for the JSON-RPC envelope around the largest tool arguments.
inline constexpr std::size_t kMaxInboundLine = (4u << 20) + (64u << 10);

struct InboundLine {
  enum class Kind {
    kLine,     // `text` holds one line, without its line feed (and without a carriage return)
    kTooLong,  // a line went over kMaxInboundLine; its bytes up to the next line feed are dropped
    kEnd,      // the input ended
    kFailed,   // reading failed with `error`; nothing more follows
  };
  Kind kind = Kind::kEnd;
  std::string text;
  Error error;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual asio::awaitable<InboundLine> read() = 0;
  // `line` without its line feed. Fails once the output is gone.
  virtual asio::awaitable<Status> write(std::string line) = 0;
  virtual asio::awaitable<void> close() = 0;
};

}  // namespace quorvane
