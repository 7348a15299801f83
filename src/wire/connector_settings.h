// The connector settings as both process modes use them once read: which pipe to meet on, the
// secret that admits an agent, and the clients the extension accepts. Reading and checking
// `connection.json` is the process entry's job (main/settings.h); everything below it only takes
// this value.
#pragma once

#include <string>
#include <vector>

namespace quorvane {

struct Settings {
  std::string channel;  // 40 lowercase hex digits: names the pipe
  std::string secret;   // 64 lowercase hex digits: proves an agent may use the pipe
  std::vector<std::string> clients;  // forwarded to the extension unchanged
};

}  // namespace quorvane
