// Chrome native-messaging frames: a 32-bit little-endian length N, then N bytes of UTF-8 JSON.
// Accepted on input: 2 <= N <= 262144. Produced on output: compact JSON, N <= 262144.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "wire/byte_stream.h"
#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

// One frame from `in`: a JSON value, or nullopt for end of input at a frame boundary (the normal
// end of the native host), or an error. After nullopt or an error, do not call again. Called by one
// reader only. Never reads a byte past the current frame.
Result<std::optional<Json>> read_chrome_frame(ByteSource& in);

// The same without parsing: the body of one frame, unparsed. A body that is not JSON still leaves
// the stream at the next frame, so a reader may go on after it.
Result<std::optional<std::string>> read_chrome_frame_body(ByteSource& in);

// Frame bodies from an asynchronous stream, with the same outcomes and messages, read through a
// buffer: a frame that arrives whole costs one read, and frames that arrived with it none. Unlike
// the functions above it reads past the current frame, so it must be the stream's only reader.
class ChromeFrameReader {
 public:
  explicit ChromeFrameReader(AsyncByteSource& in);
  // One body, nullopt at end of input between frames, or an error; after either, do not call
  // again.
  asio::awaitable<Result<std::optional<std::string>>> next_body();

 private:
  static constexpr std::size_t kBufferSize = 16 * 1024;
  AsyncByteSource& in_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // the buffered bytes not yet handed out are [begin_, end_)
  std::size_t end_ = 0;
};

// Encodes `value` as one complete frame (length and body), or "Connector message is too large."
Result<std::string> encode_chrome_frame(const Json& value);

// Encodes and writes one frame, then flushes. Nothing is written when encoding fails.
Status write_chrome_frame(ByteSink& out, const Json& value);

}  // namespace quorvane
