// Messages to the extension, each encoded as a whole Chrome frame (so every producer learns at once
// whether its message fits): many producers on the io_context, one consumer (the Chrome writer,
// either a coroutine or a blocking thread). Bounded: a producer that finds it full waits, parked,
// for room. A writer thread waits on a condition variable, so no hand-off goes through a future or
// Asio's system thread pool.
#pragma once

#include <asio/awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/parked_coroutines.h"

namespace quorvane {

class OutgoingQueue {
 public:
  explicit OutgoingQueue(std::size_t capacity) : capacity_(capacity) {}
  ~OutgoingQueue();
  OutgoingQueue(const OutgoingQueue&) = delete;
  OutgoingQueue& operator=(const OutgoingQueue&) = delete;

  // Queues `frame` without waiting; false when the queue is full or closed.
  bool try_push(std::string frame);
  // Queues `frame`, waiting while the queue is full; false once it is closed (the frame is dropped).
  asio::awaitable<bool> push(std::string frame);
  // For the writer thread: blocks until a frame is queued and takes it; nullopt once the queue is
  // closed (frames still queued are then dropped).
  std::optional<std::string> pop_wait();
  // The same for a writer coroutine, which waits parked.
  asio::awaitable<std::optional<std::string>> pop();
  // Refuses further frames, wakes every producer waiting for room (their push fails) and the writer.
  void close();

 private:
  bool has_room() const { return closed_ || frames_.size() < capacity_; }
  // Takes the first frame (the lock held); nullopt once closed.
  std::optional<std::string> take_front();
  // Wakes whoever waits for a frame (the lock held).
  void frame_added();

  const std::size_t capacity_;
  std::mutex mutex_;
  bool closed_ = false;
  std::deque<std::string> frames_;
  std::condition_variable frame_ready_;  // the writer waits here
  ParkedCoroutines producers_;           // push() calls waiting for room
  ParkedCoroutines consumer_;            // pop(), waiting for a frame
};

}  // namespace quorvane
