/*
 * Provides two clocks behind one interface. SteadyClock sleeps on a real asio timer. ManualClock
 * keeps its own time, which only advance and advance_to move. ManualClock's shared State holds
 * that time and a multimap of parked waiters keyed by deadline: sleep_until parks a waiter there
 * unless its deadline has already passed, and advancing completes every waiter whose deadline is
 * due. A condition variable is signalled on each change to the sleeper set, so that
 * wait_for_sleepers can block until enough coroutines are asleep.
 */
#include "base/async/clock.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include "base/async/detail/waiter.h"

namespace zun::async {

namespace asio = boost::asio;

namespace detail {

// Throws operation_aborted when the calling coroutine's cancellation state shows any cancellation,
// so a coroutine can check for cancellation without waiting on anything.
asio::awaitable<void> throw_if_cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

}  // namespace detail

Clock::time_point SteadyClock::now() const { return std::chrono::steady_clock::now(); }

asio::awaitable<void> SteadyClock::sleep_until(time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

SteadyClock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

struct ManualClock::State {
  mutable std::mutex mutex;
  mutable std::condition_variable sleepers_changed;
  time_point now;
  // Ordered by deadline, then by arrival (multimap keeps insertion order among equal keys).
  std::multimap<time_point, detail::WaiterPtr<>> sleeping;

  // The multimap is keyed by deadline, not by waiter, so the cancelled waiter is found by a linear
  // scan on pointer identity. Listeners are notified even when the waiter was not found.
  void forget(const detail::WaiterBase* w) {
    std::lock_guard lock(mutex);
    for (auto it = sleeping.begin(); it != sleeping.end(); ++it) {
      if (it->second.get() == w) {
        sleeping.erase(it);
        break;
      }
    }
    sleepers_changed.notify_all();
  }

  template <class Handler>
  void start_sleep(const std::shared_ptr<State>& self, time_point deadline, Handler&& handler) {
    auto w = detail::make_waiter<>(std::forward<Handler>(handler));
    {
      std::lock_guard lock(mutex);
      // A deadline at or before now is never parked; it completes at once, after the lock is
      // released.
      if (deadline > now) {
        w->park([weak = std::weak_ptr<State>(self)](detail::WaiterBase* cancelled) {
          // The cancel hook holds only a weak pointer, so it does not keep the State alive; once
          // the clock is gone there is nothing left to unlink.
          if (auto st = weak.lock()) st->forget(cancelled);
        });
        sleeping.emplace(deadline, std::move(w));
        sleepers_changed.notify_all();
        return;
      }
    }
    w->try_complete({});
  }
};

ManualClock::ManualClock(time_point start) : state_(std::make_shared<State>()) { state_->now = start; }

ManualClock::~ManualClock() = default;

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

asio::awaitable<void> ManualClock::sleep_until(time_point deadline) {
  auto st = state_;
  auto start = [st, deadline](auto handler) { st->start_sleep(st, deadline, std::move(handler)); };
  co_await detail::await_op<>(std::move(start));
}

void ManualClock::advance(duration d) {
  std::unique_lock lock(state_->mutex);
  // Reads now under the lock and then unlocks, because advance_to takes the same mutex itself.
  const time_point target = state_->now + d;
  lock.unlock();
  advance_to(target);
}

void ManualClock::advance_to(time_point t) {
  std::vector<detail::WaiterPtr<>> due;
  {
    std::lock_guard lock(state_->mutex);
    // Time never moves backwards. Because start_sleep parks only deadlines later than now, a
    // target earlier than now wakes nothing.
    if (t > state_->now) state_->now = t;
    // upper_bound includes deadlines equal to now: at now 10 s, with sleepers at 10 s and 12 s,
    // only the 10 s sleeper is due.
    auto end = state_->sleeping.upper_bound(state_->now);
    for (auto it = state_->sleeping.begin(); it != end; ++it) due.push_back(std::move(it->second));
    state_->sleeping.erase(state_->sleeping.begin(), end);
    state_->sleepers_changed.notify_all();
  }
  // Posted in deadline order.
  for (auto& w : due) w->try_complete({});
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(state_->mutex);
  return state_->sleeping.size();
}

bool ManualClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds real_timeout) const {
  std::unique_lock lock(state_->mutex);
  // Returns false if real time runs out before at least n sleepers are parked. It counts all
  // parked sleepers, not only ones added since the call.
  return state_->sleepers_changed.wait_for(lock, real_timeout, [&] { return state_->sleeping.size() >= n; });
}

std::optional<Clock::time_point> ManualClock::next_deadline() const {
  std::lock_guard lock(state_->mutex);
  if (state_->sleeping.empty()) return std::nullopt;
  return state_->sleeping.begin()->first;
}

}  // namespace zun::async
