// A scripted BrowserClient for tests: answers by command, records every request, and can hold a
// command unanswered until the caller abandons it.
#pragma once

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "mcp/browser_client.h"

namespace quorvane {

class FakeBrowser final : public BrowserClient {
 public:
  struct Sent {
    std::string client_kind;
    std::string command;
    Json args;
  };

  // The extension of this build: both versions match and every name in `tools` is supported.
  static Json compatible_reply(const std::vector<std::string>& tools) {
    return Json{{"connectorVersion", "1.0.4"}, {"extensionVersion", "1.0.4"}, {"tools", tools}};
  }

  // By command; a command without an answer gets the echo {"args","client","command"}.
  std::map<std::string, Result<Json>> answers;
  std::set<std::string> held;  // commands that are not answered until release_held()
  std::vector<Sent> sent;
  int abandoned = 0;  // held requests whose caller gave up

  // Answers every held request now, with the error "released".
  void release_held() {
    for (auto* timer : holding_) timer->cancel();
    released_ = true;
  }

  asio::awaitable<Result<Json>> request(const std::string& client_kind, const std::string& command,
                                        const Json& args) override {
    sent.push_back(Sent{client_kind, command, args});
    if (held.contains(command) && !released_) {
      asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
      holding_.insert(&never);
      co_await never.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      holding_.erase(&never);
      if (released_) co_return make_error(ErrorKind::kOther, "released");
      ++abandoned;
      co_return make_error(ErrorKind::kOther, "abandoned");
    }
    auto answer = answers.find(command);
    if (answer != answers.end()) co_return answer->second;
    co_return Json{{"args", args}, {"client", client_kind}, {"command", command}};
  }

 private:
  std::set<asio::steady_timer*> holding_;
  bool released_ = false;
};

}  // namespace quorvane
