// The process's asynchronous runtime: an io_context for I/O, timers and tasks, run by one thread or
// more, and a separate pool for blocking work (Chrome's standard streams, the popup driver).
//
// The blocking pool's threads are created on the first call of blocking(), so a mode that never
// blocks (the MCP server) never starts them. blocking() may be called from any thread.
#pragma once

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <cstddef>
#include <memory>
#include <mutex>

namespace quorvane {

class Runtime {
 public:
  // `io_threads` threads run `io_context`; the blocking pool will have `blocking_threads` threads.
  Runtime(asio::io_context& io_context, std::size_t io_threads, std::size_t blocking_threads)
      : io(io_context), io_threads_(io_threads), blocking_threads_(blocking_threads) {}
  // Uses `pool` for blocking work (tests that own their pool).
  Runtime(asio::io_context& io_context, std::size_t io_threads, asio::thread_pool& pool)
      : io(io_context), io_threads_(io_threads), pool_(&pool) {}

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io;

  // With one io thread no two steps of the io_context ever run at once, so coroutines that share
  // state need no strand: each step then runs without a strand's queue and dispatch.
  bool one_io_thread() const { return io_threads_ == 1; }

  asio::thread_pool& blocking() {
    std::call_once(created_, [this] {
      if (pool_ == nullptr) {
        owned_pool_ = std::make_unique<asio::thread_pool>(blocking_threads_);
        pool_ = owned_pool_.get();
      }
    });
    return *pool_;
  }

 private:
  std::size_t io_threads_ = 0;
  std::size_t blocking_threads_ = 0;
  asio::thread_pool* pool_ = nullptr;
  std::unique_ptr<asio::thread_pool> owned_pool_;
  std::once_flag created_;
};

}  // namespace quorvane
