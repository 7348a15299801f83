// Constants shared by both process modes and both wire formats.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane {

// The connector's version: compared only for exact equality.
inline constexpr std::string_view kConnectorVersion = "1.0.4";

// Largest Chrome frame body, and largest connector message line including its line feed.
inline constexpr std::size_t kMessageLimit = 262144;

inline constexpr std::string_view kMessageTooLarge = "Connector message is too large.";
inline constexpr std::string_view kResponseTooLarge = "Connector response is too large.";

}  // namespace quorvane
