/*
 * Tests first_of, which awaits several operations at once, yields one optional per operation, and
 * cancels the others once one finishes. outbox_wait shows the usual pattern, where the caller
 * branches on whichever optional is set. The tests check that the losers leave no Notify waiter or
 * clock sleeper behind, that a value a losing recv had already taken is handed back rather than
 * dropped, and that an exception passes through when no operation produced a result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "async_test_util.h"
#include "base/async/channel.h"
#include "base/async/clock.h"
#include "base/async/first_of.h"
#include "base/async/notify.h"
#include "base/async/runtime.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;
using namespace std::chrono_literals;

// The outbox-style wait: the first of a wake-up, a timer and a stop signal.
asio::awaitable<int> outbox_wait(Notify& wakeup, Clock& clock, Receiver<int>& stop) {
  auto [woken, slept, stopped] = co_await first_of(wakeup.notified(), clock.sleep_for(5s), stop.recv());
  if (woken) co_return 0;
  if (slept) co_return 1;
  // stopped is set when recv finished, even though a closed channel leaves its inner optional
  // empty.
  co_return stopped ? 2 : -1;
}

TEST(FirstOf, ReturnsTheFirstAndCancelsTheOthers) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  ManualClock clock;
  Notify wakeup;
  auto [stop_tx, stop_rx] = unbounded_channel<int>();

  auto a = rt.spawn(outbox_wait(wakeup, clock, stop_rx));
  // Once the sleep is registered, the wait is under way and the notify meets a waiter.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  wakeup.notify_one();
  EXPECT_EQ(a.blocking_join().value(), 0);

  auto b = rt.spawn(outbox_wait(wakeup, clock, stop_rx));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // Advancing by 5 s fires the sleep.
  clock.advance(5s);
  EXPECT_EQ(b.blocking_join().value(), 1);

  auto c = rt.spawn(outbox_wait(wakeup, clock, stop_rx));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // Dropping the only Sender closes the channel, so recv finishes with nullopt.
  stop_tx = Sender<int>();
  EXPECT_EQ(c.blocking_join().value(), 2);
  // stop_rx served all three rounds, which works only because each cancelled recv released it; no
  // waiter, sleeper or permit is left either.
  EXPECT_EQ(wakeup.waiting(), 0u);
  EXPECT_EQ(clock.sleepers(), 0u);
  EXPECT_FALSE(wakeup.has_permit());
}

asio::awaitable<std::optional<int>> note_or_value(Notify& wakeup, Receiver<int>& rx) {
  auto [note, value] = co_await first_of(wakeup.notified(), rx.recv());
  (void)note;
  // value is set when recv finished; its inner optional is empty if the channel closed.
  if (value && *value) co_return **value;
  co_return std::nullopt;
}

// A notify and a send land together: Asio's `||` drops the value a losing recv() had
// already taken; first_of hands it back. Every value is either returned or still queued.
TEST(FirstOf, RacingNotifyAndSendNeverLoseAValue) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  Notify wakeup;
  auto [tx, rx] = unbounded_channel<int>();
  constexpr int kRounds = 2000;
  int returned = 0;
  int queued = 0;
  for (int i = 0; i < kRounds; ++i) {
    auto waiting = rt.spawn(note_or_value(wakeup, rx));
    // Waits until the waiter is parked, so the notify and the send race for a task that is already
    // waiting.
    ASSERT_TRUE(zun::async::testing::eventually([&] { return wakeup.waiting() == 1; }));
    // Notifies from another thread while this thread sends.
    std::thread notifier([&] { wakeup.notify_one(); });
    ASSERT_TRUE(tx.send(i));
    notifier.join();
    auto got = waiting.blocking_join();
    ASSERT_TRUE(got);
    if (got->has_value()) {
      EXPECT_EQ(**got, i);
      ++returned;
    }
    // A value that recv did not return must still be queued.
    if (auto left = rx.try_recv()) {
      EXPECT_EQ(*left, i);
      ++queued;
    }
    // A permit the notifier left behind is not part of the next round.
    if (wakeup.has_permit()) rt.block_on(wakeup.notified()).value();
  }
  // Each round sends exactly one value, so returned + queued must equal kRounds; a value that was
  // neither returned nor queued was lost.
  EXPECT_EQ(returned + queued, kRounds);
}

TEST(FirstOf, BothResultsAreKeptWhenBothAreReady) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = unbounded_channel<int>();
  Notify wakeup;
  // Both operations are ready before first_of starts.
  wakeup.notify_one();
  ASSERT_TRUE(tx.send(4));
  // Both complete at once; whichever is first, nothing is dropped.
  auto got = rt.block_on([](Notify& n, Receiver<int>& r) -> asio::awaitable<std::pair<bool, std::optional<int>>> {
    auto [note, value] = co_await first_of(n.notified(), r.recv());
    co_return std::pair(note.has_value(), value ? *value : std::nullopt);
  }(wakeup, rx));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->first || got->second);
  // The value is either returned or still queued.
  const bool value_kept = got->second == 4 || rx.try_recv().value_or(-1) == 4;
  EXPECT_TRUE(value_kept);
}

TEST(FirstOf, AFailureWithNoResultPassesThrough) {
  Runtime rt({.worker_threads = 1});
  ManualClock clock;
  auto got = rt.block_on([](Clock& c) -> asio::awaitable<int> {
    auto fails = []() -> asio::awaitable<int> {
      // Thrown before the first suspension, so the sleep never wins.
      throw std::runtime_error("boom");
      co_return 0;
    };
    auto [a, b] = co_await first_of(fails(), c.sleep_for(1h));
    co_return a ? *a : (b ? 1 : 2);
  }(clock));
  // block_on reports the escaped exception as an error carrying its message.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "boom");
  // The sleep that lost to the exception was cancelled too.
  EXPECT_EQ(clock.sleepers(), 0u);
}

}  // namespace
