/*
 * Tests the unbounded channel: Sender copies share one queue, the single Receiver reads it with
 * recv or try_recv, and the channel closes once every Sender is gone or the Receiver closes, with
 * already-queued values still delivered. Producers are either threads or spawned tasks, and each
 * tags every Item with its producer and sequence number; drain tallies the items per producer to
 * check both count and order. Several tests reset the test's own Sender to a default one, so only
 * the producers' copies keep the channel open, and that is what lets drain and collect end. Other
 * tests check WeakSender, send failure, and which thread resumes a parked receiver.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "async_test_util.h"
#include "base/async/channel.h"
#include "base/async/runtime.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;
using zun::async::testing::eventually;

// producer indexes Tally::received; seq runs 0..n-1 for each producer.
struct Item {
  int producer;
  int seq;
};

struct Tally {
  std::vector<int> received;  // per producer
  bool in_order = true;
};

// Every producer sends seq 0, 1, 2, ..., so the next expected seq equals that producer's count so
// far: seq 3 arriving after only 2 items clears in_order. The loop ends when recv yields nullopt,
// once the channel is closed and drained.
asio::awaitable<Tally> drain(Receiver<Item> rx, int producers) {
  Tally t;
  t.received.assign(producers, 0);
  while (std::optional<Item> item = co_await rx.recv()) {
    if (item->seq != t.received[item->producer]) t.in_order = false;
    ++t.received[item->producer];
  }
  co_return t;
}

TEST(Channel, EightProducersFromThreadsAllArriveInPerProducerOrder) {
  constexpr int kProducers = 8;
  // 8 producers × 10,000 items = 80,000 items through one queue.
  constexpr int kPerProducer = 10'000;
  Runtime rt({.worker_threads = 4});
  rt.start();
  auto [tx, rx] = unbounded_channel<Item>();
  auto consumer = rt.spawn(drain(std::move(rx), kProducers));

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each thread captures its own Sender copy, which keeps the channel open until that thread
    // ends.
    producers.emplace_back([p, tx = tx] {
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(tx.send(Item{p, i}));
    });
  }
  tx = Sender<Item>();  // only the producers' copies keep the channel open now
  for (auto& t : producers) t.join();

  // drain ends only after every thread's Sender copy is destroyed.
  auto tally = consumer.blocking_join();
  ASSERT_TRUE(tally);
  EXPECT_TRUE(tally->in_order);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(tally->received[p], kPerProducer) << p;
}

asio::awaitable<void> produce(Sender<Item> tx, int p, int n) {
  for (int i = 0; i < n; ++i) {
    EXPECT_TRUE(tx.send(Item{p, i}));
    // Yields every 64 sends so the producer tasks interleave on the workers instead of each one
    // running to its end in one go.
    if (i % 64 == 0) co_await zun::async::testing::yield_now();
  }
}

TEST(Channel, EightProducerTasksAllArriveInPerProducerOrder) {
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 10'000;
  Runtime rt({.worker_threads = 4});
  auto [tx, rx] = unbounded_channel<Item>();
  auto consumer = rt.spawn(drain(std::move(rx), kProducers));
  for (int p = 0; p < kProducers; ++p) rt.spawn(produce(tx, p, kPerProducer));
  // Reset before start, so the channel closes as soon as the last producer task finishes.
  tx = Sender<Item>();
  rt.start();
  auto tally = consumer.blocking_join();
  ASSERT_TRUE(tally);
  EXPECT_TRUE(tally->in_order);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(tally->received[p], kPerProducer) << p;
}

asio::awaitable<std::vector<int>> collect(Receiver<int> rx) {
  std::vector<int> out;
  while (auto v = co_await rx.recv()) out.push_back(*v);
  co_return out;
}

TEST(Channel, ClosedOnlyAfterLastSenderIsGoneAndQueueDrained) {
  Runtime rt({.worker_threads = 2});
  auto [tx, rx] = unbounded_channel<int>();
  auto tx2 = tx;
  auto rx_task = rt.spawn(collect(std::move(rx)));
  rt.start();
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx2.send(2));
  // tx2 is still alive, so 3 is accepted and the receiver keeps waiting.
  tx = Sender<int>();
  ASSERT_TRUE(tx2.send(3));
  EXPECT_FALSE(rx_task.blocking_join_for(std::chrono::milliseconds(50)).has_value());  // still open
  EXPECT_FALSE(rx_task.is_finished());
  // Dropping the last Sender closes the channel, and collect still returns all three queued values
  // first.
  tx2 = Sender<int>();
  auto got = rx_task.blocking_join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<int>{1, 2, 3}));
}

TEST(Channel, TryRecvTellsEmptyFromClosed) {
  auto [tx, rx] = unbounded_channel<std::string>();
  // Empty while a Sender exists; Closed only after the last Sender is gone and the queue is empty.
  EXPECT_EQ(rx.try_recv().error(), TryRecvError{TryRecvError::Kind::Empty});
  ASSERT_TRUE(tx.send("a"));
  EXPECT_EQ(rx.size(), 1u);
  tx = Sender<std::string>();
  EXPECT_FALSE(rx.is_finished());  // a value is still queued
  EXPECT_EQ(rx.try_recv().value(), "a");
  EXPECT_EQ(rx.try_recv().error(), TryRecvError{TryRecvError::Kind::Closed});
  EXPECT_TRUE(rx.is_finished());
}

TEST(Channel, WeakSenderNeitherKeepsChannelOpenNorUpgradesAfterLastSender) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = unbounded_channel<int>();
  // A WeakSender does not count toward the senders that keep the channel open.
  WeakSender<int> weak = tx.downgrade();
  {
    auto up = weak.upgrade();
    ASSERT_TRUE(up.has_value());
    ASSERT_TRUE(up->send(7));
    // same_channel compares channel identity, so the upgraded copy matches tx.
    EXPECT_TRUE(up->same_channel(tx));
  }
  tx = Sender<int>();
  // tx was the only strong Sender, so upgrade fails even though the channel still holds a value.
  EXPECT_FALSE(weak.upgrade().has_value());
  // collect ends because the weak sender does not hold the channel open, and 7 is still delivered.
  auto got = rt.block_on(collect(std::move(rx)));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::vector<int>{7});
}

TEST(Channel, SendFailsAndGivesValueBackWhenReceiverIsGone) {
  auto [tx, rx] = unbounded_channel<std::string>();
  EXPECT_FALSE(tx.is_closed());
  { auto dropped = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  auto r = tx.send("payload");
  ASSERT_FALSE(r);
  // The error carries the value back, so the caller still owns the payload.
  EXPECT_EQ(r.error().value, "payload");
  EXPECT_EQ(r.error().to_string(), "channel closed");
}

TEST(Channel, ReceiverCloseRefusesSendsButDeliversWhatWasQueued) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = unbounded_channel<int>();
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  // close refuses later sends but keeps 1 and 2 queued.
  rx.close();
  EXPECT_FALSE(tx.send(3));
  auto got = rt.block_on(collect(std::move(rx)));  // tx still alive: closed anyway
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<int>{1, 2}));
}

// Set only while a send runs on this thread's stack.
thread_local bool t_inside_send = false;

// Filled in by the receiver: whether it resumed while the sending thread's flag was set, and on
// which thread. The test thread reads woke_on only after blocking_join.
struct InlineProbe {
  std::atomic<bool> woke{false};
  std::atomic<bool> woke_inside_send{false};
  std::atomic<bool> parked{false};
  std::thread::id woke_on;
};

// parked is set just before recv, so it means the coroutine is about to wait, not that it is
// already waiting.
asio::awaitable<void> wait_one(Receiver<int>& rx, InlineProbe& probe) {
  probe.parked = true;
  auto v = co_await rx.recv();
  // The thread_local flag reads true only if this resumption runs on the sending thread inside
  // send.
  probe.woke_inside_send = t_inside_send;
  probe.woke_on = std::this_thread::get_id();
  probe.woke = v.has_value();
}

TEST(Channel, SendNeverResumesTheReceiverInlineOnTheSameThread) {
  // With one worker, the sender and the receiver can only run on the same thread, so an inline
  // resume would show up.
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = unbounded_channel<int>();
  InlineProbe probe;
  auto waiter = rt.spawn(wait_one(rx, probe));
  rt.start();
  ASSERT_TRUE(eventually([&] { return probe.parked.load(); }));
  // The one worker runs both: the send below and the receiver's resumption.
  std::atomic<bool> woke_during_send{true};
  auto sender = rt.spawn([](Sender<int> s, InlineProbe& p, std::atomic<bool>& seen) -> asio::awaitable<void> {
    co_await zun::async::testing::yield_now();  // the receiver is parked by now
    t_inside_send = true;
    EXPECT_TRUE(s.send(42));
    // If send had resumed the receiver inline, woke would already be true here.
    seen = p.woke.load();  // still on the sender's stack
    t_inside_send = false;
  }(tx, probe, woke_during_send));
  ASSERT_TRUE(sender.blocking_join());
  ASSERT_TRUE(waiter.blocking_join());
  EXPECT_FALSE(woke_during_send.load());
  EXPECT_TRUE(probe.woke);
  EXPECT_FALSE(probe.woke_inside_send);
}

TEST(Channel, SendFromForeignThreadResumesReceiverOnAWorker) {
  Runtime rt({.worker_threads = 2});
  auto [tx, rx] = unbounded_channel<int>();
  InlineProbe probe;
  auto waiter = rt.spawn(wait_one(rx, probe));
  rt.start();
  ASSERT_TRUE(eventually([&] { return probe.parked.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let it park in recv
  std::thread::id sender_id;
  // This plain thread is not a worker; t_inside_send is thread_local, so the receiver would see
  // true only if it resumed on this thread.
  std::thread t([&, tx = tx] {
    sender_id = std::this_thread::get_id();
    t_inside_send = true;
    ASSERT_TRUE(tx.send(1));
    t_inside_send = false;
  });
  t.join();
  ASSERT_TRUE(waiter.blocking_join());
  EXPECT_TRUE(probe.woke);
  EXPECT_FALSE(probe.woke_inside_send);
  // The receiver resumed on a worker, not on the sending thread.
  EXPECT_NE(probe.woke_on, sender_id);
}

}  // namespace

namespace {

// The receiver is taken by reference, so both spawned tasks share one Receiver.
asio::awaitable<std::optional<int>> recv_one(Receiver<int>& rx) { co_return co_await rx.recv(); }

// A second recv() while one waits would strand the first forever; it is refused instead.
TEST(Channel, ASecondConcurrentRecvIsRefusedAndTheFirstStillGetsTheValue) {
  Runtime rt({.worker_threads = 1});
  auto [tx, rx] = unbounded_channel<int>();
  auto first = rt.spawn(recv_one(rx));
  auto second = rt.spawn(recv_one(rx));
  // Gives the single worker a pass, so both spawned tasks get to reach recv before the checks.
  rt.block_on(zun::async::testing::yield_now()).value();
  // The refused recv ends at once with nullopt, the same as a closed channel, while first keeps
  // waiting.
  EXPECT_EQ(second.blocking_join().value(), std::nullopt);
  EXPECT_FALSE(first.is_finished());
  ASSERT_TRUE(tx.send(5));
  EXPECT_EQ(first.blocking_join().value(), std::optional<int>(5));
}

}  // namespace
