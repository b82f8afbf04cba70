#pragma once
// Async read-write lock, first come first served: a waiting writer blocks every reader that
// arrives after it (so writers never starve); readers queued together enter together.
//
//   zun::async::RwLock<std::optional<Session>> slot;   // or RwLock<> without a value
//   { auto r = co_await slot.read();  if (*r) use(**r); }        // ReadGuard: const access
//   { auto w = co_await slot.write(); *w = std::nullopt; }       // WriteGuard: exclusive
//
// read()/write() honour Asio cancellation. try_read()/try_write() fail when they would have
// to wait (also when anyone is queued). The RwLock must outlive its guards.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "base/async/detail/lock_core.h"
#include "base/async/mutex.h"

namespace zun::async {

template <class T = void>
class ReadGuard {
 public:
  ReadGuard() = default;

  template <class U = T>
  requires(!std::is_void_v<U>) const U& operator*() const { return *value_; }
  template <class U = T>
  requires(!std::is_void_v<U>) const U* operator->() const { return value_; }

  void unlock() { permit_.release(); }
  explicit operator bool() const { return static_cast<bool>(permit_); }

 private:
  template <class>
  friend class RwLock;
  ReadGuard(detail::LockCore::Permit permit, const detail::StoredValue<T>* value)
      : permit_(std::move(permit)), value_(value) {}

  detail::LockCore::Permit permit_;
  const detail::StoredValue<T>* value_ = nullptr;
};

// Exclusive access: the same guard as the Mutex's.
template <class T = void>
using WriteGuard = MutexGuard<T>;

template <class T = void>
class RwLock {
  using Mode = detail::LockCore::Mode;
  using Permit = detail::LockCore::Permit;

 public:
  template <class... A>
  explicit RwLock(A&&... args) : core_(std::make_shared<detail::LockCore>()), value_(std::forward<A>(args)...) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  boost::asio::awaitable<ReadGuard<T>> read() {
    const auto* value = &value_;
    Permit permit = co_await acquire(Mode::Shared);
    co_return ReadGuard<T>(std::move(permit), value);
  }

  boost::asio::awaitable<WriteGuard<T>> write() {
    auto* value = &value_;
    Permit permit = co_await acquire(Mode::Exclusive);
    co_return WriteGuard<T>(std::move(permit), value);
  }

  std::optional<ReadGuard<T>> try_read() {
    auto permit = core_->try_acquire(Mode::Shared);
    if (!permit) return std::nullopt;
    return ReadGuard<T>(std::move(*permit), &value_);
  }

  std::optional<WriteGuard<T>> try_write() {
    auto permit = core_->try_acquire(Mode::Exclusive);
    if (!permit) return std::nullopt;
    return WriteGuard<T>(std::move(*permit), &value_);
  }

  std::size_t readers() const { return core_->readers(); }
  bool write_locked() const { return core_->writer(); }
  std::size_t waiting() const { return core_->queued(); }

 private:
  auto acquire(Mode mode) {
    return detail::await_op<Permit>([core = core_, mode](auto handler) {
      core->start_acquire(mode, detail::make_waiter<Permit>(std::move(handler)));
    });
  }

  std::shared_ptr<detail::LockCore> core_;
  [[no_unique_address]] detail::StoredValue<T> value_;
};

}  // namespace zun::async
