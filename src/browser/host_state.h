// The state the native host shares between its Chrome reader, its Chrome writer, its accept loop
// and every connection handler. Created once at start-up and held by shared_ptr, so handlers that
// outlive the host's main task (they are abandoned when it ends) never see it destroyed.
//
// Each lock guards one item and is held only for one short step that never waits; no code holds
// two of them at once. The permits, the outgoing queue and the one-shot signals are safe for
// concurrent use by themselves. The Chrome reader (a coroutine, or a blocking thread when standard
// input is not a pipe) uses only PendingRequests::deliver, CapabilityList::replace and
// ToolbarSlot::cancel.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "browser/outgoing_queue.h"
#include "platform/runtime.h"
#include "popups/toolbar_job_runner.h"
#include "wire/connector_settings.h"
#include "wire/error.h"
#include "wire/json_text.h"
#include "wire/uuid.h"

namespace quorvane {

// The host's time limits. Production uses these values; tests shorten them.
struct HostTimings {
  std::chrono::milliseconds request_read{2000};   // from handler start to a complete request
  std::chrono::milliseconds request{10000};       // waiting for the extension's response
  std::chrono::milliseconds background{40000};    // the same for background inspection
  std::chrono::milliseconds toolbar_job{40000};   // waiting for the popup driver
  std::chrono::milliseconds answer_write{10000};  // writing the answer to an agent
};

inline constexpr std::size_t kOutgoingCapacity = 33;
inline constexpr int kConnectionPermits = 16;

// A wake-up without data, sent at most once; thread-safe.
// (A data-less void(error_code) channel does not compile in Asio 1.22, hence the bool.)
using Signal = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

// A counting semaphore that is taken without waiting. A Permit returns itself when destroyed, and
// then calls the pool's `on_return` (from whichever thread releases it), so a taker can wait.
class PermitPool {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(PermitPool* pool) : pool_(pool) {}
    Permit(Permit&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    ~Permit() { release(); }
    void release();

   private:
    PermitPool* pool_ = nullptr;
  };

  explicit PermitPool(int count, std::function<void()> on_return = {})
      : available_(count), on_return_(std::move(on_return)) {}
  std::optional<Permit> try_take();
  int available() const { return available_.load(); }

 private:
  void give_back();

  std::atomic<int> available_;
  const std::function<void()> on_return_;
};

// The one-shot waiter of one relayed request. `response` is written only by
// PendingRequests::deliver under the table's lock, and read by the handler only after
// PendingRequests::finish has found the entry gone under the same lock.
struct ResponseWaiter {
  explicit ResponseWaiter(const asio::any_io_executor& executor) : arrived(executor, 1) {}
  std::optional<Json> response;
  Signal arrived;
};

class PendingRequests {
 public:
  void insert(const Uuid& id, std::shared_ptr<ResponseWaiter> waiter);
  // Hands `response` to the waiter registered under `id` and removes it; false when none is.
  bool deliver(const Uuid& id, Json response);
  // Ends the wait for `id`: the delivered response, or nullopt when none arrived (the entry is
  // then removed, so none ever will).
  std::optional<Json> finish(const Uuid& id, ResponseWaiter& waiter);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<Uuid, std::shared_ptr<ResponseWaiter>> waiters_;
};

class CapabilityList {
 public:
  void replace(std::vector<std::string> names);
  bool contains(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// The toolbar inspection in progress, found by the extension's "toolbar_cancel".
class ToolbarSlot {
 public:
  void set(const Uuid& id, std::shared_ptr<std::atomic<bool>> cancel);
  // Sets the cancel flag when the slot holds `id`; false otherwise.
  bool cancel(const Uuid& id);
  void clear();

 private:
  std::mutex mutex_;
  std::optional<Uuid> id_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

// How one of the host's activities ended.
struct HostEnd {
  Status status;
};
using HostEndChannel = asio::experimental::concurrent_channel<void(asio::error_code, HostEnd)>;

struct HostState {
  HostState(const asio::any_io_executor& executor, Runtime& runtime,
            Settings settings, std::vector<std::string> tool_names, HostTimings timings,
            ToolbarJobRunner toolbar_runner);

  asio::any_io_executor executor;
  Runtime& runtime;  // its blocking pool runs toolbar jobs (and starts on the first one)
  const Settings settings;
  const std::vector<std::string> tool_names;
  const HostTimings timings;
  const ToolbarJobRunner toolbar_runner;

  OutgoingQueue outgoing;
  PendingRequests pending;
  CapabilityList capabilities;
  ToolbarSlot toolbar_slot;
  PermitPool toolbar_permit{1};
  // The accept loop accepts only while a connection permit is free, so connections beyond the
  // limit wait in the listen backlog; `permit_returned` wakes it when a handler gives one back.
  Signal permit_returned;
  PermitPool connection_permits{kConnectionPermits,
                                [this] { permit_returned.try_send(asio::error_code{}, true); }};
  HostEndChannel ended;  // the Chrome reader and writer report here

};

}  // namespace quorvane
