#include "browser/native_host.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>
#include <variant>

#include "browser/connection_handler.h"
#include "browser/extension_messages.h"
#include "platform/pipe_listener.h"
#include "wire/chrome_frame.h"

namespace quorvane {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Acts on one value read from Chrome. Runs on the reader thread; every step is a short locked one.
void route_frame(HostState& state, Json value) {
  auto message = classify_extension_message(std::move(value), state.tool_names);
  std::visit(
      [&state](auto& m) {
        using Kind = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<Kind, CapabilitiesMessage>) {
          state.capabilities.replace(std::move(m.tools));
        } else if constexpr (std::is_same_v<Kind, ToolbarCancelMessage>) {
          state.toolbar_slot.cancel(m.id);
        } else if constexpr (std::is_same_v<Kind, ResponseMessage>) {
          state.pending.deliver(m.id, std::move(m.message));
        }
      },
      message);
}

// Acts on a frame whose body the JSON reader refuses: it can fail the one request it answers, but
// never ends the host.
void route_unreadable_frame(HostState& state, std::string_view body) {
  auto message = classify_unreadable_message(body);
  if (auto* cancel = std::get_if<ToolbarCancelMessage>(&message)) {
    state.toolbar_slot.cancel(cancel->id);
  } else if (auto* response = std::get_if<ResponseMessage>(&message)) {
    state.pending.deliver(response->id, std::move(response->message));
  }
}

// Acts on one frame body read from Chrome.
void route_body(HostState& state, const std::string& body) {
  auto value = parse_json(body);
  if (value.ok()) {
    route_frame(state, std::move(value).value());
  } else {
    route_unreadable_frame(state, body);
  }
}

// The Chrome reader: reads standard input until it ends; reports how it ended. Only a broken frame
// ends it: after one, the position in the stream is lost. This form blocks a thread of its own.
void run_chrome_reader(const std::shared_ptr<HostState>& state, ByteSource& input) {
  Status end;
  for (;;) {
    auto body = read_chrome_frame_body(input);
    if (!body.ok()) {
      end = std::move(body).error();
      break;
    }
    if (!body->has_value()) break;  // Chrome closed the channel between frames
    route_body(*state, **body);
  }
  state->ended.try_send(asio::error_code{}, HostEnd{std::move(end)});
}

// The same on the io_context, for a pipe or socket.
asio::awaitable<void> read_chrome_async(std::shared_ptr<HostState> state,
                                        std::shared_ptr<AsyncByteSource> input) {
  Status end;
  ChromeFrameReader reader(*input);
  for (;;) {
    auto body = co_await reader.next_body();
    if (!body.ok()) {
      end = std::move(body).error();
      break;
    }
    if (!body->has_value()) break;  // Chrome closed the channel between frames
    route_body(*state, **body);
  }
  state->ended.try_send(asio::error_code{}, HostEnd{std::move(end)});
}

// The Chrome writer: the one consumer of the outgoing queue of encoded frames. Stops silently once
// the host closes the queue; reports a failed write. This form blocks a thread of its own.
void run_chrome_writer(const std::shared_ptr<HostState>& state, ByteSink& output) {
  while (auto frame = state->outgoing.pop_wait()) {
    Status written = output.write_all(*frame);
    if (written.ok()) written = output.flush();
    if (!written.ok()) {
      state->ended.try_send(asio::error_code{}, HostEnd{std::move(written)});
      return;
    }
  }
}

// The same on the io_context, for a pipe or socket: a Chrome that stops reading leaves the write
// pending without holding the io thread, and the bounded queue then holds back the producers.
asio::awaitable<void> write_chrome_async(std::shared_ptr<HostState> state,
                                         std::shared_ptr<AsyncByteSink> output) {
  while (auto frame = co_await state->outgoing.pop()) {
    Status written = co_await output->write_all(*frame);
    if (!written.ok()) {
      state->ended.try_send(asio::error_code{}, HostEnd{std::move(written)});
      co_return;
    }
  }
}

// Starts the Chrome reader and writer, each on the io_context when its stream allows it and on a
// blocking thread otherwise.
void start_chrome_streams(Runtime& runtime, const std::shared_ptr<HostState>& state,
                          NativeHostParts& parts) {
  if (parts.chrome_async_input) {
    asio::co_spawn(state->executor, read_chrome_async(state, parts.chrome_async_input),
                   asio::detached);
  } else {
    asio::post(runtime.blocking(), [state, input = parts.chrome_input] {
      run_chrome_reader(state, *input);
    });
  }
  if (parts.chrome_async_output) {
    asio::co_spawn(state->executor, write_chrome_async(state, parts.chrome_async_output),
                   asio::detached);
  } else {
    asio::post(runtime.blocking(), [state, output = parts.chrome_output] {
      run_chrome_writer(state, *output);
    });
  }
}

// Runs a connection's `task`, whose steps must never run at once: directly on the io_context when
// one thread runs it, otherwise on a strand of its own; either way over the io_context's own
// executor type, so that each step skips the type-erased executor and its work tracking.
void spawn_connection(Runtime& runtime, asio::awaitable<void> task) {
  if (runtime.one_io_thread()) {
    asio::co_spawn(runtime.io, std::move(task), asio::detached);
  } else {
    asio::co_spawn(asio::make_strand(runtime.io), std::move(task), asio::detached);
  }
}

// Waits until a connection permit is free; false when the host is ending.
asio::awaitable<bool> wait_for_free_permit(HostState& state) {
  while (state.connection_permits.available() == 0) {
    auto [ec, returned] = co_await state.permit_returned.async_receive(kAsTuple);
    if (ec) co_return false;
  }
  co_return true;
}

// Accepts agent connections for the life of the host: only while a permit is free, so that while
// every permit is in use new connections wait in the listen backlog. This loop is the only taker
// of connection permits, so the one it saw free is still free after the accept.
asio::awaitable<Status> accept_loop(std::shared_ptr<HostState> state, PipeListener& listener) {
  for (;;) {
    if (!co_await wait_for_free_permit(*state)) co_return Status{};
    auto connection = co_await listener.accept();
    if (!connection.ok()) co_return std::move(connection).error();
    auto permit = state->connection_permits.try_take();
    if (!permit) continue;  // never happens while this loop is the only taker
    spawn_connection(state->runtime,
                     handle_connection(state, std::move(*connection), std::move(*permit)));
  }
}

}  // namespace

asio::awaitable<Status> run_native_host(Runtime& runtime, const Settings& settings,
                                        NativeHostParts parts) {
  auto executor = runtime.io.get_executor();
  auto listener = PipeListener::claim(executor, settings.channel);
  if (!listener.ok()) co_return std::move(listener).error();

  auto state = std::make_shared<HostState>(executor, runtime, settings,
                                           std::move(parts.tool_names), parts.timings,
                                           std::move(parts.toolbar_runner));
  auto ready = encode_chrome_frame(
      build_ready_message(state->tool_names, settings.clients, parts.windows_language));
  if (!ready.ok()) co_return std::move(ready).error();
  state->outgoing.try_push(std::move(*ready));

  start_chrome_streams(runtime, state, parts);
  if (parts.on_serving) parts.on_serving(state);

  auto outcome = co_await (state->ended.async_receive(kAsTuple) || accept_loop(state, **listener));
  state->outgoing.close();
  if (outcome.index() == 0) co_return std::move(std::get<1>(std::get<0>(outcome)).status);
  co_return std::move(std::get<1>(outcome));
}

}  // namespace quorvane
