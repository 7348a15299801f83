#include "mcp/held_spaces.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quorvane {

asio::awaitable<Result<Json>> HeldSpaces::request(const std::string& client_kind,
                                                  const std::string& command, const Json& args) {
  Result<Json> result = co_await browser_.request(client_kind, command, args);
  if (result.ok()) {
    answered_ = true;
    client_kind_ = client_kind;
  }
  co_return result;
}

asio::awaitable<int> HeldSpaces::release_all(std::chrono::milliseconds grace) {
  if (!answered_) co_return 0;
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, grace);
  auto finished = co_await (release_controlled() ||
                            timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
  co_return finished.index() == 0 ? std::get<0>(finished) : 0;
}

asio::awaitable<int> HeldSpaces::release_controlled() {
  Result<Json> listed = co_await browser_.request(client_kind_, "list_spaces", Json::object());
  if (!listed.ok() || !listed->is_object()) co_return 0;
  auto spaces = listed->find("spaces");
  if (spaces == listed->end() || !spaces->is_array()) co_return 0;
  int released = 0;
  for (const Json& space : *spaces) {
    if (!space.is_object() || space.value("control", Json()) != "you") continue;
    auto id = space.find("spaceId");
    if (id == space.end() || !id->is_string()) continue;
    Result<Json> done =
        co_await browser_.request(client_kind_, "release_space", Json{{"spaceId", *id}});
    if (done.ok()) ++released;
  }
  co_return released;
}

}  // namespace quorvane
