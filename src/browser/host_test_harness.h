// Test support for the native host (used only by *_test.cc files): an in-memory Chrome pipe pair,
// a host running in-process on its own io_context and pools with short limits, a scripted
// extension side that reads the host's frames, and agents on real Unix sockets.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "browser/native_host.h"
#include "platform/descriptor_streams.h"
#include "platform/rendezvous.h"
#include "platform/system.h"
#include "wire/chrome_frame.h"

namespace quorvane::testing {

using namespace std::chrono_literals;

// A one-way blocking byte pipe in memory; close() makes the reader see end of input.
class MemoryPipe {
 public:
  void write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (!closed_) data_.append(bytes);
    ready_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  std::size_t read_some(std::span<char> out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !data_.empty() || closed_; });
    std::size_t n = std::min(out.size(), data_.size());
    data_.copy(out.data(), n);
    data_.erase(0, n);
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::string data_;
  bool closed_ = false;
};

class MemoryPipeSource final : public ByteSource {
 public:
  explicit MemoryPipeSource(std::shared_ptr<MemoryPipe> pipe) : pipe_(std::move(pipe)) {}
  Result<std::size_t> read_some(std::span<char> buffer) override { return pipe_->read_some(buffer); }

 private:
  std::shared_ptr<MemoryPipe> pipe_;
};

class MemoryPipeSink final : public ByteSink {
 public:
  explicit MemoryPipeSink(std::shared_ptr<MemoryPipe> pipe) : pipe_(std::move(pipe)) {}
  Status write_all(std::string_view bytes) override {
    pipe_->write(bytes);
    return {};
  }
  Status flush() override { return {}; }

 private:
  std::shared_ptr<MemoryPipe> pipe_;
};

inline std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  (void)fill_secure_random(raw);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (auto b : raw) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

inline Settings random_settings() { return Settings{random_hex(20), random_hex(32), {"codex"}}; }

inline std::vector<std::string> test_tool_names() {
  return {"inspect_toolbar_popups", "screenshot", "connection_info", "inspect_extension_popups",
          "list_tabs", "click"};
}

struct HostOptions {
  HostTimings timings{500ms, 3000ms, 3000ms, 3000ms};
  std::vector<std::string> tool_names = test_tool_names();
  std::optional<std::string> windows_language;
  ToolbarJobRunner toolbar_runner = [](const Json&, const std::string&,
                                       const std::atomic<bool>&) -> Result<Json> {
    return Json::object();
  };
  int io_threads = 2;
  // Chrome's streams as real pipes served by the io_context (as in the process when Chrome starts
  // the host on pipes), instead of in-memory blocking streams read and written on threads.
  bool os_pipes = false;
};

// A host on its own runtime, fed and read by the test as the extension would.
class TestHost {
 public:
  explicit TestHost(HostOptions options = {}, Settings settings = random_settings())
      : settings(std::move(settings)), options_(std::move(options)) {
    for (int i = 0; i < options_.io_threads; ++i) io_threads_.emplace_back([this] { io_.run(); });
  }
  ~TestHost() { stop(); }

  // Starts the host; returns once it serves or has already ended.
  void start() {
    NativeHostParts parts;
    if (options_.os_pipes) {
      connect_os_pipes(parts);
    } else {
      parts.chrome_input = std::make_shared<MemoryPipeSource>(to_host_);
      parts.chrome_output = std::make_shared<MemoryPipeSink>(from_host_);
    }
    parts.tool_names = options_.tool_names;
    parts.windows_language = options_.windows_language;
    parts.toolbar_runner = options_.toolbar_runner;
    parts.timings = options_.timings;
    auto serving = std::make_shared<std::promise<void>>();
    auto serving_future = serving->get_future();
    parts.on_serving = [this, serving](const std::shared_ptr<HostState>& s) {
      state = s;
      serving->set_value();
    };
    result_ = asio::co_spawn(io_, run_native_host(runtime_, settings, std::move(parts)),
                             asio::use_future);
    frame_reader_ = std::thread([this] { read_frames(); });
    for (int i = 0; i < 500; ++i) {
      if (serving_future.wait_for(10ms) == std::future_status::ready) return;
      if (result_.wait_for(0ms) == std::future_status::ready) return;
    }
  }

  // The host's result once it has ended, or nullopt if it has not ended within `wait`.
  std::optional<Status> wait_result(std::chrono::milliseconds wait = 5000ms) {
    if (!result_.valid()) return std::nullopt;
    if (result_.wait_for(wait) != std::future_status::ready) return std::nullopt;
    if (!final_) final_ = result_.get();
    return final_;
  }

  // The next frame the host wrote, or nullopt when none comes within `wait`.
  std::optional<Json> next_frame(std::chrono::milliseconds wait = 5000ms) {
    std::unique_lock lock(frames_mutex_);
    if (!frames_ready_.wait_for(lock, wait, [&] { return !frames_.empty(); })) return std::nullopt;
    Json frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }

  // Skips "ready" and returns the next frame.
  std::optional<Json> next_frame_after_ready(std::chrono::milliseconds wait = 5000ms) {
    auto frame = next_frame(wait);
    if (frame && (*frame)["type"] == "ready") return next_frame(wait);
    return frame;
  }

  void send(const Json& value) { to_host_->write(*encode_chrome_frame(value)); }
  void send_raw(std::string_view bytes) { to_host_->write(bytes); }
  void end_input() { to_host_->close(); }

  // Declares `tools` and waits (bounded) until the host has taken them.
  // Declares `tools` and waits (bounded) until the host has taken them: each is in its list, and
  // each tool declared before and not now is gone from it (the host replaces the whole list).
  void negotiate(const std::vector<std::string>& tools) {
    send(Json{{"type", "capabilities"}, {"version", "1.0.4"}, {"tools", tools}});
    auto taken = [&] {
      for (const auto& tool : tools) {
        if (!state->capabilities.contains(tool)) return false;
      }
      for (const auto& tool : negotiated_) {
        if (std::find(tools.begin(), tools.end(), tool) == tools.end() &&
            state->capabilities.contains(tool)) {
          return false;
        }
      }
      return true;
    };
    for (int i = 0; i < 500 && state && !taken(); ++i) std::this_thread::sleep_for(5ms);
    negotiated_ = tools;
  }

  std::string socket_path() const {
    return (*rendezvous_directory() / pipe_file_name(settings.channel)).string();
  }

  // Waits (bounded) until no connection handler runs.
  bool wait_handlers_idle(std::chrono::milliseconds wait = 5000ms) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (state && state->connection_permits.available() != kConnectionPermits) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  void stop() {
    if (stopped_) return;
    stopped_ = true;
    wait_handlers_idle();
    end_input();
    (void)wait_result(10000ms);
    from_host_->close();
    if (frame_reader_.joinable()) frame_reader_.join();
    pool_.join();
    state.reset();
    work_.reset();
    io_.stop();
    for (auto& t : io_threads_) t.join();
    close_os_pipes();
  }

  // With os_pipes: stops or resumes reading what the host writes to Chrome (a stalled Chrome).
  void set_chrome_reading(bool reading) {
    std::lock_guard lock(bridge_mutex_);
    chrome_reading_ = reading;
    bridge_changed_.notify_all();
  }

  Settings settings;
  std::shared_ptr<HostState> state;

 private:
  void read_frames() {
    MemoryPipeSource source(from_host_);
    for (;;) {
      auto frame = read_chrome_frame(source);
      if (!frame.ok() || !frame->has_value()) return;
      std::lock_guard lock(frames_mutex_);
      frames_.push_back(std::move(**frame));
      frames_ready_.notify_all();
    }
  }

  // Two OS pipes between the host and the in-memory streams the test uses, each pumped by a thread.
  void connect_os_pipes(NativeHostParts& parts) {
    int to_host[2], from_host[2];
    if (::pipe2(to_host, O_CLOEXEC) != 0 || ::pipe2(from_host, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2 failed");
    }
    host_input_ = to_host[0];
    host_output_ = from_host[1];
    parts.chrome_async_input = descriptor_source(io_.get_executor(), host_input_, "Reading input");
    parts.chrome_async_output = descriptor_sink(io_.get_executor(), host_output_, "Writing output");
    bridges_.emplace_back([this, fd = to_host[1]] {
      MemoryPipeSource source(to_host_);
      char buffer[4096];
      for (;;) {
        auto n = source.read_some(buffer);
        if (!n.ok() || *n == 0) break;
        for (std::size_t done = 0; done < *n;) {
          ssize_t w = ::write(fd, buffer + done, *n - done);
          if (w <= 0) break;
          done += static_cast<std::size_t>(w);
        }
      }
      ::close(fd);  // the host reads the end of input
    });
    bridges_.emplace_back([this, fd = from_host[0]] {
      char buffer[4096];
      for (;;) {
        {
          std::unique_lock lock(bridge_mutex_);
          bridge_changed_.wait(lock, [&] { return chrome_reading_ || bridges_ending_; });
          if (bridges_ending_) break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        from_host_->write({buffer, static_cast<std::size_t>(n)});
      }
      ::close(fd);
    });
  }

  void close_os_pipes() {
    {
      std::lock_guard lock(bridge_mutex_);
      bridges_ending_ = true;
      bridge_changed_.notify_all();
    }
    to_host_->close();
    for (auto& t : bridges_) t.join();
    if (host_input_ >= 0) ::close(host_input_);
    if (host_output_ >= 0) ::close(host_output_);
  }

  HostOptions options_;
  std::vector<std::string> negotiated_;  // the tools of the last negotiate()
  std::vector<std::thread> bridges_;
  std::mutex bridge_mutex_;
  std::condition_variable bridge_changed_;
  bool chrome_reading_ = true;
  bool bridges_ending_ = false;
  int host_input_ = -1;
  int host_output_ = -1;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  asio::thread_pool pool_{4};
  Runtime runtime_{io_, static_cast<std::size_t>(options_.io_threads), pool_};
  std::vector<std::thread> io_threads_;
  std::shared_ptr<MemoryPipe> to_host_ = std::make_shared<MemoryPipe>();
  std::shared_ptr<MemoryPipe> from_host_ = std::make_shared<MemoryPipe>();
  std::future<Status> result_;
  std::optional<Status> final_;
  std::thread frame_reader_;
  std::mutex frames_mutex_;
  std::condition_variable frames_ready_;
  std::deque<Json> frames_;
  bool stopped_ = false;
};

// An agent process's end of one connection, on a real Unix socket.
class TestAgent {
 public:
  explicit TestAgent(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) close();
  }
  ~TestAgent() { close(); }
  TestAgent(TestAgent&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TestAgent& operator=(TestAgent&&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Everything the host writes until it closes the connection; nullopt if it stays open for `wait`.
  std::optional<std::string> read_until_closed(std::chrono::milliseconds wait = 5000ms) {
    std::string data;
    auto until = std::chrono::steady_clock::now() + wait;
    while (fd_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[8192];
      ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) return data;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }
  // The one answer, parsed; nullopt when the host closed without answering or stayed open.
  std::optional<Json> read_answer(std::chrono::milliseconds wait = 5000ms) {
    auto data = read_until_closed(wait);
    if (!data || data->empty() || data->back() != '\n') return std::nullopt;
    auto parsed = parse_json(*data);
    if (!parsed.ok()) return std::nullopt;
    return *parsed;
  }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

struct RequestFields {
  std::string command = "list_tabs";
  Json args = Json::object();
  std::string version = "1.0.4";
  std::optional<std::string> secret = std::nullopt;  // default: the host's own
  std::string agent_id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  std::string client = "codex";
};

inline std::string request_line(const Settings& settings, const RequestFields& fields = {}) {
  Json request = Json::object();
  request["secret"] = fields.secret.value_or(settings.secret);
  request["version"] = fields.version;
  request["agentId"] = fields.agent_id;
  request["client"] = fields.client;
  request["command"] = fields.command;
  request["args"] = fields.args;
  return to_json_text(request) + "\n";
}

inline Json error_object(std::string_view text) { return Json{{"error", text}}; }

}  // namespace quorvane::testing
