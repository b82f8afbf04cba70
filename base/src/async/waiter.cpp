#include "base/async/detail/waiter.h"

#include <vector>

#include <boost/asio/execution_context.hpp>

namespace zun::async::detail {

WaiterBase::~WaiterBase() { delist(); }

void WaiterBase::enlist(asio::execution_context& ctx) {
  auto& registry = asio::use_service<OpRegistry>(ctx);
  registry.add(this, weak_from_this());
}

void WaiterBase::delist() noexcept {
  // A registry is alive while registry_ points to it: its shutdown clears registry_ of every
  // waiter it lists before the registry is destroyed.
  if (OpRegistry* registry = registry_.load(std::memory_order_acquire)) registry->remove(this);
}

OpRegistry::OpRegistry(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

OpRegistry::~OpRegistry() = default;

void OpRegistry::add(WaiterBase* raw, std::weak_ptr<WaiterBase> weak) {
  std::lock_guard lock(mutex_);
  if (shut_) return;
  raw->registry_.store(this, std::memory_order_release);
  raw->pos_ = entries_.insert(entries_.end(), RegistryEntry{raw, std::move(weak)});
  raw->listed_ = true;
}

void OpRegistry::remove(WaiterBase* raw) noexcept {
  std::lock_guard lock(mutex_);
  if (!raw->listed_) return;
  entries_.erase(raw->pos_);
  raw->listed_ = false;
}

std::size_t OpRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void OpRegistry::shutdown() {
  std::vector<std::shared_ptr<WaiterBase>> parked;
  {
    std::lock_guard lock(mutex_);
    shut_ = true;
    for (auto& entry : entries_) {
      // A waiter whose weak pointer expired is being destroyed; its destructor waits in
      // remove() for this mutex, so raw is still valid here.
      entry.raw->listed_ = false;
      entry.raw->registry_.store(nullptr, std::memory_order_release);
      if (auto strong = entry.weak.lock()) parked.push_back(std::move(strong));
    }
    entries_.clear();
  }
  for (auto& w : parked) {
    if (w->claim()) w->discard();
  }
}

}  // namespace zun::async::detail
