// The pipe between agents and the native host, both directions: bytes arrive in pieces of any
// size; the line collector takes at most one line within the limit; the host decodes it as an
// IncomingRequest, the agent side interprets it as a connector response. Nothing may crash, the
// collector must give the same line however the input is split, and a decoded request must encode
// and decode back to itself.
//
// Input: [chunk selector] [mode] then the bytes. Mode bit 0 pads the bytes with spaces to a length
// near 262144 before a final line feed, to reach the limit from short inputs.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "wire/connector_message.h"
#include "wire/limits.h"

namespace quorvane {
namespace {

std::string padded_line(std::string_view input) {
  std::size_t size = fuzz::near(kMessageLimit, fuzz::take_byte(input));
  std::string line(input.substr(0, size - 1));
  line.resize(size - 1, ' ');
  line.push_back('\n');
  return line;
}

// The collected line, or nullopt when the input is incomplete or oversized.
std::optional<std::string> collect(std::string_view bytes, std::size_t chunk) {
  LineCollector collector;
  auto state = LineCollector::State::kNeedMore;
  while (!bytes.empty() && state == LineCollector::State::kNeedMore) {
    std::string_view piece = bytes.substr(0, chunk);
    bytes.remove_prefix(piece.size());
    state = collector.feed(piece);
  }
  if (state != LineCollector::State::kComplete) return std::nullopt;
  return collector.line();
}

void check_request(const std::string& line) {
  auto request = decode_incoming_request(line);
  if (!request.ok()) return;
  auto encoded = encode_connector_message(*request);
  if (!encoded.ok()) {
    FUZZ_CHECK(encoded.error().message == kMessageTooLarge ||
               encoded.error().message == kResponseTooLarge);
    return;
  }
  FUZZ_CHECK(encoded->size() <= kMessageLimit && encoded->back() == '\n');
  auto again = decode_incoming_request(*encoded);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->secret == request->secret && again->version == request->version &&
             again->agent_id == request->agent_id && again->client == request->client &&
             again->command == request->command);
  FUZZ_CHECK(to_json_text(again->args) == to_json_text(request->args));
}

void check_response(const std::string& line) {
  auto value = parse_json(line);
  if (!value.ok()) return;
  auto outcome = interpret_connector_response(*value);
  if (outcome.ok()) {
    FUZZ_CHECK(value->is_object() && value->contains("result"));
    return;
  }
  FUZZ_CHECK(outcome.error().kind == ErrorKind::kOther);
  bool string_error = value->is_object() && value->contains("error") && (*value)["error"].is_string();
  if (!string_error) FUZZ_CHECK(outcome.error().message == kIncompleteResponse);
}

}  // namespace
}  // namespace quorvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t chunk = fuzz::chunk_size(fuzz::take_byte(input));
  std::uint8_t mode = fuzz::take_byte(input);
  if (mode & 1) chunk *= 4096;  // a quarter megabyte a byte at a time would starve the search
  std::string bytes = (mode & 1) ? padded_line(input) : std::string(input);

  auto line = collect(bytes, chunk);
  FUZZ_CHECK(line == collect(bytes, bytes.size() + 1));
  if (!line) return 0;
  FUZZ_CHECK(line->size() <= kMessageLimit && line->back() == '\n');
  FUZZ_CHECK(line->find('\n') == line->size() - 1);
  check_request(*line);
  check_response(*line);
  return 0;
}
