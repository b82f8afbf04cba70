/*
 * Tests ManualClock, whose time moves only when the test calls advance, and with_timeout, which
 * races an awaitable against a sleep on a given clock. Sleeping tasks register with the clock, and
 * the tests call wait_for_sleepers before advance so that no sleeper registers after time has
 * already moved. with_timeout yields either the operation's result or Elapsed; the tests check
 * that the losing side leaves no sleeper registered and takes no channel value. steady_clock()
 * supplies the real clock for the same calls.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "async_test_util.h"
#include "base/async/channel.h"
#include "base/async/clock.h"
#include "base/async/notify.h"
#include "base/async/runtime.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;
using namespace std::chrono_literals;
using zun::async::testing::eventually;

// Sleepers wake on worker threads, so order is touched only under m, and get returns a copy.
struct Woken {
  std::mutex m;
  std::vector<int> order;
  void add(int v) {
    std::lock_guard lock(m);
    order.push_back(v);
  }
  std::vector<int> get() {
    std::lock_guard lock(m);
    return order;
  }
};

asio::awaitable<void> sleep_and_note(Clock& clock, Clock::duration d, Woken& w, int id) {
  co_await clock.sleep_for(d);
  w.add(id);
}

TEST(ManualClock, AdvanceFiresDueTimersEarliestFirst) {
  Runtime rt({.worker_threads = 1});
  rt.start();
  ManualClock clock;
  const auto start = clock.now();
  Woken woken;
  std::vector<TaskHandle<void>> tasks;
  tasks.push_back(rt.spawn(sleep_and_note(clock, 15s, woken, 15)));
  tasks.push_back(rt.spawn(sleep_and_note(clock, 5s, woken, 5)));
  tasks.push_back(rt.spawn(sleep_and_note(clock, 10s, woken, 10)));
  tasks.push_back(rt.spawn(sleep_and_note(clock, 5s, woken, 6)));  // same deadline: after the first 5 s one
  // All four sleepers must be registered before any advance, or a late one would measure from a
  // later now().
  ASSERT_TRUE(clock.wait_for_sleepers(4));
  // The earliest deadline is the 5 s one.
  EXPECT_EQ(clock.next_deadline(), start + 5s);

  // 4 s reaches no deadline; the 5 ms pause gives any early wake-up time to show.
  clock.advance(4s);
  std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(woken.get().empty());
  // Now at start+5s, so both 5 s sleepers (ids 5 and 6) fire and the 10 s and 15 s ones stay.
  clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return woken.get().size() == 2; }));
  EXPECT_EQ(clock.sleepers(), 2u);

  // One large step fires the remaining two sleepers in deadline order.
  clock.advance(1h);
  for (auto& t : tasks) ASSERT_TRUE(t.blocking_join());
  EXPECT_EQ(woken.get(), (std::vector<int>{5, 6, 10, 15}));
  // 4 s + 1 s + 1 h = 1 h 5 s, however many timers fired on the way.
  EXPECT_EQ(clock.now(), start + 1h + 5s);
}

TEST(ManualClock, SleepUntilThePastReturnsAtOnce) {
  Runtime rt({.worker_threads = 1});
  ManualClock clock;
  clock.advance(10s);
  auto r = rt.block_on([](ManualClock& c) -> asio::awaitable<int> {
    // now() - 1s is already past, so this completes without any advance, and sleep_for(0s) does
    // too.
    co_await c.sleep_until(c.now() - 1s);
    co_await c.sleep_for(0s);
    co_return 1;
  }(clock));
  EXPECT_EQ(r.value(), 1);
}

// The outer expected reports the timeout; the inner optional reports a closed channel.
asio::awaitable<std::expected<std::optional<int>, Elapsed>> recv_within(Clock& clock, Receiver<int>& rx,
                                                                        Clock::duration d) {
  co_return co_await with_timeout(clock, d, rx.recv());
}

TEST(WithTimeout, ElapsesOnAManualClockAndLosesNoValue) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  ManualClock clock;
  auto [tx, rx] = unbounded_channel<int>();
  auto waiting = rt.spawn(recv_within(clock, rx, 15s));
  // The timer must be registered before advance, or advancing would miss it.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(15s);
  auto r = waiting.blocking_join();
  ASSERT_TRUE(r);
  // The timer won, so the result is Elapsed.
  EXPECT_EQ(*r, std::unexpected(Elapsed{}));
  EXPECT_EQ(r->error().to_string(), "deadline has elapsed");
  ASSERT_TRUE(tx.send(4));  // the cancelled recv left nothing behind
  EXPECT_EQ(rx.try_recv().value(), 4);
}

TEST(WithTimeout, GivesTheResultWhenItComesFirst) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  ManualClock clock;
  auto [tx, rx] = unbounded_channel<int>();
  auto waiting = rt.spawn(recv_within(clock, rx, 5s));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // The value arrives before any advance, so recv wins.
  ASSERT_TRUE(tx.send(8));
  auto r = waiting.blocking_join();
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  EXPECT_EQ(**r, std::optional<int>(8));
  // The losing sleep was cancelled and unregistered.
  EXPECT_EQ(clock.sleepers(), 0u);
}

asio::awaitable<int> fail_soon() {
  // Yields first, so the exception comes after with_timeout has already started both sides.
  co_await zun::async::testing::yield_now();
  throw std::runtime_error("bad frame");
}

TEST(WithTimeout, LetsTheOperationsExceptionThrough) {
  Runtime rt({.worker_threads = 1});
  auto r = rt.block_on([]() -> asio::awaitable<std::string> {
    try {
      (void)co_await with_timeout(steady_clock(), 1h, fail_soon());
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "no exception";
  }());
  EXPECT_EQ(r.value(), "bad frame");
}

TEST(WithTimeout, ElapsesOnTheRealClock) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = unbounded_channel<int>();
  // Nothing is ever sent, so the 10 ms real timeout wins and *r holds Elapsed.
  auto r = rt.block_on(recv_within(steady_clock(), rx, 10ms));
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST(WithTimeout, AbortOfTheAwaitingTaskCancelsBothSides) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  ManualClock clock;
  auto [tx, rx] = unbounded_channel<int>();
  auto waiting = rt.spawn(recv_within(clock, rx, 15s));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  waiting.abort();
  EXPECT_TRUE(waiting.blocking_join().error().is_aborted());
  // Aborting the task also cancelled the timer, so no sleeper is left.
  EXPECT_EQ(clock.sleepers(), 0u);
}

}  // namespace
