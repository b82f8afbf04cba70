/*
 * Tests run_blocking, which runs a plain callable on the runtime's blocking thread pool and hands
 * its result, or a JoinError, back to the awaiting coroutine. It also tests Guarded's locked
 * access and the thread-name truncation helpers. Each test builds its own Runtime: block_on drives
 * one coroutine to completion, and spawn returns a TaskHandle that is collected with
 * blocking_join. The pool-size and abort tests coordinate the test thread and the blocking jobs
 * through shared mutex- or atomic-based flags, so those flags must outlive every job that touches
 * them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async_test_util.h"
#include "base/async/blocking.h"
#include "base/async/guarded.h"
#include "base/async/runtime.h"
#include "base/async/thread_name.h"

namespace {

namespace asio = boost::asio;
using namespace zun::async;
using namespace std::chrono_literals;

// The job reads its own thread's name, so the result shows which thread ran it; the expected
// prefix contains the runtime name "rt".
TEST(RunBlocking, RunsOnANamedBlockingThreadAndReturnsTheValue) {
  Runtime rt({.worker_threads = 1, .name = "rt"});
  auto r = rt.block_on([]() -> asio::awaitable<std::string> {
    auto job = [] { return current_thread_name(); };
    auto name = co_await run_blocking(job);
    // A JoinError becomes "failed", which the prefix check below then rejects.
    co_return name.value_or("failed");
  }());
  ASSERT_TRUE(r);
  // rfind with position 0 only matches at the start, so it returns 0 exactly when the name begins
  // with the prefix.
  EXPECT_EQ(r->rfind("zun-rt-blk-", 0), 0u) << *r;
}

TEST(RunBlocking, ExceptionsComeBackAsErrorValues) {
  Runtime rt({.worker_threads = 1});
  auto r = rt.block_on([]() -> asio::awaitable<std::expected<void, JoinError>> {
    // The throw happens on the blocking thread and comes back as a failed JoinError whose
    // to_string is the exception's what() text.
    auto job = [] { throw std::runtime_error("no such device"); };
    co_return co_await run_blocking(job);
  }());
  ASSERT_TRUE(r);
  // r is block_on's result and *r is run_blocking's result, which must hold the error.
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().is_failed());
  EXPECT_EQ(r->error().to_string(), "no such device");
}

// Every job waits until all of them run at once: passes only if the pool grows.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  // Counts the caller in and wakes every waiter to recheck the count, then waits up to 10 s for n
  // arrivals. With n = 4 and only three threads, no call returns true, so four true results prove
  // that four jobs ran at once.
  bool wait_all(int n) {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    return cv.wait_for(lock, 10s, [&] { return arrived >= n; });
  }
};

asio::awaitable<bool> gated(Gate& g, int n) {
  // The capturing lambda is named before co_await, because g++ 12 can destroy one written inside a
  // co_await expression twice.
  auto job = [&g, n] { return g.wait_all(n); };
  auto r = co_await run_blocking(job);
  // A JoinError turns into false, which fails the caller's equality check.
  co_return r.value_or(false);
}

TEST(RunBlocking, JobsRunSideBySideUpToThePoolSize) {
  // Two workers but up to four blocking threads: four gated jobs need four threads at the same
  // time, so the pool must grow to exactly 4.
  Runtime rt({.worker_threads = 2, .max_blocking_threads = 4});
  Gate gate;
  std::vector<TaskHandle<bool>> tasks;
  for (int i = 0; i < 4; ++i) tasks.push_back(rt.spawn(gated(gate, 4)));
  rt.start();
  for (auto& t : tasks) EXPECT_EQ(t.blocking_join().value(), true);
  EXPECT_EQ(rt.blocking_pool().thread_count(), 4u);
}

// started and done are written by the job and read by the test thread, and release goes the other
// way, so all three are atomics.
struct JobFlags {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
};

asio::awaitable<int> wait_for_job(JobFlags& flags) {
  auto job = [&flags] {
    flags.started = true;
    while (!flags.release) std::this_thread::sleep_for(1ms);
    flags.done = true;
    return 1;
  };
  auto r = co_await run_blocking(job);
  co_return r.value_or(-1);
}

TEST(RunBlocking, AbortStopsWaitingWhileTheJobFinishesOnItsOwn) {
  Runtime rt({.worker_threads = 1});
  rt.start();
  JobFlags flags;
  auto h = rt.spawn(wait_for_job(flags));
  ASSERT_TRUE(zun::async::testing::eventually([&] { return flags.started.load(); }));
  // started was seen, so the abort lands while the job is inside its spin loop.
  h.abort();
  EXPECT_TRUE(h.blocking_join_for(5s).error().is_aborted());
  // The handle already reports aborted while the job is still blocked, so abort does not wait for
  // the job.
  EXPECT_FALSE(flags.done.load());
  flags.release = true;
  // Waiting for done keeps flags alive until the detached job stops touching it.
  EXPECT_TRUE(zun::async::testing::eventually([&] { return flags.done.load(); }));
}

TEST(RunBlocking, AJobNotStartedWhenItsTaskIsAbortedIsSkipped) {
  // With a single blocking thread, the second job has to queue behind the first.
  Runtime rt({.worker_threads = 1, .max_blocking_threads = 1});
  rt.start();
  JobFlags first;
  JobFlags second;
  auto busy = rt.spawn(wait_for_job(first));  // occupies the only blocking thread
  ASSERT_TRUE(zun::async::testing::eventually([&] { return first.started.load(); }));
  auto queued = rt.spawn(wait_for_job(second));
  // Gives the second task time to reach run_blocking and queue its job before the abort.
  std::this_thread::sleep_for(5ms);
  queued.abort();
  EXPECT_TRUE(queued.blocking_join_for(5s).error().is_aborted());
  first.release = true;
  // Released too, so the second job would end if it ever started.
  second.release = true;
  EXPECT_EQ(busy.blocking_join().value(), 1);
  std::this_thread::sleep_for(5ms);
  // The blocking thread became free and a pause passed, yet the queued job never started: aborting
  // its task dropped it.
  EXPECT_FALSE(second.started.load());
}

TEST(Guarded, WithLockRunsTheBodyUnderTheLockAndReturnsItsResult) {
  Guarded<std::vector<int>> g;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&g, t] {
      // 8 threads × 1000 pushes must give 8000 entries; any push lost to a race would make the
      // count smaller.
      for (int i = 0; i < 1000; ++i) g.with_lock([&](std::vector<int>& v) { v.push_back(t); });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(g.with_lock([](const std::vector<int>& v) { return v.size(); }), 8000u);
  // Through a const reference, with_lock must still accept a body that takes const data.
  const auto& cg = g;
  EXPECT_EQ(cg.with_lock([](const std::vector<int>& v) { return v.empty(); }), false);
  g.set({1, 2});
  EXPECT_EQ(g.get(), (std::vector<int>{1, 2}));
}

// The lock can never be held across co_await: bodies that return awaitables do not compile.
auto sync_body = [](int& v) { return v + 1; };
auto coroutine_body = [](int&) -> asio::awaitable<void> { co_return; };
auto op_body = [](int&) { return asio::post(asio::use_awaitable); };
// A body returning a plain value is accepted; a coroutine and a function returning an asio
// operation are both rejected, because both return awaitables.
static_assert(SyncLockBody<decltype(sync_body), int&>);
static_assert(!SyncLockBody<decltype(coroutine_body), int&>);
static_assert(!SyncLockBody<decltype(op_body), int&>);
static_assert(AwaitableResult<asio::awaitable<int>>);
static_assert(!AwaitableResult<int>);

// CanWithLock checks that with_lock itself is constrained, so the call is ill-formed for a
// coroutine body and not just rejected by the concept.
template <class G, class F>
concept CanWithLock = requires(G& g, F f) {
  g.with_lock(f);
};
static_assert(CanWithLock<Guarded<int>, decltype(sync_body)>);
static_assert(!CanWithLock<Guarded<int>, decltype(coroutine_body)>);

TEST(ThreadName, CutTo15BytesWithoutSplittingACharacter) {
  // "zun-audio-engine" is 16 bytes, one over the limit, so its last byte is cut.
  EXPECT_EQ(thread_name_for("zun-audio-engine"), "zun-audio-engin");
  EXPECT_EQ(thread_name_for("zun-rt-0"), "zun-rt-0");
  // 11 ASCII bytes plus three two-byte sequences make 17 bytes; the 15-byte cut keeps the first
  // two sequences whole.
  EXPECT_EQ(thread_name_for("zun-viewer-\xc3\xa9\xc3\xa9\xc3\xa9"), "zun-viewer-\xc3\xa9\xc3\xa9");
  // A fresh thread is renamed so the test thread keeps its own name; the name read back is
  // truncated the same way.
  std::thread([] {
    set_current_thread_name("zun-screen-capture");
    EXPECT_EQ(current_thread_name(), "zun-screen-capt");
  }).join();
}

}  // namespace
