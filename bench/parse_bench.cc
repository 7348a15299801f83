// Reading one message at the 262144-byte limit, as the two processes do it: a Chrome frame from
// standard input, and a connector line taken in 8192-byte reads. Each benchmark has a floor that
// touches the same bytes the cheapest way (memcpy, memchr), so the table can say how far above
// the cost of moving the bytes the parsing is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "wire/byte_stream.h"
#include "wire/chrome_frame.h"
#include "wire/connector_message.h"
#include "wire/limits.h"

namespace quorvane {
namespace {

// A JSON object of exactly `size` bytes whose bulk is one string, like a file attachment.
std::string message_of_size(std::string_view prefix, std::size_t size) {
  std::string text(prefix);
  text += "\"";
  std::string tail = "\"}}";
  std::size_t fill = size - text.size() - tail.size();
  for (std::size_t i = 0; i < fill; ++i) {
    text.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]);
  }
  return text + tail;
}

std::string frame_at_limit() {
  std::string body = message_of_size(
      R"({"agentId":"0f8fad5b-d9cb-469f-a165-70867728950e","id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","type":"request","args":{"base64":)",
      kMessageLimit);
  std::string frame(4, '\0');
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  return frame + body;
}

std::string line_at_limit() {
  std::string line = message_of_size(
      R"({"secret":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","version":"1.0.4","agentId":"0f8fad5b-d9cb-469f-a165-70867728950e","client":"claude","command":"attach_file","args":{"base64":)",
      kMessageLimit - 1);
  return line + "\n";
}

// Hands out a string without copying it, in reads of at most `chunk` bytes.
class ViewSource final : public ByteSource {
 public:
  ViewSource(std::string_view data, std::size_t chunk) : data_(data), chunk_(chunk) {}
  Result<std::size_t> read_some(std::span<char> buffer) override {
    std::size_t n = std::min({buffer.size(), data_.size(), chunk_});
    std::memcpy(buffer.data(), data_.data(), n);
    data_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view data_;
  std::size_t chunk_;
};

void BM_ChromeFrameRead(benchmark::State& state) {
  std::string frame = frame_at_limit();
  for (auto _ : state) {
    ViewSource source(frame, 65536);  // a pipe's capacity per read
    auto value = read_chrome_frame(source);
    if (!value.ok() || !value->has_value()) state.SkipWithError("frame not read");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_ChromeFrameRead);

void BM_ChromeFrameFloor_Memcpy(benchmark::State& state) {
  std::string frame = frame_at_limit();
  for (auto _ : state) {
    std::string body(frame.size() - 4, '\0');
    std::memcpy(body.data(), frame.data() + 4, body.size());
    benchmark::DoNotOptimize(body.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_ChromeFrameFloor_Memcpy);

void BM_ConnectorLineRead(benchmark::State& state) {
  std::string line = line_at_limit();
  for (auto _ : state) {
    LineCollector collector;
    std::string_view rest = line;
    while (!rest.empty()) {
      std::string_view piece = rest.substr(0, 8192);
      rest.remove_prefix(piece.size());
      if (collector.feed(piece) != LineCollector::State::kNeedMore) break;
    }
    auto request = decode_incoming_request(collector.line());
    if (!request.ok()) state.SkipWithError("line not decoded");
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_ConnectorLineRead);

void BM_ConnectorLineFloor_Memchr(benchmark::State& state) {
  std::string line = line_at_limit();
  for (auto _ : state) {
    std::string collected;
    std::string_view rest = line;
    while (!rest.empty()) {
      std::string_view piece = rest.substr(0, 8192);
      rest.remove_prefix(piece.size());
      const void* newline = std::memchr(piece.data(), '\n', piece.size());
      collected.append(piece.data(), piece.size());
      if (newline) break;
    }
    benchmark::DoNotOptimize(collected.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_ConnectorLineFloor_Memchr);

}  // namespace
}  // namespace quorvane
