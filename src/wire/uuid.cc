#include "wire/uuid.h"

namespace quorvane {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Uuid> parse_plain_hex(std::string_view hex) {
  Uuid::Bytes bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    int hi = hex_value(hex[2 * i]);
    int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Uuid(bytes);
}

std::optional<Uuid> parse_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  char hex[32];
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place != (text[i] == '-')) return std::nullopt;
    if (!hyphen_place) hex[digits++] = text[i];
  }
  return parse_plain_hex({hex, digits});
}

}  // namespace

Uuid Uuid::version4_from(Bytes random_bytes) {
  random_bytes[6] = static_cast<std::uint8_t>((random_bytes[6] & 0x0F) | 0x40);
  random_bytes[8] = static_cast<std::uint8_t>((random_bytes[8] & 0x3F) | 0x80);
  return Uuid(random_bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_plain_hex(text);
    case 36:
      return parse_hyphenated(text);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_hyphenated(text.substr(1, 36));
    case 45: {
      constexpr std::string_view kUrn = "urn:uuid:";
      if (text.substr(0, kUrn.size()) != kUrn) return std::nullopt;
      return parse_hyphenated(text.substr(kUrn.size()));
    }
    default:
      return std::nullopt;
  }
}

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[36];
  std::size_t at = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
    text[at++] = kDigits[bytes_[i] >> 4];
    text[at++] = kDigits[bytes_[i] & 0x0F];
  }
  return std::string(text, sizeof text);
}

}  // namespace quorvane
