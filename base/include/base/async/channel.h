#pragma once
// Unbounded multi-producer, single-consumer channel.
//
//   auto [tx, rx] = zun::async::unbounded_channel<Command>();
//   tx.send(Command::Stop);                          // never blocks; any thread; fails only when rx is gone/closed
//   while (std::optional<Command> c = co_await rx.recv()) { ... }   // nullopt: closed and drained
//
// Sender is copyable; the channel closes when the last Sender (not WeakSender) is gone or the
// Receiver calls close(); values already queued are still received. A send never runs the
// receiver inline: a parked recv() is resumed by a post to its own executor. recv() honours
// Asio cancellation (TaskHandle::abort, with_timeout): it then throws operation_aborted and
// no value is lost. Only one coroutine may wait in recv() at a time: a second recv() while
// one waits is refused and gives nullopt at once (the first keeps waiting).
//
// Never wait on a channel with Asio's `a || b`: when the other side wins, a value that
// recv() had already taken is discarded with it. Use first_of (first_of.h) or
// with_deadline/with_timeout (clock.h), which hand back every completed result.

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "base/async/detail/waiter.h"
#include "base/async/errors.h"

namespace zun::async {

template <class T>
class Sender;
template <class T>
class WeakSender;
template <class T>
class Receiver;

namespace detail {

template <class T>
class ChannelState {
 public:
  // Gives the value back when the receiving side is gone or closed.
  std::optional<T> send(T&& value) {
    WaiterPtr<std::optional<T>> w;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return std::optional<T>(std::move(value));
      // A waiter is parked only while the queue is empty; a cancelled one is dropped here.
      w = waiter_.take_claimed();
      if (!w) queue_.push_back(std::move(value));
    }
    if (w) w->complete({}, std::optional<T>(std::move(value)));
    return std::nullopt;
  }

  template <class Handler>
  void start_recv(const std::shared_ptr<ChannelState>& self, Handler&& handler) {
    auto w = make_waiter<std::optional<T>>(std::forward<Handler>(handler));
    std::optional<T> ready;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        ready.emplace(std::move(queue_.front()));
        queue_.pop_front();
      } else if (!finished_locked()) {
        // A second recv() while one waits is refused at once with nullopt.
        if (waiter_.park(self, &ChannelState::mutex_, &ChannelState::waiter_, w)) return;
      }
    }
    w->try_complete({}, std::move(ready));
  }

  std::expected<T, TryRecvError> try_recv() {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
      T value = std::move(queue_.front());
      queue_.pop_front();
      return value;
    }
    if (finished_locked()) return std::unexpected(TryRecvError{TryRecvError::Kind::Closed});
    return std::unexpected(TryRecvError{TryRecvError::Kind::Empty});
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  bool try_add_sender() {
    std::lock_guard lock(mutex_);
    if (senders_ == 0) return false;
    ++senders_;
    return true;
  }

  void drop_sender() {
    WaiterPtr<std::optional<T>> w;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ == 0) w = waiter_.take();
    }
    if (w) w->try_complete({}, std::nullopt);
  }

  // The receiver closes: no more sends; what is queued stays receivable.
  void close() {
    WaiterPtr<std::optional<T>> w;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      if (queue_.empty()) w = waiter_.take();
    }
    if (w) w->try_complete({}, std::nullopt);
  }

  // The receiver is gone: no more sends, and what is queued is dropped.
  void drop_receiver() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
    }
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  bool is_finished() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && finished_locked();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  bool finished_locked() const { return senders_ == 0 || closed_; }

  mutable std::mutex mutex_;
  std::deque<T> queue_;
  std::size_t senders_ = 1;
  bool closed_ = false;
  SingleWaiter<std::optional<T>> waiter_;
};

}  // namespace detail

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel();

template <class T>
class Sender {
 public:
  Sender() = default;  // not connected: every send fails
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { reset(); }

  // Queues the value; never blocks, never resumes the receiver on this thread.
  std::expected<void, SendError<T>> send(T value) const {
    if (!state_) return std::unexpected(SendError<T>{std::move(value)});
    if (auto back = state_->send(std::move(value))) return std::unexpected(SendError<T>{std::move(*back)});
    return {};
  }

  // The receiver is gone or closed: sends fail.
  bool is_closed() const { return !state_ || state_->is_closed(); }
  WeakSender<T> downgrade() const { return WeakSender<T>(state_); }
  bool same_channel(const Sender& other) const { return state_ && state_ == other.state_; }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class WeakSender<T>;
  friend std::pair<Sender<T>, Receiver<T>> unbounded_channel<T>();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> adopted) : state_(std::move(adopted)) {}

  void reset() {
    if (auto st = std::exchange(state_, nullptr)) st->drop_sender();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// Does not keep the channel open; upgrade() works while some Sender still exists.
template <class T>
class WeakSender {
 public:
  WeakSender() = default;

  std::optional<Sender<T>> upgrade() const {
    auto st = state_.lock();
    if (!st || !st->try_add_sender()) return std::nullopt;
    return Sender<T>(std::move(st));
  }

 private:
  friend class Sender<T>;
  explicit WeakSender(const std::shared_ptr<detail::ChannelState<T>>& st) : state_(st) {}

  std::weak_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;  // not connected: recv() gives nullopt at once
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { reset(); }

  // The next value, or nullopt once the channel is closed and drained.
  boost::asio::awaitable<std::optional<T>> recv() {
    auto st = state_;
    if (!st) co_return std::nullopt;
    auto cancel = co_await boost::asio::this_coro::cancellation_state;
    if (cancel.cancelled() != boost::asio::cancellation_type::none) {
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    if (auto ready = st->try_recv()) co_return std::optional<T>(std::move(*ready));
    // Named, not a temporary: g++ 12 destroys a capturing lambda written inside a co_await twice.
    auto start = [st](auto handler) { st->start_recv(st, std::move(handler)); };
    co_return co_await detail::await_op<std::optional<T>>(std::move(start));
  }

  std::expected<T, TryRecvError> try_recv() {
    if (!state_) return std::unexpected(TryRecvError{TryRecvError::Kind::Closed});
    return state_->try_recv();
  }

  // Refuses further sends; values already queued can still be received.
  void close() {
    if (state_) state_->close();
  }

  // No value is queued and none can come any more.
  bool is_finished() const { return !state_ || state_->is_finished(); }
  std::size_t size() const { return state_ ? state_->size() : 0; }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend std::pair<Sender<T>, Receiver<T>> unbounded_channel<T>();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> st) : state_(std::move(st)) {}

  void reset() {
    if (auto st = std::exchange(state_, nullptr)) st->drop_receiver();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  auto st = std::make_shared<detail::ChannelState<T>>();  // starts with one sender
  return {Sender<T>(st), Receiver<T>(st)};
}

}  // namespace zun::async
