/*
 * Tests Broadcast, where send copies a value into every live Receiver and returns how many got it,
 * and Notify, which wakes waiting coroutines one at a time or all at once and keeps at most one
 * permit. Broadcast prunes closed or destroyed receivers only during send, and its receivers see
 * the channel closed once every Broadcast copy is gone. The Notify tests spawn waiters, poll
 * waiting() until they are parked, and only then notify, because a notify_one that meets no waiter
 * is kept as a permit instead. wait_notified records each waiter's id under a mutex so that
 * wake-up order can be checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "async_test_util.h"
#include "base/async/broadcast.h"
#include "base/async/notify.h"
#include "base/async/runtime.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;
using zun::async::testing::eventually;

TEST(Broadcast, EverySubscriberGetsEveryValueInOrder) {
  Runtime rt({.worker_threads = 2});
  Broadcast<int> events;
  EXPECT_EQ(events.send(0), 0u);  // nobody listens: fine
  std::vector<Receiver<int>> subs;
  // The subscribers join after the first send, so value 0 reaches none of them and values 1..100
  // reach all three.
  for (int i = 0; i < 3; ++i) subs.push_back(events.subscribe());
  for (int v = 1; v <= 100; ++v) EXPECT_EQ(events.send(v), 3u);
  std::vector<int> want;
  for (int v = 1; v <= 100; ++v) want.push_back(v);
  for (auto& rx : subs) {
    // Each receiver is drained in its own block_on, after all sends; its 100 values wait queued
    // until then.
    auto got = rt.block_on([](Receiver<int>& r) -> asio::awaitable<std::vector<int>> {
      std::vector<int> out;
      for (int i = 0; i < 100; ++i) {
        auto v = co_await r.recv();
        out.push_back(v.value_or(-1));
      }
      co_return out;
    }(rx));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
    // After 100 reads the queue is empty but not closed, because events is still alive.
    EXPECT_TRUE(rx.try_recv().error().empty());
  }
}

TEST(Broadcast, ClosedOrDroppedSubscribersAreRemovedOnTheNextSend) {
  Broadcast<int> events;
  auto a = events.subscribe();
  auto b = events.subscribe();
  auto c = events.subscribe();
  EXPECT_EQ(events.subscriber_count(), 3u);
  { auto gone = std::move(b); }
  c.close();
  EXPECT_EQ(events.subscriber_count(), 3u);  // noticed only by a send
  // This send skips the destroyed and the closed receiver and prunes both, so it reaches only a.
  EXPECT_EQ(events.send(1), 1u);
  EXPECT_EQ(events.subscriber_count(), 1u);
  EXPECT_EQ(a.try_recv().value(), 1);
}

TEST(Broadcast, SubscribersSeeClosedWhenEveryBroadcastCopyIsGone) {
  Receiver<int> rx;
  {
    Broadcast<int> events;
    // copy shares one subscriber list with events, so a value sent through copy reaches rx.
    Broadcast<int> copy = events;
    rx = events.subscribe();
    copy.send(9);
  }
  // The queued 9 is still delivered after both copies are gone; only after that does try_recv
  // report closed.
  EXPECT_EQ(rx.try_recv().value(), 9);
  EXPECT_TRUE(rx.try_recv().error().closed());
}

asio::awaitable<void> wait_notified(Notify& n, std::atomic<int>& woke, int id, std::vector<int>& order, std::mutex& m) {
  co_await n.notified();
  {
    std::lock_guard lock(m);
    order.push_back(id);
  }
  // woke is incremented after order is written, so a test that waits on woke finds the id already
  // recorded.
  ++woke;
}

TEST(Notify, NotifyOneWithoutWaiterKeepsOnePermitOnly) {
  Runtime rt({.worker_threads = 1});
  Notify n;
  n.notify_one();
  n.notify_one();  // permits do not add up
  EXPECT_TRUE(n.has_permit());
  std::atomic<int> woke{0};
  std::vector<int> order;
  std::mutex m;
  auto first = rt.spawn(wait_notified(n, woke, 1, order, m));
  auto second = rt.spawn(wait_notified(n, woke, 2, order, m));
  rt.start();
  // first uses the single stored permit without waiting, so second must park.
  ASSERT_TRUE(first.blocking_join());
  // Waits until second is parked, so that the next notify_one wakes it instead of storing a
  // permit.
  ASSERT_TRUE(eventually([&] { return n.waiting() == 1; }));
  EXPECT_EQ(woke.load(), 1);
  EXPECT_FALSE(n.has_permit());
  n.notify_one();
  ASSERT_TRUE(second.blocking_join());
  EXPECT_EQ(woke.load(), 2);
}

TEST(Notify, NotifyOneWakesWaitersOneAtATimeInArrivalOrder) {
  Runtime rt({.worker_threads = 2});
  Notify n;
  std::atomic<int> woke{0};
  std::vector<int> order;
  std::mutex m;
  std::vector<TaskHandle<void>> tasks;
  rt.start();
  for (int id = 0; id < 4; ++id) {
    tasks.push_back(rt.spawn(wait_notified(n, woke, id, order, m)));
    // Each waiter is spawned only after the previous one counts as waiting, which fixes the
    // arrival order 0, 1, 2, 3.
    ASSERT_TRUE(eventually([&] { return n.waiting() == static_cast<std::size_t>(id + 1); }));
  }
  for (int i = 1; i <= 4; ++i) {
    n.notify_one();
    // Each notify_one is waited out before the next one, so exactly one waiter wakes per call.
    ASSERT_TRUE(eventually([&] { return woke.load() == i; }));
  }
  for (auto& t : tasks) ASSERT_TRUE(t.blocking_join());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  // Every notify_one met a waiter, so none of them was stored as a permit.
  EXPECT_FALSE(n.has_permit());
}

TEST(Notify, NotifyWaitersWakesAllCurrentWaitersAndStoresNoPermit) {
  Runtime rt({.worker_threads = 2});
  Notify n;
  n.notify_waiters();  // nobody waits: nothing kept
  EXPECT_FALSE(n.has_permit());
  std::atomic<int> woke{0};
  std::vector<int> order;
  std::mutex m;
  std::vector<TaskHandle<void>> tasks;
  rt.start();
  for (int id = 0; id < 3; ++id) tasks.push_back(rt.spawn(wait_notified(n, woke, id, order, m)));
  ASSERT_TRUE(eventually([&] { return n.waiting() == 3; }));
  n.notify_waiters();
  for (auto& t : tasks) ASSERT_TRUE(t.blocking_join());
  EXPECT_EQ(woke.load(), 3);
  EXPECT_FALSE(n.has_permit());
  auto late = rt.spawn(wait_notified(n, woke, 9, order, m));
  // late arrived after notify_waiters, so it got nothing from that call and the 30 ms join times
  // out.
  EXPECT_FALSE(late.blocking_join_for(std::chrono::milliseconds(30)).has_value());  // still waiting
  n.notify_one();
  EXPECT_TRUE(late.blocking_join());
}

TEST(Notify, AbortedWaiterDoesNotSwallowTheNextNotification) {
  Runtime rt({.worker_threads = 2});
  Notify n;
  std::atomic<int> woke{0};
  std::vector<int> order;
  std::mutex m;
  rt.start();
  auto doomed = rt.spawn(wait_notified(n, woke, 1, order, m));
  ASSERT_TRUE(eventually([&] { return n.waiting() == 1; }));
  auto kept = rt.spawn(wait_notified(n, woke, 2, order, m));
  ASSERT_TRUE(eventually([&] { return n.waiting() == 2; }));
  doomed.abort();
  EXPECT_TRUE(doomed.blocking_join().error().is_aborted());
  // The aborted waiter must leave the queue; if it still counted, notify_one could go to it and
  // kept would never wake.
  ASSERT_TRUE(eventually([&] { return n.waiting() == 1; }));
  n.notify_one();
  ASSERT_TRUE(kept.blocking_join());
  // Only kept ran on to record its id.
  EXPECT_EQ(order, std::vector<int>{2});
}

}  // namespace
