/*
 * Tests the async Mutex and RwLock on a multi-threaded Runtime: arrival-order fairness, exclusion
 * held across suspensions, and how aborted waiters leave the queue. Each test fills a lock's wait
 * queue one task at a time. After every spawn it polls waiting() with eventually(), so queue order
 * equals spawn order. It then releases the lock by hand and compares the order recorded in a
 * thread-safe Log. Notify objects keep guards held so state can be checked while a lock is still
 * taken.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "async_test_util.h"
#include "base/async/mutex.h"
#include "base/async/notify.h"
#include "base/async/runtime.h"
#include "base/async/rwlock.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;
using zun::async::testing::eventually;
using zun::async::testing::yield_now;

// Collects names from tasks on several worker threads. A std::mutex guards the vector, and get()
// returns a copy, so assertions never read it while a task appends.
struct Log {
  std::mutex m;
  std::vector<std::string> entries;
  void add(std::string e) {
    std::lock_guard lock(m);
    entries.push_back(std::move(e));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(m);
    return entries;
  }
};

// Holds the guard through three yields before the frame ends and drops it. A later waiter able to
// jump the queue would have time to do so and change the logged order.
asio::awaitable<void> take_mutex(Mutex<>& m, Log& log, std::string name) {
  auto guard = co_await m.lock();
  log.add(name);
  for (int i = 0; i < 3; ++i) co_await yield_now();  // others get a chance to barge (they must not)
}

TEST(Mutex, WaitersGetTheLockInArrivalOrder) {
  Runtime rt({.worker_threads = 4});
  rt.start();
  Mutex<> m;
  Log log;
  // The test thread takes the lock first, so every spawned task must queue behind it.
  auto held = m.try_lock();
  ASSERT_TRUE(held);
  std::vector<TaskHandle<void>> tasks;
  for (int i = 0; i < 6; ++i) {
    tasks.push_back(rt.spawn(take_mutex(m, log, std::to_string(i))));
    // Waiting for the count to reach i + 1 before the next spawn fixes each task's place in the
    // queue; without it the six tasks could enqueue in any order.
    ASSERT_TRUE(eventually([&] { return m.waiting() == static_cast<std::size_t>(i + 1); }));
  }
  EXPECT_FALSE(m.try_lock());
  // Releasing hands the lock down the queue, so the log must read 0 through 5.
  held->unlock();
  for (auto& t : tasks) ASSERT_TRUE(t.blocking_join());
  EXPECT_EQ(log.get(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
  EXPECT_FALSE(m.is_locked());
}

// An atomic counts tasks inside the critical section, and any second entrant sees a non-zero value
// and sets overlap. The read, yield and write-back would lose increments if another task got in
// during the yield.
asio::awaitable<void> increment(Mutex<long>& m, std::atomic<int>& inside, std::atomic<bool>& overlap, int n) {
  for (int i = 0; i < n; ++i) {
    auto guard = co_await m.lock();
    if (inside.fetch_add(1) != 0) overlap = true;
    const long before = *guard;
    co_await yield_now();  // held across a suspension on purpose
    *guard = before + 1;
    inside.fetch_sub(1);
  }
}

TEST(Mutex, ExcludesAcrossWorkersAndSuspensions) {
  Runtime rt({.worker_threads = 4});
  Mutex<long> m(0L);
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<TaskHandle<void>> tasks;
  // All eight tasks are spawned before start(), so they begin competing at once; the total must be
  // exactly 8 * 500 = 4000.
  for (int t = 0; t < 8; ++t) tasks.push_back(rt.spawn(increment(m, inside, overlap, 500)));
  rt.start();
  for (auto& t : tasks) ASSERT_TRUE(t.blocking_join());
  EXPECT_FALSE(overlap.load());
  auto guard = m.try_lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(**guard, 8 * 500);
}

TEST(Mutex, AbortedWaiterLeavesTheQueueWithoutTheLock) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  Mutex<> m;
  Log log;
  auto held = m.try_lock();
  // doomed queues first and next behind it, so aborting doomed removes the head of the queue.
  auto doomed = rt.spawn(take_mutex(m, log, "doomed"));
  ASSERT_TRUE(eventually([&] { return m.waiting() == 1; }));
  auto next = rt.spawn(take_mutex(m, log, "next"));
  ASSERT_TRUE(eventually([&] { return m.waiting() == 2; }));
  doomed.abort();
  EXPECT_TRUE(doomed.blocking_join().error().is_aborted());
  // If the aborted waiter kept its place or got the lock, next would block or the log would also
  // hold doomed.
  held->unlock();
  ASSERT_TRUE(next.blocking_join());
  EXPECT_EQ(log.get(), std::vector<std::string>{"next"});
  EXPECT_TRUE(m.try_lock().has_value());
}

// Logs the value seen under a read guard; a non-null release keeps the guard held until that
// Notify fires.
asio::awaitable<void> reader(RwLock<int>& lock, Log& log, std::string name, Notify* release) {
  auto guard = co_await lock.read();
  log.add(name + "=" + std::to_string(*guard));
  if (release) co_await release->notified();
}

asio::awaitable<void> writer(RwLock<int>& lock, Log& log, std::string name, int value, Notify* release) {
  auto guard = co_await lock.write();
  *guard = value;
  log.add(name);
  if (release) co_await release->notified();
}

TEST(RwLock, AWaitingWriterBlocksLaterReaders) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  RwLock<int> lock(0);
  Log log;
  Notify release_writer;
  auto r1 = lock.try_read();
  ASSERT_TRUE(r1);
  auto w = rt.spawn(writer(lock, log, "W", 1, &release_writer));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  // R2 queues behind W and must not join r1's read hold while W waits.
  auto r2 = rt.spawn(reader(lock, log, "R2", nullptr));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));
  EXPECT_FALSE(lock.try_read());  // a reader would have to pass the queued writer
  EXPECT_TRUE(log.get().empty());
  r1->unlock();
  ASSERT_TRUE(eventually([&] { return !log.get().empty(); }));
  // W holds the write lock and is parked on release_writer, so R2 cannot have run yet.
  EXPECT_TRUE(lock.write_locked());
  EXPECT_EQ(log.get(), std::vector<std::string>{"W"});
  EXPECT_FALSE(r2.is_finished());
  release_writer.notify_one();
  ASSERT_TRUE(w.blocking_join());
  ASSERT_TRUE(r2.blocking_join());
  EXPECT_EQ(log.get(), (std::vector<std::string>{"W", "R2=1"}));
}

TEST(RwLock, ReadersQueuedTogetherEnterTogetherAndStopAtTheNextWriter) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  RwLock<int> lock(0);
  Log log;
  Notify release;
  auto w1 = lock.try_write();
  ASSERT_TRUE(w1);
  std::vector<TaskHandle<void>> tasks;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(rt.spawn(reader(lock, log, "R" + std::to_string(i), &release)));
    ASSERT_TRUE(eventually([&] { return lock.waiting() == static_cast<std::size_t>(i + 1); }));
  }
  // W2 queues behind the three readers and R4 behind W2.
  auto w2 = rt.spawn(writer(lock, log, "W2", 2, nullptr));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 4; }));
  auto r4 = rt.spawn(reader(lock, log, "R4", nullptr));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 5; }));
  **w1 = 1;
  w1->unlock();
  // Unlocking w1 admits the three consecutive readers together, giving three concurrent holders,
  // but stops at W2.
  ASSERT_TRUE(eventually([&] { return lock.readers() == 3; }));
  EXPECT_EQ(lock.waiting(), 2u);  // W2 and R4
  // All three readers are parked on release with their guards held, so W2 cannot have the write
  // lock yet.
  ASSERT_TRUE(eventually([&] { return release.waiting() == 3; }));
  EXPECT_FALSE(w2.is_finished());
  release.notify_waiters();
  for (auto& t : tasks) ASSERT_TRUE(t.blocking_join());
  ASSERT_TRUE(w2.blocking_join());
  ASSERT_TRUE(r4.blocking_join());
  auto entries = log.get();
  // The three reader entries come first in any order, each showing 1; only W2 and then R4, seeing
  // 2, have fixed places.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[3], "W2");
  EXPECT_EQ(entries[4], "R4=2");
}

TEST(RwLock, CancelledWriterAtTheHeadLetsTheReadersBehindItIn) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  RwLock<int> lock(5);
  Log log;
  auto r1 = lock.try_read();
  auto w = rt.spawn(writer(lock, log, "W", 6, nullptr));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  auto r2 = rt.spawn(reader(lock, log, "R2", nullptr));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));
  // Aborting the writer at the head of the queue must let R2 share the lock with r1, and R2 sees
  // the unchanged 5.
  w.abort();
  EXPECT_TRUE(w.blocking_join().error().is_aborted());
  ASSERT_TRUE(r2.blocking_join());
  EXPECT_EQ(log.get(), std::vector<std::string>{"R2=5"});
  EXPECT_EQ(lock.readers(), 1u);  // r1 still holds
}

}  // namespace
