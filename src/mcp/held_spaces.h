// Spaces that this agent still controls when its session ends. Control of a space is a lease in
// the extension, and every `mcp` process is a new agent: without a release at the end, an agent
// that restarts would find its own spaces held by its former self until the lease lapses.
//
// HeldSpaces passes every browser request through to the real client and remembers whether the
// browser ever answered and under which client kind. At an orderly end of the session,
// release_all() asks for the spaces (`list_spaces`) and releases each one that this agent controls
// (`release_space`), best effort and within a bounded grace; it does nothing when no request of the
// session was ever answered (no host, so no space can be held).
//
// request() is called from the session's coroutines, which never run at once (they share one
// strand, or the io_context with one thread); release_all() runs after the session has ended, on
// the same executor.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "mcp/browser_client.h"

namespace quorvane {

// At most this long between the end of input and the end of the process.
inline constexpr std::chrono::milliseconds kReleaseGrace{1000};

class HeldSpaces final : public BrowserClient {
 public:
  explicit HeldSpaces(BrowserClient& browser) : browser_(browser) {}

  asio::awaitable<Result<Json>> request(const std::string& client_kind, const std::string& command,
                                        const Json& args) override;

  // Releases the spaces this agent controls; returns how many releases the browser confirmed.
  // Whatever is still in flight when `grace` has passed is abandoned.
  asio::awaitable<int> release_all(std::chrono::milliseconds grace = kReleaseGrace);

 private:
  asio::awaitable<int> release_controlled();

  BrowserClient& browser_;
  bool answered_ = false;
  std::string client_kind_ = "other";  // the client kind of the last answered request
};

}  // namespace quorvane
