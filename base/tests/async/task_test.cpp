/*
 * Tests TaskHandle: a single join, exceptions turned into failed JoinErrors, abort at several
 * stages, deadline joins on a manual and the real clock, and spawning children from inside a task.
 * answer, explode, sleep_long and wait_for_notify are tasks whose end the test controls.
 * ManualClock lets a deadline be crossed exactly by calling advance().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "async_test_util.h"
#include "base/async/channel.h"
#include "base/async/clock.h"
#include "base/async/notify.h"
#include "base/async/runtime.h"
#include "base/async/task.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;
using namespace std::chrono_literals;
using zun::async::testing::eventually;

asio::awaitable<int> answer() { co_return 42; }

asio::awaitable<int> explode() {
  co_await zun::async::testing::yield_now();
  // Throwing after a yield makes the exception escape from a resumed frame, not from the first
  // run.
  throw std::runtime_error("disk on fire");
}

asio::awaitable<int> sleep_long() {
  co_await steady_clock().sleep_for(1h);
  co_return 1;
}

asio::awaitable<int> wait_for_notify(Notify& n, int value) {
  co_await n.notified();
  co_return value;
}

TEST(Task, JoinGivesTheValueOnce) {
  Runtime rt({.worker_threads = 2});
  auto h = rt.spawn(answer());
  rt.start();
  auto r = rt.block_on([](TaskHandle<int>& handle) -> asio::awaitable<std::expected<int, JoinError>> {
    co_return co_await handle.join();
  }(h));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value(), 42);
  EXPECT_TRUE(h.is_finished());
  // The first join moved the value out, so a second join reports NoTask.
  EXPECT_EQ(h.blocking_join().error().kind, JoinError::Kind::NoTask);
}

TEST(Task, AnExceptionBecomesAFailedErrorCarryingWhat) {
  Runtime rt({.worker_threads = 2});
  auto h = rt.spawn(explode());
  auto r = h.blocking_join_for(10ms);
  ASSERT_FALSE(r.has_value()) << "not started yet, so it cannot have finished";
  rt.start();
  r = h.blocking_join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_failed());
  // to_string() of a failed join carries the exception's what() text.
  EXPECT_EQ(r.error().to_string(), "disk on fire");
}

TEST(Task, AbortCancelsATaskThatSleepsAndJoinReportsAborted) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  auto h = rt.spawn(sleep_long());
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(h.is_finished());
  h.abort();
  auto r = h.blocking_join_for(5s);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_aborted());
  EXPECT_EQ(r.error().to_string(), "task was aborted");
}

TEST(Task, AbortCancelsATaskWaitingOnAChannelAndLosesNoValue) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  auto [tx, rx] = unbounded_channel<int>();
  auto h = rt.spawn([](Receiver<int>& r) -> asio::awaitable<int> {
    auto v = co_await r.recv();
    co_return v.value_or(-1);
  }(rx));
  std::this_thread::sleep_for(5ms);
  h.abort();
  EXPECT_TRUE(h.blocking_join().error().is_aborted());
  // The aborted recv must not have taken the value, so try_recv still finds it.
  ASSERT_TRUE(tx.send(5));
  EXPECT_EQ(rx.try_recv().value(), 5);
}

TEST(Task, AbortBeforeTheTaskStartsAndAfterItFinished) {
  Runtime rt({.worker_threads = 1});
  auto early = rt.spawn(sleep_long());
  early.abort();  // the runtime has not even started
  auto done = rt.spawn(answer());
  rt.start();
  // Aborted before start, the handle still finishes as aborted once the runtime runs.
  EXPECT_TRUE(early.blocking_join().error().is_aborted());
  ASSERT_TRUE(eventually([&] { return done.is_finished(); }));
  done.abort();  // too late: keeps its result
  EXPECT_EQ(done.blocking_join().value(), 42);
}

asio::awaitable<std::expected<int, JoinError>> join_within(TaskHandle<int>& h, Clock::duration d, Clock& clock) {
  co_return co_await h.join_for(d, clock);
}

TEST(Task, JoinWithADeadlineTimesOutWithoutStoppingTheTask) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  ManualClock clock;
  Notify go;
  auto worker = rt.spawn(wait_for_notify(go, 7));
  auto joiner = rt.spawn(join_within(worker, 5s, clock));
  // Waits until the joiner's timer is registered with the manual clock before moving time.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // At 4999 ms of the 5 s deadline the join is still pending; the next 1 ms crosses it.
  clock.advance(4999ms);
  EXPECT_FALSE(joiner.blocking_join_for(20ms).has_value());
  clock.advance(1ms);
  auto timed = joiner.blocking_join();
  ASSERT_TRUE(timed);
  // The joiner task succeeded; its result is the timed-out JoinError, and the worker keeps
  // running.
  ASSERT_FALSE(*timed);
  EXPECT_TRUE(timed->error().is_timed_out());
  EXPECT_FALSE(worker.is_finished());
  go.notify_one();
  // A fresh join with the same deadline now wins against its timer, because the worker has
  // finished.
  auto joined = rt.block_on(join_within(worker, 5s, clock));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->value(), 7);
  EXPECT_EQ(clock.sleepers(), 0u);  // the losing timer was cancelled
}

TEST(Task, JoinForWithTheRealClock) {
  Runtime rt({.worker_threads = 2});
  auto sleeper = rt.spawn(sleep_long());
  // The 20 ms real-clock deadline expires long before the hour-long sleep, and the sleeper runs on
  // until it is aborted.
  auto r = rt.block_on(join_within(sleeper, 20ms, steady_clock()));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->error().is_timed_out());
  sleeper.abort();
  EXPECT_TRUE(sleeper.blocking_join().error().is_aborted());
}

TEST(Task, AbortedJoinerLeavesTheTaskJoinable) {
  Runtime rt({.worker_threads = 2});
  rt.start();
  Notify go;
  auto worker = rt.spawn(wait_for_notify(go, 3));
  auto joiner = rt.spawn([](TaskHandle<int>& h) -> asio::awaitable<int> {
    auto r = co_await h.join();
    co_return r.value_or(-1);
  }(worker));
  std::this_thread::sleep_for(5ms);
  // Aborting a task parked in join() must neither consume nor cancel the worker it was joining.
  joiner.abort();
  EXPECT_TRUE(joiner.blocking_join().error().is_aborted());
  go.notify_one();
  EXPECT_EQ(worker.blocking_join().value(), 3);
}

TEST(Task, PendingTasksReportAbortedWhenTheRuntimeIsDestroyed) {
  TaskHandle<int> survivor;
  Notify never;
  {
    Runtime rt({.worker_threads = 2});
    rt.start();
    survivor = rt.spawn(wait_for_notify(never, 1));
    ASSERT_TRUE(eventually([&] { return never.waiting() == 1; }));
  }
  // Destroying the runtime finishes pending handles as aborted, so the handle is usable after the
  // runtime is gone.
  EXPECT_TRUE(survivor.is_finished());
  EXPECT_TRUE(survivor.blocking_join().error().is_aborted());
}

TEST(Task, BlockOnRefusesToRunOnItsOwnWorker) {
  Runtime rt({.worker_threads = 1});
  auto r = rt.block_on([](Runtime& runtime) -> asio::awaitable<bool> {
    // A nested block_on from the runtime's only worker is refused with a failed error instead of
    // waiting on itself.
    auto inner = runtime.block_on(answer());
    co_return !inner.has_value() && inner.error().is_failed();
  }(rt));
  EXPECT_EQ(r.value(), true);
}

TEST(Task, SpawnFromInsideATaskUsesItsOwnStrand) {
  Runtime rt({.worker_threads = 4});
  auto r = rt.block_on([]() -> asio::awaitable<int> {
    auto ex = co_await asio::this_coro::executor;
    std::vector<TaskHandle<int>> children;
    // spawn with the task's own executor puts each child on the parent's strand; the eight results
    // sum to 8 * 42 = 336.
    for (int i = 0; i < 8; ++i) children.push_back(spawn(ex, answer()));
    int sum = 0;
    for (auto& c : children) sum += (co_await c.join()).value_or(0);
    co_return sum;
  }());
  EXPECT_EQ(r.value(), 8 * 42);
}

}  // namespace
