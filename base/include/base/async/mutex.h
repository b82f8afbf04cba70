#pragma once
// Fair async mutex: waiters get the lock strictly in arrival order (no barging).
//
//   zun::async::Mutex<Engine> engine;                // or Mutex<> without a value
//   {
//     auto guard = co_await engine.lock();           // MutexGuard<Engine>
//     co_await guard->start();                       // may be held across co_await
//   }                                                // released here (or guard.unlock())
//
// lock() honours Asio cancellation: a cancelled waiter leaves the queue without the lock.
// try_lock() fails while the lock is held or anyone waits. The Mutex must outlive its
// guards. For a lock that must never be held across co_await use Guarded<T> instead.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "base/async/detail/lock_core.h"

namespace zun::async {

namespace detail {
struct NoValue {};
template <class T>
using StoredValue = std::conditional_t<std::is_void_v<T>, NoValue, T>;
}  // namespace detail

template <class T>
class RwLock;

// Exclusive access to a Mutex's (or an RwLock's) value; releases on destruction.
template <class T = void>
class MutexGuard {
 public:
  MutexGuard() = default;

  template <class U = T>
  requires(!std::is_void_v<U>) U& operator*() const { return *value_; }
  template <class U = T>
  requires(!std::is_void_v<U>) U* operator->() const { return value_; }

  void unlock() { permit_.release(); }
  bool owns_lock() const { return static_cast<bool>(permit_); }
  explicit operator bool() const { return owns_lock(); }

 private:
  template <class>
  friend class Mutex;
  template <class>
  friend class RwLock;
  MutexGuard(detail::LockCore::Permit permit, detail::StoredValue<T>* value)
      : permit_(std::move(permit)), value_(value) {}

  detail::LockCore::Permit permit_;
  detail::StoredValue<T>* value_ = nullptr;
};

template <class T = void>
class Mutex {
 public:
  template <class... A>
  explicit Mutex(A&&... args) : core_(std::make_shared<detail::LockCore>()), value_(std::forward<A>(args)...) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  boost::asio::awaitable<MutexGuard<T>> lock() {
    auto core = core_;
    auto* value = &value_;
    auto start = [core](auto handler) {
      core->start_acquire(detail::LockCore::Mode::Exclusive,
                          detail::make_waiter<detail::LockCore::Permit>(std::move(handler)));
    };
    detail::LockCore::Permit permit = co_await detail::await_op<detail::LockCore::Permit>(std::move(start));
    co_return MutexGuard<T>(std::move(permit), value);
  }

  std::optional<MutexGuard<T>> try_lock() {
    auto permit = core_->try_acquire(detail::LockCore::Mode::Exclusive);
    if (!permit) return std::nullopt;
    return MutexGuard<T>(std::move(*permit), &value_);
  }

  bool is_locked() const { return core_->writer(); }
  std::size_t waiting() const { return core_->queued(); }

 private:
  std::shared_ptr<detail::LockCore> core_;
  [[no_unique_address]] detail::StoredValue<T> value_;
};

}  // namespace zun::async
