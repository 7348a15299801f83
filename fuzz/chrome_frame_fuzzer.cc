// Chrome's standard input as the native host reads it: any byte stream, handed out in chunks of
// any size. The reader must never crash, never allocate beyond the limit, give the same frames
// however the stream is split, and every value it returns must survive writing and reading again.
//
// Input: [chunk selector] [mode] then the stream. Mode bit 0 makes the rest one frame whose body
// is padded with spaces to a length near 262144 (so the limits are reached without huge inputs).
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "wire/byte_stream.h"
#include "wire/chrome_frame.h"
#include "wire/limits.h"

namespace quorvane {
namespace {

std::string padded_frame(std::string_view input) {
  std::size_t size = fuzz::near(kMessageLimit, fuzz::take_byte(input));
  std::string body(input.substr(0, size));
  body.resize(size, ' ');
  std::string frame(4, '\0');
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return frame + body;
}

// Every frame of the stream, then how it ended (nullopt: clean end of input).
struct Outcome {
  std::vector<std::string> frames;
  std::optional<Error> end;
};

Outcome read_all(const std::string& stream, std::size_t chunk) {
  StringByteSource source(stream, chunk);
  Outcome outcome;
  for (;;) {
    auto frame = read_chrome_frame(source);
    if (!frame.ok()) {
      outcome.end = frame.error();
      return outcome;
    }
    if (!frame->has_value()) return outcome;
    const Json& value = **frame;
    std::string text = to_json_text(value);
    // What we write we must read back to the same value.
    auto encoded = encode_chrome_frame(value);
    if (encoded.ok() && text.size() < 2) {
      // A one-digit number: written as a frame of length 1, which a reader must refuse.
      FUZZ_CHECK(value.is_number());
    } else if (encoded.ok()) {
      StringByteSource again(*encoded);
      auto reread = read_chrome_frame(again);
      FUZZ_CHECK(reread.ok() && reread->has_value());
      FUZZ_CHECK(to_json_text(**reread) == text);
    } else {
      FUZZ_CHECK(encoded.error().message == kMessageTooLarge);
      FUZZ_CHECK(text.size() > kMessageLimit);
    }
    outcome.frames.push_back(std::move(text));
  }
}

}  // namespace
}  // namespace quorvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t chunk = fuzz::chunk_size(fuzz::take_byte(input));
  std::uint8_t mode = fuzz::take_byte(input);
  if (mode & 1) chunk *= 4096;  // a quarter megabyte a byte at a time would starve the search
  std::string stream = (mode & 1) ? padded_frame(input) : std::string(input);

  Outcome split = read_all(stream, chunk);
  Outcome whole = read_all(stream, std::size_t{1} << 20);
  FUZZ_CHECK(split.frames == whole.frames);
  FUZZ_CHECK(split.end.has_value() == whole.end.has_value());
  if (split.end) FUZZ_CHECK(split.end->message == whole.end->message);
  return 0;
}
