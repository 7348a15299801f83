#include "browser/request_checks.h"

#include <cstddef>

namespace quorvane {
namespace {

constexpr std::size_t kSecretLength = 64;

bool lowercase_hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool secret_matches(std::string_view presented, std::string_view expected) {
  if (presented.size() != kSecretLength || expected.size() != kSecretLength) return false;
  unsigned difference = 0;
  unsigned malformed = 0;
  for (std::size_t i = 0; i < kSecretLength; ++i) {
    auto c = static_cast<unsigned char>(presented[i]);
    difference |= c ^ static_cast<unsigned char>(expected[i]);
    malformed |= lowercase_hex(c) ? 0u : 1u;
  }
  return (difference | malformed) == 0;
}

bool is_background_command(std::string_view command) {
  return command == kBackgroundCommand || command == kPopupsTool;
}

std::string_view capability_name(std::string_view command) {
  return is_background_command(command) ? kPopupsTool : command;
}

std::string_view extension_command(std::string_view command) {
  return is_background_command(command) ? kBackgroundCommand : command;
}

}  // namespace quorvane
