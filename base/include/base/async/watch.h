#pragma once
// Watch: one sender publishes the latest value; any number of receivers see it change.
//
//   auto [tx, rx] = zun::async::watch(false);        // closed flag, initially false
//   tx.send(true);                                   // stores and wakes every changed()
//   if (!co_await rx.changed()) { /* sender gone */ }
//   bool now = *rx.borrow();                         // reads the latest value
//
// Each receiver remembers the version it saw last: changed() returns at once when a newer
// value was sent since, else waits for one; it fails with Closed when the sender is gone and
// nothing new is unseen. The initial value counts as seen. borrow() holds a shared lock
// until the WatchRef is dropped: copy out what you need, never keep it across co_await.
// WatchReceiver is copyable (the copy starts from the same seen version).

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/async/detail/waiter.h"
#include "base/async/errors.h"

namespace zun::async {

template <class T>
class WatchSender;
template <class T>
class WatchReceiver;

namespace detail {

template <class T>
class WatchState {
 public:
  explicit WatchState(T initial) : value_(std::move(initial)) {}

  template <class F>
  void modify(F&& f) {
    std::vector<WaiterPtr<>> wake;
    {
      std::unique_lock lock(mutex_);
      std::forward<F>(f)(value_);
      ++version_;
      wake.swap(waiters_);
    }
    for (auto& w : wake) w->try_complete({});
  }

  void close() {
    std::vector<WaiterPtr<>> wake;
    {
      std::unique_lock lock(mutex_);
      sender_alive_ = false;
      wake.swap(waiters_);
    }
    for (auto& w : wake) w->try_complete({});
  }

  enum class Seen { Changed, Unchanged, Closed };

  // Marks the current version seen when it is newer than `seen`.
  Seen check(std::uint64_t& seen) const {
    std::shared_lock lock(mutex_);
    if (version_ != seen) {
      seen = version_;
      return Seen::Changed;
    }
    return sender_alive_ ? Seen::Unchanged : Seen::Closed;
  }

  template <class Handler>
  void start_wait(const std::shared_ptr<WatchState>& self, std::uint64_t seen, Handler&& handler) {
    auto w = make_waiter<>(std::forward<Handler>(handler));
    {
      std::unique_lock lock(mutex_);
      if (version_ == seen && sender_alive_) {
        w->park([weak = std::weak_ptr<WatchState>(self)](WaiterBase* cancelled) {
          if (auto st = weak.lock()) {
            std::unique_lock l(st->mutex_);
            unlink(st->waiters_, cancelled);
          }
        });
        waiters_.push_back(w);
        return;
      }
    }
    w->try_complete({});
  }

  std::uint64_t version() const {
    std::shared_lock lock(mutex_);
    return version_;
  }
  bool sender_alive() const {
    std::shared_lock lock(mutex_);
    return sender_alive_;
  }

  std::shared_mutex& mutex() const { return mutex_; }
  const T& value_locked() const { return value_; }
  std::uint64_t version_locked() const { return version_; }

  std::atomic<std::size_t> receivers{0};

 private:
  mutable std::shared_mutex mutex_;
  T value_;
  std::uint64_t version_ = 0;
  bool sender_alive_ = true;
  std::vector<WaiterPtr<>> waiters_;
};

}  // namespace detail

// A read view of the current value; holds a shared lock while it lives.
template <class T>
class WatchRef {
 public:
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }
  const T& get() const { return *value_; }

 private:
  friend class WatchSender<T>;
  friend class WatchReceiver<T>;
  explicit WatchRef(const detail::WatchState<T>& st) : lock_(st.mutex()), value_(&st.value_locked()) {}

  std::shared_lock<std::shared_mutex> lock_;
  const T* value_;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial);

template <class T>
class WatchReceiver {
 public:
  WatchReceiver(const WatchReceiver& other) : WatchReceiver(other.state_, *other.seen_) {}
  WatchReceiver(WatchReceiver&& other) noexcept : WatchReceiver(other.state_, *other.seen_) {}
  WatchReceiver& operator=(const WatchReceiver& other) {
    if (this != &other) {
      --state_->receivers;
      state_ = other.state_;
      seen_ = std::make_shared<std::uint64_t>(*other.seen_);
      ++state_->receivers;
    }
    return *this;
  }
  WatchReceiver& operator=(WatchReceiver&& other) noexcept { return *this = static_cast<const WatchReceiver&>(other); }
  ~WatchReceiver() { --state_->receivers; }

  // Returns once a value newer than the last one seen is there (and marks it seen);
  // Closed when the sender is gone and nothing new is unseen. The frame keeps its own
  // references, never `this`: the receiver may be dropped while this waits.
  boost::asio::awaitable<std::expected<void, Closed>> changed() {
    auto st = state_;
    auto seen = seen_;
    for (;;) {
      const auto result = st->check(*seen);
      if (result == detail::WatchState<T>::Seen::Changed) co_return std::expected<void, Closed>{};
      if (result == detail::WatchState<T>::Seen::Closed) co_return std::unexpected(Closed{});
      const std::uint64_t version = *seen;
      auto start = [st, version](auto handler) { st->start_wait(st, version, std::move(handler)); };
      co_await detail::await_op<>(std::move(start));
    }
  }

  // Whether a value newer than the last seen one is there; Closed once the sender is gone.
  std::expected<bool, Closed> has_changed() const {
    if (!state_->sender_alive()) return std::unexpected(Closed{});
    return state_->version() != *seen_;
  }

  WatchRef<T> borrow() const { return WatchRef<T>(*state_); }

  // Like borrow(), and marks the value seen.
  WatchRef<T> borrow_and_update() {
    WatchRef<T> ref(*state_);
    *seen_ = state_->version_locked();
    return ref;
  }

 private:
  friend class WatchSender<T>;
  friend std::pair<WatchSender<T>, WatchReceiver<T>> watch<T>(T);
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> st, std::uint64_t seen)
      : state_(std::move(st)), seen_(std::make_shared<std::uint64_t>(seen)) {
    ++state_->receivers;
  }

  std::shared_ptr<detail::WatchState<T>> state_;
  // Shared with a pending changed(), which may outlive this receiver.
  std::shared_ptr<std::uint64_t> seen_;
};

template <class T>
class WatchSender {
 public:
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  WatchSender(WatchSender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  ~WatchSender() { reset(); }

  // Stores the value (also with no receiver) and wakes every waiting changed().
  void send(T value) {
    state_->modify([&](T& v) { v = std::move(value); });
  }

  // Changes the value in place under the lock, then wakes the receivers.
  template <class F>
  void send_modify(F&& f) {
    state_->modify(std::forward<F>(f));
  }

  WatchRef<T> borrow() const { return WatchRef<T>(*state_); }

  // A new receiver that has seen the current value.
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_, state_->version()); }

  std::size_t receiver_count() const { return state_->receivers.load(); }

 private:
  friend std::pair<WatchSender<T>, WatchReceiver<T>> watch<T>(T);
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> st) : state_(std::move(st)) {}

  void reset() {
    if (auto st = std::exchange(state_, nullptr)) st->close();
  }

  std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
  auto st = std::make_shared<detail::WatchState<T>>(std::move(initial));
  return {WatchSender<T>(st), WatchReceiver<T>(st, 0)};
}

}  // namespace zun::async
