// UUIDs: version-4 generation from 16 secure random bytes, the 36-character lowercase hyphenated
// text form, and parsing of the four standard text forms (32 hex digits, hyphenated, braced, URN).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  Uuid() = default;
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // Sets the version nibble to 4 and the variant bits to binary 10.
  static Uuid version4_from(Bytes random_bytes);

  // Accepts "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", that form in
  // braces, and "urn:uuid:" followed by it; hex digits in either case. Anything else: nullopt.
  static std::optional<Uuid> parse(std::string_view text);

  // 36 characters, lowercase, groups of 8-4-4-4-12.
  std::string to_string() const;

  const Bytes& bytes() const { return bytes_; }
  bool operator==(const Uuid&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::Uuid> {
  std::size_t operator()(const quorvane::Uuid& id) const noexcept {
    std::size_t h = 0;
    for (auto b : id.bytes()) h = h * 131 + b;
    return h;
  }
};
