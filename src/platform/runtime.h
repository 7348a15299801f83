// The process's asynchronous runtime: a multi-threaded io_context for I/O, timers and tasks, and a
// separate pool for blocking work (Chrome's standard streams, the popup driver).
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
  // The blocking pool will have `blocking_threads` threads.
  Runtime(asio::io_context& io_context, std::size_t blocking_threads)
      : io(io_context), blocking_threads_(blocking_threads) {}
  // Uses `pool` for blocking work (tests that own their pool).
  Runtime(asio::io_context& io_context, asio::thread_pool& pool) : io(io_context), pool_(&pool) {}

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io;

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
  std::size_t blocking_threads_ = 0;
  asio::thread_pool* pool_ = nullptr;
  std::unique_ptr<asio::thread_pool> owned_pool_;
  std::once_flag created_;
};

}  // namespace quorvane
