#pragma once
// Injectable time. Code that waits takes a Clock& (the real one in the program, a
// ManualClock in tests, where a 15 s timer fires as soon as the test advances the clock).
//
//   zun::async::Clock& clock = zun::async::steady_clock();
//   co_await clock.sleep_for(std::chrono::seconds(5));
//   auto r = co_await zun::async::with_timeout(clock, 1s, rx.recv());   // expected<T, Elapsed>
//
//   zun::async::ManualClock manual;          // in tests
//   auto task = rt.spawn(code_under_test(manual));
//   manual.wait_for_sleepers(1);             // the task is sleeping now
//   manual.advance(15s);                     // due timers fire, earliest deadline first
//
// Sleeps honour Asio cancellation. with_timeout races the operation against the clock and
// cancels the loser (the operation must honour cancellation, as every Asio and base/async
// operation does); it returns only after both have finished. An exception of the
// operation passes through.

#include <chrono>
#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async/errors.h"

namespace zun::async {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  virtual time_point now() const = 0;
  // Returns at the deadline (at once, through a post, when it is not in the future).
  virtual boost::asio::awaitable<void> sleep_until(time_point deadline) = 0;

  boost::asio::awaitable<void> sleep_for(duration d) { return sleep_until(now() + d); }
};

// std::chrono::steady_clock with Asio timers on the awaiting task's executor.
class SteadyClock final : public Clock {
 public:
  time_point now() const override;
  boost::asio::awaitable<void> sleep_until(time_point deadline) override;
};

// The process-wide real clock.
SteadyClock& steady_clock();

// Time moves only by advance()/advance_to(). Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(time_point start = time_point{});
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  time_point now() const override;
  boost::asio::awaitable<void> sleep_until(time_point deadline) override;

  // Moves time forward and fires every due sleep, earliest deadline first (ties in the
  // order they began). Moving backwards is ignored.
  void advance(duration d);
  void advance_to(time_point t);

  // Tasks sleeping right now.
  std::size_t sleepers() const;
  // Blocks the calling (test) thread until at least n tasks sleep, or real_timeout passes.
  bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds real_timeout = std::chrono::seconds(10)) const;
  // The earliest pending deadline, if any.
  std::optional<time_point> next_deadline() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

namespace detail {

// Throws operation_aborted when the awaiting task was cancelled (abort()).
boost::asio::awaitable<void> throw_if_cancelled();

template <class T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> op) {
  co_return std::optional<T>(co_await std::move(op));
}

}  // namespace detail

// An operation that completed is never lost: when the deadline and the result arrive
// together, the result wins.
template <class T>
boost::asio::awaitable<std::expected<T, Elapsed>> with_deadline(Clock& clock, Clock::time_point deadline,
                                                                boost::asio::awaitable<T> op) {
  namespace asio = boost::asio;
  auto ex = co_await asio::this_coro::executor;
  auto timer = asio::co_spawn(ex, clock.sleep_until(deadline), asio::deferred);
  if constexpr (std::is_void_v<T>) {
    auto [order, op_error, timer_error] = co_await asio::experimental::make_parallel_group(
                                              asio::co_spawn(ex, std::move(op), asio::deferred), std::move(timer))
                                              .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_error;
    if (!op_error) co_return std::expected<void, Elapsed>{};
    co_await detail::throw_if_cancelled();
    if (order[0] == 0) std::rethrow_exception(op_error);
    co_return std::unexpected(Elapsed{});
  } else {
    auto [order, op_error, value, timer_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, detail::as_optional(std::move(op)), asio::deferred), std::move(timer))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timer_error;
    if (!op_error && value) co_return std::move(*value);
    co_await detail::throw_if_cancelled();
    if (order[0] == 0 && op_error) std::rethrow_exception(op_error);
    co_return std::unexpected(Elapsed{});
  }
}

template <class T>
boost::asio::awaitable<std::expected<T, Elapsed>> with_timeout(Clock& clock, Clock::duration timeout,
                                                               boost::asio::awaitable<T> op) {
  return with_deadline(clock, clock.now() + timeout, std::move(op));
}

// With the real clock.
template <class T>
boost::asio::awaitable<std::expected<T, Elapsed>> with_timeout(Clock::duration timeout, boost::asio::awaitable<T> op) {
  return with_timeout(steady_clock(), timeout, std::move(op));
}

}  // namespace zun::async
