#include "browser/host_state.h"

#include <algorithm>

namespace quorvane {

PermitPool::Permit& PermitPool::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::exchange(other.pool_, nullptr);
  }
  return *this;
}

void PermitPool::Permit::release() {
  if (pool_ != nullptr) std::exchange(pool_, nullptr)->give_back();
}

void PermitPool::give_back() {
  available_.fetch_add(1);
  if (on_return_) on_return_();
}

std::optional<PermitPool::Permit> PermitPool::try_take() {
  int count = available_.load();
  while (count > 0) {
    if (available_.compare_exchange_weak(count, count - 1)) return Permit(this);
  }
  return std::nullopt;
}

void PendingRequests::insert(const Uuid& id, std::shared_ptr<ResponseWaiter> waiter) {
  std::lock_guard lock(mutex_);
  waiters_[id] = std::move(waiter);
}

bool PendingRequests::deliver(const Uuid& id, Json response) {
  std::shared_ptr<ResponseWaiter> waiter;
  {
    std::lock_guard lock(mutex_);
    auto it = waiters_.find(id);
    if (it == waiters_.end()) return false;
    waiter = std::move(it->second);
    waiters_.erase(it);
    waiter->response = std::move(response);
  }
  waiter->arrived.try_send(asio::error_code{}, true);
  return true;
}

std::optional<Json> PendingRequests::finish(const Uuid& id, ResponseWaiter& waiter) {
  std::lock_guard lock(mutex_);
  if (waiters_.erase(id) != 0) return std::nullopt;
  return std::move(waiter.response);
}

std::size_t PendingRequests::size() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void CapabilityList::replace(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  names_ = std::move(names);
}

bool CapabilityList::contains(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void ToolbarSlot::set(const Uuid& id, std::shared_ptr<std::atomic<bool>> cancel) {
  std::lock_guard lock(mutex_);
  id_ = id;
  cancel_ = std::move(cancel);
}

bool ToolbarSlot::cancel(const Uuid& id) {
  std::lock_guard lock(mutex_);
  if (!id_ || *id_ != id) return false;
  cancel_->store(true);
  return true;
}

void ToolbarSlot::clear() {
  std::lock_guard lock(mutex_);
  id_.reset();
  cancel_.reset();
}

HostState::HostState(const asio::any_io_executor& executor_in, Runtime& runtime_in,
                     Settings settings_in, std::vector<std::string> tool_names_in,
                     HostTimings timings_in, ToolbarJobRunner toolbar_runner_in)
    : executor(executor_in),
      runtime(runtime_in),
      settings(std::move(settings_in)),
      tool_names(std::move(tool_names_in)),
      timings(timings_in),
      toolbar_runner(std::move(toolbar_runner_in)),
      outgoing(kOutgoingCapacity),
      permit_returned(executor_in, 1),
      ended(executor_in, 2) {}

}  // namespace quorvane
