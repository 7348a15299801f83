#include "browser/connection_handler.h"

#include <asio/bind_executor.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "browser/extension_messages.h"
#include "browser/request_checks.h"
#include "platform/stream_deadline.h"
#include "platform/system.h"
#include "wire/chrome_frame.h"
#include "wire/connector_io.h"
#include "wire/limits.h"

namespace quorvane {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

Json error_answer(std::string_view text) {
  Json answer = Json::object();
  answer["error"] = text;
  return answer;
}

std::optional<Uuid> new_request_id() {
  Uuid::Bytes bytes{};
  if (!fill_secure_random(bytes).ok()) return std::nullopt;
  return Uuid::version4_from(bytes);
}

// Milliseconds since 1970 plus `limit`, or nullopt when the system clock reads earlier than 1970.
std::optional<std::uint64_t> deadline_after(std::chrono::milliseconds limit) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  if (now.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(now.count() + limit.count());
}

// Completes when anything happens on the agent's connection: data, end of stream or an error. While
// the host waits, that means the agent has gone or broken the one-request protocol.
asio::awaitable<void> agent_activity(PipeStream& stream) {
  std::array<char, 64> scratch;
  co_await stream.async_read_some(asio::buffer(scratch), kAsTuple);
}

// Ends the wait for `waiter`'s response early when anything happens on the agent's connection:
// data, end of stream or an error mean the agent has gone or broken the one-request protocol. A
// plain callback rather than a racing coroutine; the owner cancels the read once its wait is over.
void end_wait_on_agent_activity(PipeStream& stream, const asio::any_io_executor& executor,
                                const std::shared_ptr<ResponseWaiter>& waiter) {
  auto scratch = std::make_shared<std::array<char, 64>>();
  stream.async_read_some(
      asio::buffer(*scratch),
      asio::bind_executor(executor, [waiter, scratch](const asio::error_code& ec, std::size_t) {
        if (ec != asio::error::operation_aborted) waiter->arrived.cancel();
      }));
}

// Writes the agent's answer within the write limit: an agent that stops reading is given up (its
// connection closes), so that its permits return. An answer that does not fit in a connector
// message becomes its error.
asio::awaitable<void> write_answer(HostState& state, PipeStream& stream, const Json& answer) {
  auto line = encode_connector_message(answer);
  if (!line.ok()) line = encode_connector_message(error_answer(line.error().message));
  if (!line.ok()) co_return;
  StreamDeadline limit(co_await asio::this_coro::executor, stream, state.timings.answer_write);
  (void)co_await write_connector_line(stream, *line);
}

// Queues a small message of the host's own for the extension.
asio::awaitable<void> send_to_extension(HostState& state, const Json& message) {
  auto frame = encode_chrome_frame(message);
  if (frame.ok()) (void)co_await state.outgoing.push(std::move(*frame));
}

// The toolbar inspection owned by one handler: its permit, and its entry in the toolbar slot.
// Ending it empties the slot and then returns the permit.
class ToolbarTurn {
 public:
  ToolbarTurn(HostState& state, PermitPool::Permit permit, const Uuid& id)
      : state_(state), permit_(std::move(permit)), cancel_(std::make_shared<std::atomic<bool>>()) {
    state_.toolbar_slot.set(id, cancel_);
  }
  ~ToolbarTurn() { finish(); }
  ToolbarTurn(const ToolbarTurn&) = delete;
  ToolbarTurn& operator=(const ToolbarTurn&) = delete;

  const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }
  void empty_slot() {
    if (std::exchange(in_slot_, false)) state_.toolbar_slot.clear();
  }
  void finish() {
    empty_slot();
    permit_.release();
  }

 private:
  HostState& state_;
  PermitPool::Permit permit_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  bool in_slot_ = true;
};

// One run of the popup driver on a blocking thread. The driver's thread writes `outcome` or
// `faulted`, then `finished`, then signals `done`.
struct ToolbarJob {
  ToolbarJob(const asio::any_io_executor& executor, Json payload_in, std::string title_in,
             std::shared_ptr<std::atomic<bool>> cancel_in, ToolbarJobRunner runner_in)
      : payload(std::move(payload_in)),
        tab_title(std::move(title_in)),
        cancel(std::move(cancel_in)),
        runner(std::move(runner_in)),
        done(executor, 1) {}

  Json payload;
  std::string tab_title;
  std::shared_ptr<std::atomic<bool>> cancel;
  ToolbarJobRunner runner;
  std::optional<Result<Json>> outcome;
  bool faulted = false;
  std::atomic<bool> finished{false};
  Signal done;
};

void start_toolbar_job(asio::thread_pool& pool, std::shared_ptr<ToolbarJob> job) {
  asio::post(pool, [job] {
    try {
      job->outcome = job->runner(job->payload, job->tab_title, *job->cancel);
    } catch (...) {
      job->faulted = true;
    }
    job->finished.store(true, std::memory_order_release);
    job->done.try_send(asio::error_code{}, true);
  });
}

// The tab title when `response` carries a string "result"."tabTitle".
const std::string* tab_title_of(const Json& response) {
  if (!response.is_object()) return nullptr;
  auto result = response.find("result");
  if (result == response.end() || !result->is_object()) return nullptr;
  auto title = result->find("tabTitle");
  if (title == result->end() || !title->is_string()) return nullptr;
  return &title->get_ref<const std::string&>();
}

// Runs the popup driver for an answered toolbar request and makes the agent's answer. Gives the
// driver the job limit; on giving up (time, or the agent gone) tells it to stop and still waits
// for it to return.
asio::awaitable<Json> run_toolbar_driver(HostState& state, PipeStream& stream, Json response,
                                         const std::shared_ptr<std::atomic<bool>>& cancel) {
  const std::string* title = tab_title_of(response);
  if (title == nullptr) co_return response;
  auto executor = co_await asio::this_coro::executor;
  auto job = std::make_shared<ToolbarJob>(executor, response["result"], *title, cancel,
                                          state.toolbar_runner);
  start_toolbar_job(state.runtime.blocking(), job);

  asio::steady_timer limit(executor, state.timings.toolbar_job);
  auto first = co_await (job->done.async_receive(kAsTuple) || agent_activity(stream) ||
                         limit.async_wait(kAsTuple));
  if (first.index() != 0) {
    cancel->store(true);
    // `done` is sent after `finished` is set: if it is not set yet, the signal is still to come.
    if (!job->finished.load(std::memory_order_acquire)) co_await job->done.async_receive(kAsTuple);
    co_return error_answer(kToolbarCancelled);
  }
  if (job->faulted) {
    cancel->store(true);
    co_return error_answer(kToolbarCancelled);
  }
  Result<Json>& outcome = *job->outcome;
  if (!outcome.ok()) co_return error_answer(outcome.error().message);
  Json answer = Json::object();
  answer["result"] = std::move(outcome.value());
  co_return answer;
}

bool is_unknown_command_error(const Json& response) {
  if (!response.is_object()) return false;
  auto error = response.find("error");
  return error != response.end() && error->is_string() &&
         error->get_ref<const std::string&>() == kUnknownBrowserCommand;
}

// Sends the checked request to the extension, waits for its response, and writes the answer.
asio::awaitable<void> relay(HostState& state, PipeStream& stream, const IncomingRequest& request) {
  const bool background = is_background_command(request.command);
  const bool toolbar = request.command == kToolbarCommand;
  auto id = new_request_id();
  if (!id) co_return;

  std::optional<ToolbarTurn> turn;
  if (toolbar) {
    auto permit = state.toolbar_permit.try_take();
    if (!permit) {
      co_await write_answer(state, stream, error_answer(kToolbarBusy));
      co_return;
    }
    turn.emplace(state, std::move(*permit), *id);
  }

  const auto limit = background ? state.timings.background : state.timings.request;
  auto deadline = deadline_after(limit);
  if (!deadline) co_return;
  // The agent's line fits, but its arguments can grow when written again (1e15 is written out in
  // full): such a request fails alone, before anything is sent.
  auto frame = encode_chrome_frame(
      build_request_message(*id, request, extension_command(request.command), *deadline));
  if (!frame.ok()) {
    co_await write_answer(state, stream, error_answer(frame.error().message));
    co_return;
  }

  auto executor = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<ResponseWaiter>(executor);
  state.pending.insert(*id, waiter);
  if (!co_await state.outgoing.push(std::move(*frame))) {
    (void)state.pending.finish(*id, *waiter);
    co_return;
  }

  asio::steady_timer timer(executor, limit);
  timer.async_wait(asio::bind_executor(executor, [waiter](const asio::error_code& ec) {
    if (!ec) waiter->arrived.cancel();
  }));
  end_wait_on_agent_activity(stream, executor, waiter);
  (void)co_await waiter->arrived.async_receive(kAsTuple);
  asio::error_code ignored;
  stream.cancel(ignored);  // the watch on the agent's connection ends with the wait
  timer.cancel();
  // Whichever event came first, a response that was delivered is used; otherwise the host gives up.
  auto response = state.pending.finish(*id, *waiter);
  waiter.reset();

  Json answer;
  if (!response) {
    co_await send_to_extension(state, build_cancel_message(*id));
    answer = error_answer(kRequestExpired);
  } else if (toolbar) {
    answer = co_await run_toolbar_driver(state, stream, std::move(*response), turn->cancel_flag());
    turn->empty_slot();
    co_await send_to_extension(state, build_toolbar_done_message(*id));
  } else if (background && is_unknown_command_error(*response)) {
    answer = error_answer(kExtensionTooOld);
  } else {
    answer = std::move(*response);
  }
  co_await write_answer(state, stream, answer);
}

// Reads the agent's one request within the read limit, counted from the handler's start.
asio::awaitable<std::optional<IncomingRequest>> read_request(HostState& state,
                                                             PipeStream& stream) {
  StreamDeadline limit(co_await asio::this_coro::executor, stream, state.timings.request_read);
  auto line = co_await read_connector_line(stream);
  // A read that completed as the limit closed the stream is too late: the connection is gone.
  if (!line.ok() || limit.expired()) co_return std::nullopt;
  auto request = decode_incoming_request(*line);
  if (!request.ok()) co_return std::nullopt;
  co_return std::move(request).value();
}

asio::awaitable<void> serve(HostState& state, PipeStream& stream) {
  auto request = co_await read_request(state, stream);
  if (!request) co_return;
  if (!secret_matches(request->secret, state.settings.secret)) co_return;
  if (request->version != kConnectorVersion ||
      !state.capabilities.contains(capability_name(request->command))) {
    co_await write_answer(state, stream, error_answer(kNotNegotiated));
    co_return;
  }
  co_await relay(state, stream, *request);
}

}  // namespace

asio::awaitable<void> handle_connection(std::shared_ptr<HostState> state, PipeStream stream,
                                        PermitPool::Permit permit) {
  try {
    co_await serve(*state, stream);
  } catch (...) {
    // A handler's failure concerns only its own connection, which closes now.
  }
  asio::error_code ignored;
  stream.close(ignored);
  permit.release();
}

}  // namespace quorvane
