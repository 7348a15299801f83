#include "browser/outgoing_queue.h"

#include <memory>
#include <utility>
#include <vector>

namespace quorvane {

OutgoingQueue::~OutgoingQueue() {
  // Producers still parked here belong to an io_context that outlives the queue; let go of them
  // outside the lock.
  std::vector<std::unique_ptr<Parked>> parked, consumer;
  std::lock_guard lock(mutex_);
  parked = producers_.take();
  consumer = consumer_.take();
}

std::optional<std::string> OutgoingQueue::take_front() {
  if (closed_ || frames_.empty()) return std::nullopt;
  std::string frame = std::move(frames_.front());
  frames_.pop_front();
  producers_.wake_all();  // room for a waiting push()
  return frame;
}

void OutgoingQueue::frame_added() {
  frame_ready_.notify_one();
  consumer_.wake_all();
}

bool OutgoingQueue::try_push(std::string frame) {
  std::lock_guard lock(mutex_);
  if (closed_ || frames_.size() >= capacity_) return false;
  frames_.push_back(std::move(frame));
  frame_added();
  return true;
}

asio::awaitable<bool> OutgoingQueue::push(std::string frame) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return false;
      if (frames_.size() < capacity_) {
        frames_.push_back(std::move(frame));
        frame_added();
        co_return true;
      }
    }
    co_await park(mutex_, producers_, [this] { return has_room(); });
  }
}

std::optional<std::string> OutgoingQueue::pop_wait() {
  std::unique_lock lock(mutex_);
  frame_ready_.wait(lock, [this] { return closed_ || !frames_.empty(); });
  return take_front();
}

asio::awaitable<std::optional<std::string>> OutgoingQueue::pop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || !frames_.empty()) co_return take_front();
    }
    co_await park(mutex_, consumer_, [this] { return closed_ || !frames_.empty(); });
  }
}

void OutgoingQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    frames_.clear();
    producers_.wake_all();
    consumer_.wake_all();
  }
  frame_ready_.notify_all();
}

}  // namespace quorvane
