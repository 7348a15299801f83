#include "browser/outgoing_queue.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// An io_context on a thread of its own, as in the host.
class IoThread {
 public:
  IoThread() : work_(asio::make_work_guard(io)), thread_([this] { io.run(); }) {}
  ~IoThread() {
    work_.reset();
    io.stop();
    thread_.join();
  }
  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

std::future<bool> push_from_io(IoThread& io, OutgoingQueue& queue, std::string frame) {
  return asio::co_spawn(io.io, queue.push(std::move(frame)), asio::use_future);
}

TEST(OutgoingQueue, HoldsItsCapacityThenAProducerWaitsForTheWriterToTakeOne) {
  OutgoingQueue queue(2);
  EXPECT_TRUE(queue.try_push("a"));
  IoThread io;
  EXPECT_TRUE(push_from_io(io, queue, "b").get());
  EXPECT_FALSE(queue.try_push("refused while full"));

  auto waiting = push_from_io(io, queue, "c");
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(queue.pop_wait(), "a");
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(queue.pop_wait(), "b");
  EXPECT_EQ(queue.pop_wait(), "c");
}

TEST(OutgoingQueue, ClosingFailsWaitingProducersAndStopsTheWriter) {
  OutgoingQueue queue(1);
  EXPECT_TRUE(queue.try_push("queued"));
  IoThread io;
  auto waiting = push_from_io(io, queue, "never sent");
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  queue.close();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(push_from_io(io, queue, "after close").get());
  EXPECT_FALSE(queue.try_push("after close"));
  EXPECT_EQ(queue.pop_wait(), std::nullopt);
}

TEST(OutgoingQueue, TheWriterTakesFramesInOrderAndWakesFromAnEmptyQueueForTheClose) {
  OutgoingQueue queue(4);
  std::promise<std::vector<std::string>> hundred;
  auto writer = std::async(std::launch::async, [&] {
    std::vector<std::string> taken;
    while (taken.size() < 100) taken.push_back(queue.pop_wait().value_or("closed"));
    hundred.set_value(taken);
    return queue.pop_wait();  // blocks on the empty queue
  });
  IoThread io;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(push_from_io(io, queue, std::to_string(i)).get());
  auto taken = hundred.get_future().get();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(taken[i], std::to_string(i));
  EXPECT_EQ(writer.wait_for(50ms), std::future_status::timeout);
  queue.close();
  ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(writer.get(), std::nullopt);
}

}  // namespace
}  // namespace quorvane
