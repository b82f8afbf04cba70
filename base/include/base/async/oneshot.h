#pragma once
// Oneshot: one value from one sender to one receiver.
//
//   auto [tx, rx] = zun::async::oneshot<int>();
//   std::move(tx).send(42);                                   // hands the value back if rx is gone
//   std::expected<int, Closed> v = co_await rx.recv();        // Closed: tx dropped without sending
//
// The sender and receiver are move-only. Dropping the sender unsent closes the receiver.
// recv() resumes by a post to the receiver's executor and honours Asio cancellation. A
// second recv() while one waits is refused with Closed at once (the first keeps waiting).

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "base/async/detail/waiter.h"
#include "base/async/errors.h"

namespace zun::async {

template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;

namespace detail {

template <class T>
class OneshotState {
 public:
  std::optional<T> send(T&& value) {
    WaiterPtr<std::optional<T>> w;
    {
      std::lock_guard lock(mutex_);
      sender_done_ = true;
      if (receiver_gone_) return std::optional<T>(std::move(value));
      w = waiter_.take_claimed();
      if (!w) value_.emplace(std::move(value));
    }
    if (w) w->complete({}, std::optional<T>(std::move(value)));
    return std::nullopt;
  }

  void drop_sender() {
    WaiterPtr<std::optional<T>> w;
    {
      std::lock_guard lock(mutex_);
      if (sender_done_) return;
      sender_done_ = true;
      w = waiter_.take();
    }
    if (w) w->try_complete({}, std::nullopt);
  }

  void drop_receiver() {
    std::optional<T> dropped;
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    dropped.swap(value_);
  }

  template <class Handler>
  void start_recv(const std::shared_ptr<OneshotState>& self, Handler&& handler) {
    auto w = make_waiter<std::optional<T>>(std::forward<Handler>(handler));
    std::optional<T> ready;
    {
      std::lock_guard lock(mutex_);
      if (value_) {
        ready.swap(value_);
      } else if (!sender_done_) {
        // A second recv() while one waits is refused at once with Closed.
        if (waiter_.park(self, &OneshotState::mutex_, &OneshotState::waiter_, w)) return;
      }
    }
    w->try_complete({}, std::move(ready));
  }

  std::expected<T, TryRecvError> try_recv() {
    std::lock_guard lock(mutex_);
    if (value_) {
      T v = std::move(*value_);
      value_.reset();
      return v;
    }
    return std::unexpected(TryRecvError{sender_done_ ? TryRecvError::Kind::Closed : TryRecvError::Kind::Empty});
  }

  bool receiver_gone() const {
    std::lock_guard lock(mutex_);
    return receiver_gone_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
  bool sender_done_ = false;
  bool receiver_gone_ = false;
  SingleWaiter<std::optional<T>> waiter_;
};

}  // namespace detail

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot();

template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { reset(); }

  // Delivers the value; gives it back when the receiver is gone (or this sender is empty).
  std::expected<void, T> send(T value) && {
    auto st = std::exchange(state_, nullptr);
    if (!st) return std::unexpected(std::move(value));
    if (auto back = st->send(std::move(value))) return std::unexpected(std::move(*back));
    return {};
  }

  // The receiver is gone: a send would fail.
  bool is_closed() const { return !state_ || state_->receiver_gone(); }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> st) : state_(std::move(st)) {}

  void reset() {
    if (auto st = std::exchange(state_, nullptr)) st->drop_sender();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { reset(); }

  // The value, or Closed when the sender was dropped unsent (or the value was already taken).
  boost::asio::awaitable<std::expected<T, Closed>> recv() {
    auto st = state_;
    if (!st) co_return std::unexpected(Closed{});
    auto start = [st](auto handler) { st->start_recv(st, std::move(handler)); };
    std::optional<T> v = co_await detail::await_op<std::optional<T>>(std::move(start));
    if (!v) co_return std::unexpected(Closed{});
    co_return std::move(*v);
  }

  std::expected<T, TryRecvError> try_recv() {
    if (!state_) return std::unexpected(TryRecvError{TryRecvError::Kind::Closed});
    return state_->try_recv();
  }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> st) : state_(std::move(st)) {}

  void reset() {
    if (auto st = std::exchange(state_, nullptr)) st->drop_receiver();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto st = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(st), OneshotReceiver<T>(st)};
}

}  // namespace zun::async
