// Many agents, some of which vanish mid-request, against an extension that answers at once, late,
// twice or never: every agent that stays gets exactly its own response or the expiry error, and the
// host ends with no pending request and no leaked descriptor.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "browser/host_test_harness.h"
#include "browser/request_checks.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

enum class Reply { kAtOnce, kTwice, kLate, kNever };

Reply reply_for(int n) { return static_cast<Reply>(n % 4); }

// Plays the extension until told to stop: answers each request as its number says, and records
// every "cancel".
class ScriptedExtension {
 public:
  explicit ScriptedExtension(TestHost& host) : host_(host), thread_([this] { run(); }) {}
  ~ScriptedExtension() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::set<std::string> requests, cancels;
  std::map<std::string, std::string> id_of_tag;
  int duplicate_cancels = 0;

 private:
  using Clock = std::chrono::steady_clock;
  // Once told to stop, it keeps reading until the host has been quiet for a while, so a "cancel"
  // that the host queued just before is still seen on its way through the writer.
  void run() {
    for (;;) {
      bool stopping = stop_;
      auto frame = host_.next_frame(stopping ? 250ms : 5ms);
      if (frame) handle(*frame);
      while (!late_.empty() && late_.begin()->first <= Clock::now()) {
        host_.send(late_.begin()->second);
        late_.erase(late_.begin());
      }
      if (stopping && !frame && late_.empty()) break;
    }
  }
  void handle(const Json& frame) {
    if (frame["type"] == "cancel") {
      if (!cancels.insert(frame["id"].get<std::string>()).second) ++duplicate_cancels;
      return;
    }
    if (frame["type"] != "request") return;
    requests.insert(frame["id"].get<std::string>());
    id_of_tag[frame["args"]["tag"].get<std::string>()] = frame["id"].get<std::string>();
    Json response = {{"id", frame["id"]}, {"result", frame["args"]["tag"]}};
    switch (reply_for(frame["args"]["n"].get<int>())) {
      case Reply::kAtOnce:
        host_.send(response);
        break;
      case Reply::kTwice:
        host_.send(response);
        host_.send(Json{{"id", frame["id"]}, {"result", "second answer"}});
        break;
      case Reply::kLate:
        late_.emplace(Clock::now() + 150ms, response);
        break;
      case Reply::kNever:
        break;
    }
  }

  TestHost& host_;
  std::atomic<bool> stop_{false};
  std::multimap<Clock::time_point, Json> late_;
  std::thread thread_;
};

TEST(NativeHostReliability, EveryAgentGetsItsOwnAnswerOrTheExpiry) {
  constexpr int kAgents = 8;
  constexpr int kRequestsPerAgent = 250;
  const std::size_t descriptors_before = open_descriptors();
  {
    HostOptions options;
    options.timings.request = 80ms;
    options.timings.request_read = 2000ms;
    TestHost host(options);
    host.start();
    ASSERT_TRUE(host.next_frame());  // "ready"
    host.negotiate({"list_tabs"});
    ScriptedExtension extension(host);

    std::atomic<int> wrong{0}, own{0}, expired{0}, vanished{0};
    std::mutex outcomes_mutex;
    std::map<std::string, bool> answered_by_extension;  // tag -> got its own result
    std::vector<std::thread> agents;
    for (int a = 0; a < kAgents; ++a) {
      agents.emplace_back([&, a] {
        for (int i = 0; i < kRequestsPerAgent; ++i) {
          int n = a * kRequestsPerAgent + i;
          std::string tag = "agent " + std::to_string(a) + " request " + std::to_string(i);
          TestAgent agent(host.socket_path());
          agent.send(request_line(host.settings, {.args = {{"n", n}, {"tag", tag}}}));
          if (n % 7 == 3) {  // this agent vanishes, sometimes after a moment
            if (n % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(n % 30));
            agent.close();
            ++vanished;
            continue;
          }
          auto answer = agent.read_answer(10000ms);
          bool got_own = answer && answer->contains("result") && (*answer)["result"] == tag;
          bool got_expiry = answer == error_object(kRequestExpired);
          if (got_own) ++own;
          if (got_expiry) ++expired;
          if (!got_own && !got_expiry) ++wrong;
          std::lock_guard lock(outcomes_mutex);
          answered_by_extension[tag] = got_own;
        }
      });
    }
    for (auto& t : agents) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(own + expired + vanished, kAgents * kRequestsPerAgent);
    EXPECT_GT(own, 0);
    EXPECT_GT(expired, 0);
    EXPECT_TRUE(host.wait_handlers_idle(20000ms));
    extension.stop();
    EXPECT_EQ(host.state->pending.size(), 0u);
    EXPECT_EQ(extension.duplicate_cancels, 0);
    EXPECT_EQ(extension.requests.size(), static_cast<std::size_t>(own + expired + vanished));
    for (const auto& id : extension.cancels) EXPECT_EQ(extension.requests.count(id), 1u);
    // "cancel" goes out exactly for the requests the host gave up.
    for (const auto& [tag, got_own] : answered_by_extension) {
      EXPECT_EQ(extension.cancels.count(extension.id_of_tag[tag]), got_own ? 0u : 1u) << tag;
    }
  }
  EXPECT_EQ(open_descriptors(), descriptors_before);
}

}  // namespace
}  // namespace quorvane
