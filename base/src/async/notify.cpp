/*
 * Provides a notification primitive for coroutines that stores at most one permit. notify_one
 * wakes the oldest waiter that can still be claimed, or stores the permit when no waiter can be; a
 * later wait consumes that permit and finishes at once. notify_waiters wakes every current waiter
 * and stores nothing. A cancelled waiter unlinks itself through a weak pointer to the shared core.
 */
#include "base/async/notify.h"

#include <deque>
#include <mutex>
#include <vector>

namespace zun::async {

struct Notify::Core {
  mutable std::mutex mutex;
  bool permit = false;
  std::deque<detail::WaiterPtr<>> waiters;
};

Notify::Notify() : core_(std::make_shared<Core>()) {}

Notify::~Notify() = default;

void Notify::notify_one() {
  detail::WaiterPtr<> chosen;
  {
    std::lock_guard lock(core_->mutex);
    while (!core_->waiters.empty()) {
      auto w = std::move(core_->waiters.front());
      core_->waiters.pop_front();
      // Waiters already claimed by a cancellation are discarded, and the next one is tried.
      if (w->claim()) {
        chosen = std::move(w);
        break;
      }
    }
    // permit is a bool: two notify_one calls with nobody waiting store one permit, not two.
    if (!chosen) core_->permit = true;
  }
  if (chosen) chosen->complete({});
}

void Notify::notify_waiters() {
  std::deque<detail::WaiterPtr<>> all;
  {
    std::lock_guard lock(core_->mutex);
    all.swap(core_->waiters);
  }
  for (auto& w : all) w->try_complete({});
}

void Notify::start_wait(const std::shared_ptr<Core>& core, detail::WaiterPtr<> w) {
  {
    std::lock_guard lock(core->mutex);
    if (!core->permit) {
      w->park([weak = std::weak_ptr<Core>(core)](detail::WaiterBase* cancelled) {
        if (auto c = weak.lock()) {
          std::lock_guard l(c->mutex);
          detail::unlink(c->waiters, cancelled);
        }
      });
      core->waiters.push_back(std::move(w));
      return;
    }
    // The stored permit is used up, so the next waiter will park.
    core->permit = false;
  }
  w->try_complete({});
}

std::size_t Notify::waiting() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiters.size();
}

bool Notify::has_permit() const {
  std::lock_guard lock(core_->mutex);
  return core_->permit;
}

}  // namespace zun::async
