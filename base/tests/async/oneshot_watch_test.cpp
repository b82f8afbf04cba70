/*
 * Tests the single-use oneshot channel and the latest-value watch channel. It covers delivery
 * whether the value comes before or after the receiver waits, and closing when either side is
 * dropped. It also covers the seen and unseen bookkeeping of watch receivers. Oneshot results are
 * std::expected values that report Closed, and a failed send hands the value back. Each watch
 * receiver copy tracks its own position, and changed() reports the last unseen value before it
 * reports Closed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "async_test_util.h"
#include "base/async/oneshot.h"
#include "base/async/runtime.h"
#include "base/async/watch.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;
using zun::async::testing::eventually;

// Takes the receiver by value, so the coroutine frame owns it for the whole wait.
asio::awaitable<std::expected<std::string, Closed>> receive(OneshotReceiver<std::string> rx) {
  co_return co_await rx.recv();
}

TEST(Oneshot, DeliversTheValueSentBeforeOrAfterTheReceiverWaits) {
  Runtime rt({.worker_threads = 2});
  {
    auto [tx, rx] = oneshot<std::string>();
    ASSERT_TRUE(std::move(tx).send("early"));
    // The value was stored before anyone waited, so recv() completes at once.
    EXPECT_EQ(rt.block_on(receive(std::move(rx))).value(), (std::expected<std::string, Closed>("early")));
  }
  {
    auto [tx, rx] = oneshot<std::string>();
    auto waiting = rt.spawn(receive(std::move(rx)));
    // The short sleep lets the spawned task park in recv() before the send, so the wake-up path is
    // exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::move(tx).send("late"));
    EXPECT_EQ(waiting.blocking_join().value(), (std::expected<std::string, Closed>("late")));
  }
}

TEST(Oneshot, SenderDroppedWithoutValueClosesTheReceiver) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = oneshot<std::string>();
  auto waiting = rt.spawn(receive(std::move(rx)));
  rt.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  { auto dropped = std::move(tx); }
  auto got = waiting.blocking_join();
  ASSERT_TRUE(got);
  // The task itself succeeded; its result carries Closed.
  EXPECT_EQ(*got, std::unexpected(Closed{}));
}

TEST(Oneshot, SendToDroppedReceiverGivesTheValueBack) {
  auto [tx, rx] = oneshot<std::unique_ptr<int>>();
  EXPECT_FALSE(tx.is_closed());
  { auto dropped = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  // send consumes the sender. When the receiver is gone it returns the unique_ptr in the error, so
  // a move-only value is not lost.
  auto r = std::move(tx).send(std::make_unique<int>(5));
  ASSERT_FALSE(r);
  EXPECT_EQ(*r.error(), 5);
}

TEST(Oneshot, TryRecv) {
  auto [tx, rx] = oneshot<int>();
  // try_recv tells nothing-yet (empty) apart from closed; once the single value is taken, the
  // channel reports closed.
  EXPECT_TRUE(rx.try_recv().error().empty());
  ASSERT_TRUE(std::move(tx).send(3));
  EXPECT_EQ(rx.try_recv().value(), 3);
  EXPECT_TRUE(rx.try_recv().error().closed());
}

// Returns -1 when changed() reports the sender gone, otherwise the value current after the wake.
asio::awaitable<int> wait_change(WatchReceiver<int> rx) {
  auto changed = co_await rx.changed();
  if (!changed) co_return -1;
  co_return *rx.borrow();
}

TEST(Watch, ChangedWakesOnSendAndReceiverSeesTheLatestValue) {
  Runtime rt({.worker_threads = 2});
  auto [tx, rx] = watch(0);
  EXPECT_EQ(*rx.borrow(), 0);
  EXPECT_EQ(rx.has_changed(), (std::expected<bool, Closed>(false)));  // the initial value counts as seen
  // wait_change gets its own copy of rx, so it consumes the change without marking rx as seen, as
  // the last has_changed() check shows.
  auto waiting = rt.spawn(wait_change(rx));
  rt.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(waiting.is_finished());
  tx.send(7);
  EXPECT_EQ(waiting.blocking_join().value(), 7);
  EXPECT_EQ(rx.has_changed(), (std::expected<bool, Closed>(true)));  // this copy has not looked yet
}

TEST(Watch, SeveralSendsCoalesceIntoOneChangeWithTheLastValue) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = watch(std::string("a"));
  // Two updates before anyone looks count as one change, and borrow() gives only the combined
  // string.
  tx.send("b");
  tx.send_modify([](std::string& s) { s += "c"; });
  auto first = rt.block_on([](WatchReceiver<std::string>& r) -> asio::awaitable<std::string> {
    auto ok = co_await r.changed();
    EXPECT_TRUE(ok);
    co_return *r.borrow();
  }(rx));
  EXPECT_EQ(first.value(), "bc");
  // The lambda takes rx by reference, so its changed() call marks the value seen on rx itself.
  EXPECT_EQ(rx.has_changed(), (std::expected<bool, Closed>(false)));
}

TEST(Watch, SenderGoneClosesAfterTheLastUnseenValue) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = watch(false);
  tx.send(true);
  { auto dropped = std::move(tx); }
  auto result = rt.block_on([](WatchReceiver<bool>& r) -> asio::awaitable<std::pair<bool, bool>> {
    const bool first = static_cast<bool>(co_await r.changed());   // the unseen `true`
    const bool second = static_cast<bool>(co_await r.changed());  // closed
    co_return std::pair{first, second};
  }(rx));
  EXPECT_EQ(result.value(), std::pair(true, false));
  // The last value stays readable after closing, while has_changed() now reports Closed instead of
  // a bool.
  EXPECT_EQ(*rx.borrow(), true);
  EXPECT_EQ(rx.has_changed(), std::unexpected(Closed{}));
}

TEST(Watch, SenderGoneWakesAWaitingReceiver) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = watch(1);
  auto waiting = rt.spawn(wait_change(rx));
  rt.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  { auto dropped = std::move(tx); }
  EXPECT_EQ(waiting.blocking_join().value(), -1);
}

TEST(Watch, SubscribeStartsFromTheCurrentValueAndCountsReceivers) {
  auto [tx, rx] = watch(1);
  EXPECT_EQ(tx.receiver_count(), 1u);
  tx.send(2);
  // A receiver subscribed after a send starts at the current value 2 and treats it as seen, while
  // rx still has that send unseen.
  auto late = tx.subscribe();
  EXPECT_EQ(tx.receiver_count(), 2u);
  EXPECT_EQ(late.has_changed(), (std::expected<bool, Closed>(false)));
  EXPECT_EQ(rx.has_changed(), (std::expected<bool, Closed>(true)));
  EXPECT_EQ(*late.borrow_and_update(), 2);
  {
    // Copying a receiver raises the count, and destroying the copy lowers it again.
    auto copy = late;
    EXPECT_EQ(tx.receiver_count(), 3u);
  }
  EXPECT_EQ(tx.receiver_count(), 2u);
  EXPECT_EQ(*tx.borrow(), 2);
}

}  // namespace

namespace {

TEST(Oneshot, ASecondConcurrentRecvIsRefusedAndTheFirstStillGetsTheValue) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = oneshot<int>();
  auto recv_one = [](OneshotReceiver<int>& r) -> asio::awaitable<std::expected<int, Closed>> {
    co_return co_await r.recv();
  };
  // Both tasks call recv() on one receiver, and block_on of a yield gives them a turn to run. The
  // second recv is expected to be refused with Closed while the first stays parked.
  auto first = rt.spawn(recv_one(rx));
  auto second = rt.spawn(recv_one(rx));
  rt.block_on(zun::async::testing::yield_now()).value();
  EXPECT_EQ(second.blocking_join().value(), std::unexpected(Closed{}));
  ASSERT_TRUE(std::move(tx).send(8));
  EXPECT_EQ(first.blocking_join().value(), (std::expected<int, Closed>(8)));
}

// The receiver goes away while changed() waits; the resumed frame must not touch it.
TEST(Watch, ReceiverDroppedWhileChangedWaitsIsSafe) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = watch(0);
  auto owned = std::make_unique<WatchReceiver<int>>(rx);
  auto waiting = rt.spawn([](WatchReceiver<int>* r) -> asio::awaitable<bool> {
    co_return static_cast<bool>(co_await r->changed());
  }(owned.get()));
  rt.block_on(zun::async::testing::yield_now()).value();  // the waiter is parked now
  ASSERT_FALSE(waiting.is_finished());
  // The receiver is destroyed between the park and the send, and the send must still resume the
  // task with true.
  owned.reset();
  tx.send(1);
  EXPECT_EQ(waiting.blocking_join().value(), true);
}

}  // namespace
