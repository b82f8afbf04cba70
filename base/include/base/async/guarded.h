#pragma once
// A value behind a plain (blocking) std::mutex, reachable only inside with_lock.
//
//   zun::async::Guarded<Outbox> outbox;
//   auto due = outbox.with_lock([&](Outbox& o) { return o.take_due(now); });   // runs synchronously
//
// The body runs synchronously under the lock and its result is returned. A body that returns
// an awaitable (a coroutine lambda, an Asio operation started as awaitable, ...) does not
// compile, so this lock can never be held across co_await. Keep bodies short; never take a
// second Guarded inside a body unless every caller takes them in the same order.

#include <concepts>
#include <mutex>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace zun::async {

namespace detail {

template <class T>
struct IsAsioAwaitable : std::false_type {};
template <class T, class E>
struct IsAsioAwaitable<boost::asio::awaitable<T, E>> : std::true_type {};

}  // namespace detail

// Anything a coroutine could co_await: an Asio awaitable or a type with awaiter members.
template <class R>
concept AwaitableResult = detail::IsAsioAwaitable<std::remove_cvref_t<R>>::value ||
    requires(std::remove_cvref_t<R>& r) {
  r.await_ready();
} || requires(std::remove_cvref_t<R>& r) {
  r.operator co_await();
} || requires(std::remove_cvref_t<R>& r) {
  operator co_await(r);
};

// A body fit for Guarded<T>::with_lock: callable with T& and returning no awaitable.
template <class F, class Arg>
concept SyncLockBody = std::invocable<F, Arg> && !AwaitableResult<std::invoke_result_t<F, Arg>>;

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  template <class... A>
  explicit Guarded(std::in_place_t, A&&... args) : value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  requires SyncLockBody<F, T&>
  decltype(auto) with_lock(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  template <class F>
  requires SyncLockBody<F, const T&>
  decltype(auto) with_lock(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  // A copy of the value, taken under the lock.
  T get() const requires std::copy_constructible<T> {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace zun::async
