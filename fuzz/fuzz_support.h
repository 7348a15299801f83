// Small helpers shared by the fuzz targets: an invariant check that aborts (libFuzzer then saves
// the input as a crash) and the padding trick that lets short inputs reach the 262144-byte limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                    \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, \
                   #condition);                                                  \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

namespace quorvane::fuzz {

// Reads one byte from the front of the input (0 when it is empty).
inline std::uint8_t take_byte(std::string_view& input) {
  if (input.empty()) return 0;
  auto b = static_cast<std::uint8_t>(input.front());
  input.remove_prefix(1);
  return b;
}

// The chunk size a stream hands out per read: 1 to 16 bytes, or everything at once. Readers must
// give the same answer however their input is split.
inline std::size_t chunk_size(std::uint8_t selector) {
  return selector < 128 ? 1 + selector % 16 : std::size_t{1} << 20;
}

// Byte counts near the message limit, so that a short input can stand for a message of exactly
// 262143, 262144 or 262145 bytes: `limit - 8 + selector % 16`.
inline std::size_t near(std::size_t limit, std::uint8_t selector) {
  return limit - 8 + selector % 16;
}

// True when `message` repeats a secret-shaped piece of `input`: 16 lowercase hexadecimal digits in
// a row. No fixed message of the connector contains such a run, so finding one means the input
// leaked into an error text.
inline bool echoes_hex_run(std::string_view message, std::string_view input) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    run = hex ? run + 1 : 0;
    if (run >= 16 && message.find(input.substr(i + 1 - 16, 16)) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace quorvane::fuzz
