// The process's asynchronous runtime: a multi-threaded io_context for I/O, timers and tasks, and a
// separate pool for blocking work (Chrome's standard streams, the popup driver).
#pragma once

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

namespace quorvane {

struct Runtime {
  asio::io_context& io;
  asio::thread_pool& blocking;
};

}  // namespace quorvane
