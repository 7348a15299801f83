#include "mcp/held_spaces.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <vector>

namespace quorvane {
namespace {

// The ids of the spaces that list_spaces reports as controlled by the caller ("control": "you").
std::vector<std::string> controlled_space_ids(const Result<Json>& listed) {
  std::vector<std::string> ids;
  if (!listed.ok() || !listed->is_object()) return ids;
  auto spaces = listed->find("spaces");
  if (spaces == listed->end() || !spaces->is_array()) return ids;
  for (const Json& space : *spaces) {
    if (!space.is_object()) continue;
    auto control = space.find("control");
    auto id = space.find("spaceId");
    if (control != space.end() && *control == "you" && id != space.end() && id->is_string())
      ids.push_back(id->get<std::string>());
  }
  return ids;
}

}  // namespace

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
  // Named strings: GCC 12 cannot keep a string literal's temporary across a co_await.
  const std::string list = "list_spaces", release = "release_space";
  Result<Json> listed = co_await browser_.request(client_kind_, list, Json::object());
  int released = 0;
  for (const std::string& space_id : controlled_space_ids(listed)) {
    Json args = Json::object();
    args["spaceId"] = space_id;
    Result<Json> done = co_await browser_.request(client_kind_, release, args);
    if (done.ok()) ++released;
  }
  co_return released;
}

}  // namespace quorvane
