/*
 * Implements a reader-writer lock for coroutines: any number of shared holders or one exclusive
 * holder, with waiters served in arrival order. A request succeeds at once only when nobody is
 * queued and its mode is free; otherwise the waiter parks in the queue. Every release and every
 * cancellation runs grant_locked under the mutex, which passes the lock to queued heads, and
 * deliver then completes those heads outside the mutex. A Permit carries the core and its mode and
 * gives the lock back once.
 */
#include "base/async/detail/lock_core.h"

#include <utility>

namespace zun::async::detail {

// The moved-from permit keeps its mode but has a null core, so its release does nothing.
LockCore::Permit::Permit(Permit&& other) noexcept : core_(std::exchange(other.core_, nullptr)), mode_(other.mode_) {}

LockCore::Permit& LockCore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // Any lock this permit already holds is given back before it takes over the other permit's
    // lock.
    release();
    core_ = std::exchange(other.core_, nullptr);
    mode_ = other.mode_;
  }
  return *this;
}

void LockCore::Permit::release() noexcept {
  if (auto core = std::exchange(core_, nullptr)) core->release(mode_);
}

bool LockCore::free_for_locked(Mode mode) const {
  return mode == Mode::Shared ? !writer_ : (!writer_ && readers_ == 0);
}

std::optional<LockCore::Permit> LockCore::try_acquire(Mode mode) {
  std::lock_guard lock(mutex_);
  // A non-empty queue refuses even a compatible request. This keeps new readers from overtaking a
  // writer that is already waiting.
  if (!queue_.empty() || !free_for_locked(mode)) return std::nullopt;
  if (mode == Mode::Shared) {
    ++readers_;
  } else {
    writer_ = true;
  }
  return Permit(shared_from_this(), mode);
}

void LockCore::start_acquire(Mode mode, WaiterPtr<Permit> w) {
  {
    std::lock_guard lock(mutex_);
    // Same rule as try_acquire, but the waiter parks in the queue instead of failing.
    if (!queue_.empty() || !free_for_locked(mode)) {
      w->park([weak = weak_from_this()](WaiterBase* cancelled) {
        if (auto core = weak.lock()) core->forget(cancelled);
      });
      queue_.push_back(Entry{mode, std::move(w)});
      return;
    }
    if (mode == Mode::Shared) {
      ++readers_;
    } else {
      writer_ = true;
    }
  }
  w->try_complete({}, Permit(shared_from_this(), mode));
}

// Hands the lock to the head of the queue for as long as the head can have it.
void LockCore::grant_locked(std::deque<Grant>& out) {
  while (!queue_.empty()) {
    Entry& head = queue_.front();
    // A claimed entry still in the queue belongs to a cancelled waiter whose forget() has not yet
    // taken the mutex. Dropping it here keeps it from blocking the waiters behind it.
    if (head.waiter->claimed()) {  // cancelled, not yet unlinked by forget()
      queue_.pop_front();
      continue;
    }
    if (!free_for_locked(head.mode)) return;
    // claim can still lose to a cancellation that arrives after the check above; the entry is then
    // dropped without a grant. Example: after a writer releases, with a queue of Shared, Shared,
    // Exclusive, both readers are granted and the loop stops at the writer because readers_ is 2.
    if (head.waiter->claim()) {
      if (head.mode == Mode::Shared) {
        ++readers_;
      } else {
        writer_ = true;
      }
      out.push_back(Grant{head.mode, std::move(head.waiter)});
    }
    queue_.pop_front();
  }
}

void LockCore::deliver(std::deque<Grant>& grants) {
  // Each grant is completed outside the mutex and gets its own Permit bound to this core.
  for (auto& g : grants) g.waiter->complete({}, Permit(shared_from_this(), g.mode));
}

void LockCore::release(Mode mode) noexcept {
  std::deque<Grant> grants;
  {
    std::lock_guard lock(mutex_);
    if (mode == Mode::Shared) {
      --readers_;
    } else {
      writer_ = false;
    }
    grant_locked(grants);
  }
  deliver(grants);
}

// A cancelled waiter leaves the queue; when it headed the queue, those behind may now go.
void LockCore::forget(const WaiterBase* w) {
  std::deque<Grant> grants;
  {
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->waiter.get() == w) {
        queue_.erase(it);
        break;
      }
    }
    grant_locked(grants);
  }
  deliver(grants);
}

std::size_t LockCore::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t LockCore::readers() const {
  std::lock_guard lock(mutex_);
  return readers_;
}

bool LockCore::writer() const {
  std::lock_guard lock(mutex_);
  return writer_;
}

}  // namespace zun::async::detail
