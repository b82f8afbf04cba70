/*
 * Tests for ExitPath, which holds back the first exit request, winds services down on the runtime
 * within a time limit, and then asks the event loop to exit. Fixture stands in for the loop: its
 * ask-exit callback records the code and re-enters on_exit_requested as a real loop would,
 * counting each request that passes, or refuses so the process is ended directly. Services are
 * registered in the Registry by interface: SlowCore shuts down after a timer, and Steps logs the
 * order of the wind-down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async/runtime.h"
#include "desktop/event_forwarding.h"
#include "desktop/exit_path.h"

namespace zun::desktop {
namespace {

using namespace std::chrono_literals;

// Counts started and completed shutdowns separately, so a test can tell a shutdown that began but
// was abandoned at the limit (calls 1, finished 0).
class SlowCore final : public CoreService {
 public:
  explicit SlowCore(std::chrono::milliseconds takes) : takes_(takes) {}
  boost::asio::awaitable<void> shutdown() override {
    ++calls;
    auto ex = co_await boost::asio::this_coro::executor;
    // The timer runs on the coroutine's own executor, so the wait holds the runtime task rather
    // than a test thread.
    boost::asio::steady_timer timer(ex, takes_);
    co_await timer.async_wait(boost::asio::use_awaitable);
    ++finished;
  }
  std::atomic<int> calls{0}, finished{0};

 private:
  std::chrono::milliseconds takes_;
};

// The event loop stand-in: exit requests from the task come back through on_exit_requested.
struct Loop {
  // asked records every exit code requested, passed counts requests that on_exit_requested let
  // through, and accepts set to false simulates a loop that is already gone.
  std::mutex mutex;
  std::vector<int> asked;
  std::atomic<int> passed{0};
  bool accepts = true;
};

struct Fixture {
  // ExitPath is built before the runtime starts. It lives behind a unique_ptr because the loop
  // callback calls back into exit, which must already be set when the task runs.
  explicit Fixture(std::chrono::milliseconds limit, bool accepts = true) {
    loop.accepts = accepts;
    exit = std::make_unique<ExitPath>(
        runtime, registry,
        [this](int code) {
          if (!loop.accepts) return false;
          std::lock_guard lock(loop.mutex);
          loop.asked.push_back(code);
          if (exit->on_exit_requested()) ++loop.passed;
          return true;
        },
        [this](int code) { ended_now = code + 1; }, limit);
    runtime.start();
  }
  // The runtime is stopped and joined before the members go, so the wind-down task cannot outlive
  // exit or loop.
  ~Fixture() {
    runtime.stop();
    runtime.join();
  }
  // Polls every 5 ms until n requests have passed or the time is up, then reports whether the
  // count was reached.
  bool wait_passed(int n, std::chrono::milliseconds within = 5s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (loop.passed.load() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    return loop.passed.load() >= n;
  }
  async::Runtime runtime{async::RuntimeOptions{.worker_threads = 2, .name = "exit-test"}};
  Registry registry;
  Loop loop;
  std::atomic<int> ended_now{0};
  std::unique_ptr<ExitPath> exit;
};

// The held-back first request starts the task, which shuts the core down (20 ms) and then asks the
// loop to exit with code 0; that request passes.
TEST(ExitPath, FirstRequestIsHeldBackThenTheTaskExitsWithZero) {
  Fixture f(1s);
  auto core = std::make_shared<SlowCore>(20ms);
  f.registry.manage<CoreService>(core);
  EXPECT_FALSE(f.exit->on_exit_requested()) << "the first request is refused";
  EXPECT_TRUE(f.exit->exiting());
  ASSERT_TRUE(f.wait_passed(1));
  EXPECT_EQ(core->calls.load(), 1);
  EXPECT_EQ(core->finished.load(), 1);
  std::lock_guard lock(f.loop.mutex);
  EXPECT_EQ(f.loop.asked, std::vector<int>{0});
}

// The core takes a minute, so the task is still running; a request while exiting starts nothing
// new, and only one shutdown call is seen after 50 ms.
TEST(ExitPath, SecondRequestPassesAtOnceAndOnlyOneTaskRuns) {
  Fixture f(10s);
  auto core = std::make_shared<SlowCore>(std::chrono::milliseconds(60'000));
  f.registry.manage<CoreService>(core);
  EXPECT_FALSE(f.exit->on_exit_requested());
  f.exit->request_exit();  // already exiting: no second task
  EXPECT_TRUE(f.exit->on_exit_requested()) << "the second request passes";
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(core->calls.load(), 1);
}

// The 150 ms limit is far below the core's minute, so the exit passes while the shutdown never
// finishes.
TEST(ExitPath, StalledCoreIsDroppedAtTheLimit) {
  Fixture f(150ms);
  auto core = std::make_shared<SlowCore>(std::chrono::milliseconds(60'000));
  f.registry.manage<CoreService>(core);
  f.exit->request_exit();
  ASSERT_TRUE(f.wait_passed(1, 5s)) << "the exit goes on without the core";
  EXPECT_EQ(core->finished.load(), 0);
}

// With no CoreService registered, the wind-down skips the core and the exit passes without
// waiting.
TEST(ExitPath, NoCoreRegisteredExitsAtOnce) {
  Fixture f(1s);
  f.exit->request_exit();
  ASSERT_TRUE(f.wait_passed(1));
}

TEST(ExitPath, LoopGoneEndsTheProcessDirectly) {
  // The loop refuses the request, so ExitPath ends the process itself, and ended_now reads 1,
  // meaning code 0.
  Fixture f(1s, /*accepts=*/false);
  f.exit->request_exit();
  for (int i = 0; i < 400 && f.ended_now.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(f.ended_now.load(), 1) << "ended with code 0";
}

// The order of the wind-down's steps, and of an install at exit.
struct Steps final : ViewerWindows, InlineView, CoreService, PendingInstall {
  void close(model::Snowflake) override { add("viewer"); }
  void close_all() override { add("viewers"); }
  std::optional<model::Snowflake> shown_user() override { return std::nullopt; }
  void hide() override { add("inline"); }
  boost::asio::awaitable<void> shutdown() override {
    add("core");
    co_return;
  }
  bool pending() const override { return has_pending; }
  boost::asio::awaitable<void> install_at_exit() override {
    add("install");
    co_return;
  }
  void add(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }
  std::mutex mutex;
  std::vector<std::string> steps;
  bool has_pending = false;
};

// Each case uses a fresh fixture. The wind-down closes all viewers at once (not one by one), hides
// the inline view and shuts the core down, and a pending install comes before all of them.
TEST(ExitPath, WindsDownViewersInlineViewThenCoreAndInstallsAPendingUpdateFirst) {
  for (const bool pending : {false, true}) {
    Fixture f(1s);
    auto steps = std::make_shared<Steps>();
    steps->has_pending = pending;
    f.registry.manage<ViewerWindows>(steps);
    f.registry.manage<InlineView>(steps);
    f.registry.manage<CoreService>(steps);
    f.registry.manage<PendingInstall>(steps);
    f.exit->request_exit();
    ASSERT_TRUE(f.wait_passed(1));
    std::vector<std::string> expected = {"viewers", "inline", "core"};
    if (pending) expected.insert(expected.begin(), "install");
    std::lock_guard lock(steps->mutex);
    EXPECT_EQ(steps->steps, expected) << pending;
  }
}

}  // namespace
}  // namespace zun::desktop
