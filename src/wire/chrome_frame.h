// Chrome native-messaging frames: a 32-bit little-endian length N, then N bytes of UTF-8 JSON.
// Accepted on input: 2 <= N <= 262144. Produced on output: compact JSON, N <= 262144.
#pragma once

#include <asio/awaitable.hpp>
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
// The same from an asynchronous stream, with the same outcomes and messages.
asio::awaitable<Result<std::optional<std::string>>> read_chrome_frame_body(AsyncByteSource& in);

// Encodes `value` as one complete frame (length and body), or "Connector message is too large."
Result<std::string> encode_chrome_frame(const Json& value);

// Encodes and writes one frame, then flushes. Nothing is written when encoding fails.
Status write_chrome_frame(ByteSink& out, const Json& value);

}  // namespace quorvane
