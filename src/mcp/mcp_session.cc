#include "mcp/mcp_session.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "mcp/request_meta.h"

namespace quorvane {
namespace {

using json_rpc::Message;

// The string member `name` of `object`, if it is one.
const std::string* string_member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

asio::awaitable<Status> McpSession::run() {
  auto executor = co_await asio::this_coro::executor;
  backlog_room_.emplace(executor, 1);
  call_queued_.emplace(executor, 1);
  ++tasks_;
  asio::co_spawn(executor, admit_calls(), asio::detached);
  Status ended;
  for (bool reading = true; reading;) {
    co_await wait_for_backlog_room();
    InboundLine in = co_await transport_.read();
    line_bytes_ = in.text.size();
    switch (in.kind) {
      case InboundLine::Kind::kLine:
        co_await handle_line(std::move(in.text));
        break;
      case InboundLine::Kind::kTooLong:
        co_await refuse(nullptr, json_rpc::kInvalidRequest, json_rpc::kTooLargeMessage);
        break;
      case InboundLine::Kind::kFailed:
        ended = std::move(in.error);
        reading = false;
        break;
      case InboundLine::Kind::kEnd:
        reading = false;
        break;
    }
  }
  co_await finish_running_calls();
  co_await transport_.close();
  if (!ended.ok()) co_return ended;
  if (!initialized_ && !served_stateless_)
    co_return make_error(ErrorKind::kUnexpectedEof, std::string(kClosedBeforeInitializing));
  co_return Status{};
}

asio::awaitable<void> McpSession::handle_line(std::string line) {
  json_rpc::Classified classified = json_rpc::classify_line(line);
  std::string().swap(line);  // the parsed message is all that is kept
  if (classified.refusal) {
    co_await refuse(classified.refusal->id, classified.refusal->code, classified.refusal->message);
    co_return;
  }
  if (!classified.message) co_return;
  switch (classified.message->kind) {
    case Message::Kind::kRequest:
      co_await handle_request(*classified.message);
      break;
    case Message::Kind::kNotification:
      handle_notification(*classified.message);
      break;
    case Message::Kind::kResponse:
      break;  // the server sends no requests, so there is nothing to match a response to
  }
}

asio::awaitable<void> McpSession::handle_request(Message& request) {
  // An `initialize` of the stateless revision is a request of that revision like any other, and
  // finds no such method there; every other `initialize` opens the handshake era.
  if (request.method == "initialize" && !names_stateless_version(request.params)) {
    co_await initialize(request);
  } else if (request.method == "server/discover" || names_protocol_version(request.params)) {
    co_await handle_stateless_request(request);
  } else {
    co_await handle_handshake_request(request);
  }
}

asio::awaitable<void> McpSession::handle_handshake_request(Message& request) {
  const std::string& method = request.method;
  if (method == "ping") {
    co_await reply(request.id, Json::object());
  } else if (method != "tools/list" && method != "tools/call") {
    co_await refuse(request.id, json_rpc::kMethodNotFound, method);
  } else if (!initialized_) {
    co_await refuse(request.id, json_rpc::kInvalidRequest, json_rpc::kNotInitializedMessage);
  } else if (method == "tools/list") {
    co_await reply_text(
        request.id, tools_list_result_text(tools_.listed_tools_text(), ProtocolEra::kHandshake));
  } else {
    co_await queue_tool_call(request, client_kind(client_name_), ProtocolEra::kHandshake);
  }
}

asio::awaitable<void> McpSession::handle_stateless_request(Message& request) {
  const std::string& method = request.method;
  auto meta = read_request_meta(request.params);
  if (auto* refusal = std::get_if<json_rpc::Refusal>(&meta)) {
    co_await refuse(request.id, refusal->code, refusal->message, refusal->data);
    co_return;
  }
  // The revision of this era has no `ping`: like any method it does not serve, it is not found.
  if (method != "server/discover" && method != "tools/list" && method != "tools/call") {
    co_await refuse(request.id, json_rpc::kMethodNotFound, method);
    co_return;
  }
  served_stateless_ = true;
  if (method == "server/discover") {
    co_await reply_text(request.id, discover_result_text());
  } else if (method == "tools/list") {
    co_await reply_text(
        request.id, tools_list_result_text(tools_.listed_tools_text(), ProtocolEra::kStateless));
  } else {
    co_await queue_tool_call(request, client_kind(std::get<RequestMeta>(meta).client_name),
                             ProtocolEra::kStateless);
  }
}

void McpSession::handle_notification(const Message& notification) {
  if (notification.method != "notifications/cancelled" || !notification.params.is_object()) return;
  auto id = notification.params.find("requestId");
  if (id == notification.params.end()) return;
  auto call = running_.find(json_rpc::id_key(*id));
  if (call == running_.end()) return;
  std::shared_ptr<CallCancellation> cancellation = call->second;
  cancellation->cancel();
  // A call still waiting for its turn leaves the backlog at once.
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    if (waiting_[i].cancellation == cancellation) {
      drop_waiting_call(i);
      break;
    }
  }
}

asio::awaitable<void> McpSession::initialize(const Message& request) {
  if (initialized_) {
    co_await refuse(request.id, json_rpc::kInvalidRequest, json_rpc::kAlreadyInitializedMessage);
    co_return;
  }
  const Json& params = request.params;
  const std::string* version = string_member(params, "protocolVersion");
  const std::string* name = nullptr;
  if (params.is_object()) {
    auto client_info = params.find("clientInfo");
    if (client_info != params.end()) name = string_member(*client_info, "name");
  }
  if (version == nullptr || name == nullptr) {
    co_await refuse(request.id, json_rpc::kInvalidParams,
                    "Invalid params: initialize needs a protocolVersion and a clientInfo name.");
    co_return;
  }
  client_name_ = *name;
  initialized_ = true;
  co_await reply_text(request.id, initialize_result_text(*version));
}

asio::awaitable<void> McpSession::queue_tool_call(Message& request, std::string client_kind,
                                                  ProtocolEra era) {
  const std::string* name = string_member(request.params, "name");
  Json arguments = Json::object();
  if (request.params.is_object()) {
    auto given = request.params.find("arguments");
    if (given != request.params.end()) arguments = std::move(*given);
  }
  if (name == nullptr || !arguments.is_object()) {
    co_await refuse(request.id, json_rpc::kInvalidParams,
                    "Invalid params: tools/call needs a tool name and an arguments object.");
    co_return;
  }
  std::string key = json_rpc::id_key(request.id);
  if (running_.contains(key)) {
    co_await refuse(request.id, json_rpc::kInvalidRequest, "The request id is already in use.");
    co_return;
  }
  auto cancellation = std::make_shared<CallCancellation>();
  running_.emplace(std::move(key), cancellation);
  held_bytes_ += line_bytes_;
  waiting_.push_back(QueuedCall{request.id, *name, std::move(arguments), std::move(client_kind),
                                era, std::move(cancellation), line_bytes_});
  call_queued_->try_send(asio::error_code{}, true);
}

asio::awaitable<void> McpSession::admit_calls() {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    if (waiting_.empty() || active_calls_ >= kMaxRunningCalls) {
      if (input_ended_ && waiting_.empty()) break;
      (void)co_await call_queued_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      continue;
    }
    // The answers already written must be on their way to the agent: one that is not reading gets
    // no new browser work, and one that is gone none at all.
    const bool writable = co_await transport_.wait_writable();
    if (waiting_.empty()) continue;
    if (!writable || waiting_.front().cancellation->cancelled()) {
      drop_waiting_call(0);
      continue;
    }
    QueuedCall call = std::move(waiting_.front());
    waiting_.pop_front();
    backlog_room_->try_send(asio::error_code{}, true);
    ++active_calls_;
    ++tasks_;
    asio::co_spawn(executor, run_tool_call(std::move(call)), asio::detached);
  }
  task_ended();
}

asio::awaitable<void> McpSession::run_tool_call(QueuedCall call) {
  std::optional<ToolResult> result;
  try {
    result = co_await tools_.call(call.name, call.arguments, call.client_kind, *call.cancellation);
  } catch (const std::exception&) {
    result.reset();
  }
  call.arguments = Json();  // not kept while the answer waits for the agent
  // A cancelled request is not answered: the agent has stopped waiting for it.
  if (!call.cancellation->cancelled()) {
    if (result) {
      co_await reply(call.id, era_result(result->to_json(), call.era));
    } else {
      co_await refuse(call.id, json_rpc::kInternalError, "The tool call failed unexpectedly.");
    }
  }
  call_ended(call.id, call.weight);
  task_ended();
}

void McpSession::drop_waiting_call(std::size_t index) {
  QueuedCall& call = waiting_[index];
  running_.erase(json_rpc::id_key(call.id));
  held_bytes_ -= call.weight;
  waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
  backlog_room_->try_send(asio::error_code{}, true);
}

void McpSession::call_ended(const Json& id, std::size_t weight) {
  running_.erase(json_rpc::id_key(id));
  held_bytes_ -= weight;
  --active_calls_;
  backlog_room_->try_send(asio::error_code{}, true);
  call_queued_->try_send(asio::error_code{}, true);  // a turn is free
}

void McpSession::task_ended() {
  if (--tasks_ == 0 && all_done_) all_done_->try_send(asio::error_code{}, true);
}

bool McpSession::backlog_full() const {
  return waiting_.size() >= kMaxWaitingCalls || held_bytes_ >= kMaxHeldCallBytes;
}

asio::awaitable<void> McpSession::wait_for_backlog_room() {
  while (backlog_full()) {
    (void)co_await backlog_room_->async_receive(
        asio::experimental::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<void> McpSession::finish_running_calls() {
  input_ended_ = true;
  for (auto& [key, cancellation] : running_) cancellation->cancel();
  while (!waiting_.empty()) drop_waiting_call(0);
  call_queued_->try_send(asio::error_code{}, true);  // the admitting coroutine ends
  if (tasks_ == 0) co_return;
  all_done_.emplace(co_await asio::this_coro::executor, 1);
  co_await all_done_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> McpSession::reply(const Json& id, const Json& result) {
  // A failed write means the agent is gone; reading goes on until its input ends too.
  (void)co_await transport_.write(json_rpc::result_line(id, result));
}

asio::awaitable<void> McpSession::reply_text(const Json& id, std::string_view result_text) {
  (void)co_await transport_.write(json_rpc::result_line_from_text(id, result_text));
}

asio::awaitable<void> McpSession::refuse(const Json& id, int code, std::string_view message,
                                         const Json& data) {
  (void)co_await transport_.write(json_rpc::error_line(id, code, message, data));
}

}  // namespace quorvane
