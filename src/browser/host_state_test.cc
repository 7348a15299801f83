#include "browser/host_state.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

namespace quorvane {
namespace {

Uuid id_from(std::uint8_t seed) {
  Uuid::Bytes bytes{};
  bytes.fill(seed);
  return Uuid::version4_from(bytes);
}

TEST(PendingRequests, DeliversAtMostOnceAndNeverAfterTheWaitEnded) {
  asio::io_context io;
  PendingRequests pending;
  EXPECT_FALSE(pending.deliver(id_from(1), Json("nobody waits")));

  auto answered = std::make_shared<ResponseWaiter>(io.get_executor());
  pending.insert(id_from(2), answered);
  EXPECT_TRUE(pending.deliver(id_from(2), Json("first")));
  EXPECT_FALSE(pending.deliver(id_from(2), Json("second")));
  EXPECT_EQ(pending.finish(id_from(2), *answered), Json("first"));

  auto given_up = std::make_shared<ResponseWaiter>(io.get_executor());
  pending.insert(id_from(3), given_up);
  EXPECT_EQ(pending.finish(id_from(3), *given_up), std::nullopt);
  EXPECT_FALSE(pending.deliver(id_from(3), Json("late")));
  EXPECT_EQ(pending.size(), 0u);
}

TEST(PermitPool, TakesUpToItsCountAndGetsPermitsBack) {
  PermitPool pool(kConnectionPermits);
  std::vector<PermitPool::Permit> held;
  for (int i = 0; i < kConnectionPermits; ++i) {
    auto permit = pool.try_take();
    ASSERT_TRUE(permit);
    held.push_back(std::move(*permit));
  }
  EXPECT_FALSE(pool.try_take());
  held.pop_back();
  EXPECT_EQ(pool.available(), 1);
  auto again = pool.try_take();
  EXPECT_TRUE(again);
  again->release();
  again->release();  // releasing twice returns one permit only
  EXPECT_EQ(pool.available(), 1);
}

TEST(ToolbarSlot, CancelsOnlyTheInspectionItHolds) {
  ToolbarSlot slot;
  EXPECT_FALSE(slot.cancel(id_from(1)));
  auto flag = std::make_shared<std::atomic<bool>>(false);
  slot.set(id_from(1), flag);
  EXPECT_FALSE(slot.cancel(id_from(2)));
  EXPECT_FALSE(flag->load());
  EXPECT_TRUE(slot.cancel(id_from(1)));
  EXPECT_TRUE(flag->load());
  slot.clear();
  EXPECT_FALSE(slot.cancel(id_from(1)));
}

TEST(CapabilityList, ReplacesTheWholeList) {
  CapabilityList list;
  EXPECT_FALSE(list.contains("screenshot"));
  list.replace({"screenshot", "list_tabs"});
  EXPECT_TRUE(list.contains("screenshot"));
  list.replace({"list_tabs"});
  EXPECT_FALSE(list.contains("screenshot"));
  EXPECT_TRUE(list.contains("list_tabs"));
}

}  // namespace
}  // namespace quorvane
