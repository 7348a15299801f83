// The tool server's one dependency on the browser: send one command with its arguments to the
// running extension (through the native host) and get its result or a failure message fit for
// the agent. The real implementation is the pipe client (browser/pipe_client.h); tests use fakes.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "wire/error.h"
#include "wire/json_text.h"

namespace quorvane {

class BrowserClient {
 public:
  virtual ~BrowserClient() = default;

  // One exchange. Called from tool-call coroutines, possibly several at once; the implementation
  // applies its own time limit. A caller that is cancelled abandons the request: the awaitable must
  // then finish promptly and release everything it holds.
  virtual asio::awaitable<Result<Json>> request(const std::string& client_kind,
                                                const std::string& command, const Json& args) = 0;
};

}  // namespace quorvane
