// The MCP session's message transport: lines of JSON in, lines of JSON out.
//
// Concurrency rules: read() is called by the session's reading loop only, one call at a time.
// write() may be called by any coroutine of the session (all on the session's strand); each line
// goes out whole, in the order the writes were made, never interleaved with another. close() is
// called once, by the session, after its last write; it returns when every written line has
// reached the output (or the output failed), and no read() or write() follows it.
//
// Lines written and not yet taken by the agent are bounded in number and in bytes: a write() past
// the bound waits. wait_writable() tells whether the agent is taking what was written.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <string>

#include "wire/error.h"

namespace quorvane {

// Lines longer than this (line feed excluded) are refused without being kept: 4 MiB, plus room
// for the JSON-RPC envelope around the largest tool arguments.
inline constexpr std::size_t kMaxInboundLine = (4u << 20) + (64u << 10);

// Lines written and not yet taken by the output: at most this many, and this many bytes (a longer
// line is queued alone). The transport counts as writable while at most a quarter of either is
// used.
inline constexpr std::size_t kOutboundLines = 64;
inline constexpr std::size_t kOutboundBytes = 1u << 20;

// Whether one more line of `size` bytes fits beside `lines` queued lines of `bytes` bytes.
inline bool outbound_has_room(std::size_t lines, std::size_t bytes, std::size_t size) {
  return lines == 0 || (lines < kOutboundLines && bytes + size <= kOutboundBytes);
}
inline bool outbound_writable(std::size_t lines, std::size_t bytes) {
  return lines <= kOutboundLines / 4 && bytes <= kOutboundBytes / 4;
}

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
  // Waits until the lines written so far leave room (well below the bound) for more: true then,
  // false once the output has failed or the transport is closed.
  virtual asio::awaitable<bool> wait_writable() = 0;
};

}  // namespace quorvane
