/*
 * Tests the Runtime lifecycle: worker thread names, tasks queued before start(), stop() and
 * join(), and what destruction does to tasks parked in primitives that outlive the runtime. The
 * test thread watches spawned tasks through TaskHandle, block_on and the primitives' waiting
 * counts.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "async_test_util.h"
#include "base/async/async.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;
using namespace std::chrono_literals;
using zun::async::testing::eventually;

// The yield moves the task onto a worker before it reads the thread name.
asio::awaitable<std::string> name_of_worker() {
  co_await zun::async::testing::yield_now();
  co_return current_thread_name();
}

TEST(Runtime, WorkersAreNamedAndCutTo15Bytes) {
  {
    Runtime rt({.worker_threads = 2, .name = "rt"});
    std::set<std::string> names;
    // Twenty runs over two workers may land on either one, but only the two worker names may
    // appear.
    for (int i = 0; i < 20; ++i) names.insert(rt.block_on(name_of_worker()).value());
    for (const auto& n : names) EXPECT_TRUE(n == "zun-rt-0" || n == "zun-rt-1") << n;
  }
  {
    Runtime rt({.worker_threads = 1, .name = "media-events"});
    // The prefix plus the full runtime name is longer than 15 bytes, so it is cut to its first 15.
    EXPECT_EQ(rt.block_on(name_of_worker()).value(), "zun-media-event");
  }
}

TEST(Runtime, TasksSpawnedBeforeStartRunAfterIt) {
  Runtime rt({.worker_threads = 1});
  EXPECT_FALSE(rt.running());
  auto h = rt.spawn(name_of_worker());
  // Before start() nothing runs the task, so a bounded join times out.
  EXPECT_FALSE(h.blocking_join_for(10ms).has_value());
  rt.start();
  EXPECT_TRUE(rt.running());
  EXPECT_TRUE(h.blocking_join());
  rt.stop();
  rt.join();
  EXPECT_FALSE(rt.running());
  EXPECT_TRUE(rt.block_on(name_of_worker()).error().is_failed());  // fails, does not hang
}

// Primitives that outlive the runtime while tasks are parked in them: destroying the runtime
// drops the parked tasks, and the primitives can be used and destroyed afterwards.
TEST(Runtime, DestroyedWhileTasksAreParkedInPrimitivesThatOutliveIt) {
  Notify n;
  auto [tx, rx] = unbounded_channel<int>();
  Mutex<> m;
  // The test thread holds the mutex, so the spawned lock() parks.
  auto held = m.try_lock();
  ManualClock clock;
  auto [wtx, wrx] = watch(0);
  std::vector<TaskHandle<void>> handles;
  {
    Runtime rt({.worker_threads = 2});
    rt.start();
    auto [tx2, rx2] = unbounded_channel<int>();
    handles.push_back(rt.spawn([](Notify& n_) -> asio::awaitable<void> { co_await n_.notified(); }(n)));
    handles.push_back(rt.spawn([](Receiver<int>& r) -> asio::awaitable<void> { co_await r.recv(); }(rx)));
    handles.push_back(rt.spawn([](Mutex<>& m_) -> asio::awaitable<void> { co_await m_.lock(); }(m)));
    handles.push_back(rt.spawn([](ManualClock& c) -> asio::awaitable<void> { co_await c.sleep_for(1h); }(clock)));
    handles.push_back(rt.spawn([](WatchReceiver<int> w) -> asio::awaitable<void> { co_await w.changed(); }(wrx)));
    // A task that owns the only receiver of its own channel (a cycle through the parked waiter).
    handles.push_back(rt.spawn([](Receiver<int> r) -> asio::awaitable<void> { co_await r.recv(); }(std::move(rx2))));
    // !tx2.is_closed() holds while the parked task's frame still owns rx2. The sleep gives the
    // tasks without a waiter count time to park.
    ASSERT_TRUE(
        eventually([&] { return n.waiting() == 1 && m.waiting() == 1 && clock.sleepers() == 1 && !tx2.is_closed(); }));
    std::this_thread::sleep_for(5ms);
  }
  // Destroying the runtime must finish every handle, including the task that owns the only
  // receiver of its own channel.
  for (std::size_t i = 0; i < handles.size(); ++i) ASSERT_TRUE(handles[i].is_finished()) << i;
  for (auto& h : handles) EXPECT_TRUE(h.blocking_join().error().is_aborted());
  // With the parked waiters gone, each primitive must still accept notify, send, unlock, advance
  // and watch send without resuming a destroyed frame.
  n.notify_one();
  // The send succeeds because rx lives outside the runtime and keeps the channel open.
  EXPECT_TRUE(tx.send(1));
  held->unlock();
  clock.advance(2h);
  wtx.send(1);
  EXPECT_TRUE(m.try_lock().has_value());
}

TEST(Runtime, StopEndsWorkersWithTasksStillPending) {
  Runtime rt({.worker_threads = 3});
  rt.start();
  Notify never;
  auto h = rt.spawn([](Notify& n) -> asio::awaitable<void> { co_await n.notified(); }(never));
  ASSERT_TRUE(eventually([&] { return never.waiting() == 1; }));
  // stop() ends the workers, but the parked task is not dropped here.
  rt.stop();
  rt.join();
  EXPECT_FALSE(h.is_finished());  // dropped only when the runtime is destroyed
}

}  // namespace
