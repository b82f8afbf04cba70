/*
 * Checks idle_pass against the threshold case by case, then start_idle_monitor end to end with
 * scripted sources and a recording sink, and last the X source with no display to reach. The sink
 * stores every set_idle call under a mutex and lets a test block until enough calls have come,
 * since reports arrive on the monitor's thread. Each threaded test requests stop at its end, but
 * the detached thread may still run after that, so everything it touches is held through shared
 * pointers.
 */
#include "desktop_idle/idle_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/async/thread_name.h"

using namespace std::chrono_literals;
using zun::desktop::idle::IdleConfig;
using zun::desktop::idle::IdleSink;
using zun::desktop::idle::IdleSource;

namespace {

class RecordingSink final : public IdleSink {
 public:
  // Wakes any waiter after each call, so wait_for_calls sees the count rise as soon as a report
  // lands.
  void set_idle(bool idle) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(idle);
    changed_.notify_all();
  }
  std::vector<bool> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Returns false when the limit passes first; the tests turn that into an assertion failure.
  bool wait_for_calls(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> calls_;
};

struct PassCase {
  const char* name;
  std::optional<std::chrono::milliseconds> since;
  std::vector<bool> expected;
};

TEST(IdlePass, ReportsIdleFromTheThresholdOnAndNothingOnFailure) {
  // The cases straddle the 600'000 ms threshold: 599'999 stays active and 600'000 is already idle,
  // because the comparison is >=.
  const PassCase cases[] = {
      {"just under", 599'999ms, {false}}, {"exactly the threshold", 600'000ms, {true}},
      {"far over", 86'400'000ms, {true}}, {"fresh input", 0ms, {false}},
      {"failed read", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    // The source simply returns the case's value, so each pass reads exactly what the case
    // scripts.
    const IdleSource source = [&] { return c.since; };
    zun::desktop::idle::idle_pass(source, sink, zun::desktop::idle::kIdleThreshold);
    EXPECT_EQ(sink.calls(), c.expected) << c.name;
  }
}

TEST(IdleMonitor, FirstPassRunsAtOnceOnTheNamedThread) {
  auto sink = std::make_shared<RecordingSink>();
  std::stop_source stop;
  // Shared with the thread, which may outlive this test.
  struct Seen {
    std::mutex mutex;
    std::string thread_name;
  };
  auto seen = std::make_shared<Seen>();
  const IdleSource source = [seen]() -> std::optional<std::chrono::milliseconds> {
    std::lock_guard lock(seen->mutex);
    seen->thread_name = zun::async::current_thread_name();
    return 600'000ms;
  };
  // A period of an hour: a report seen now can only be the first pass, before any sleep.
  ASSERT_TRUE(zun::desktop::idle::start_idle_monitor(sink, IdleConfig{.period = 1h}, source, stop.get_token()));
  // A ten-second limit only bounds a stuck thread; a working monitor reports almost at once.
  ASSERT_TRUE(sink->wait_for_calls(1, 10s));
  stop.request_stop();
  EXPECT_EQ(sink->calls(), std::vector<bool>{true});
  std::lock_guard lock(seen->mutex);
  EXPECT_EQ(seen->thread_name, "zun-idle");
}

TEST(IdleMonitor, ReportsEveryPassFollowingTheSource) {
  auto sink = std::make_shared<RecordingSink>();
  std::stop_source stop;
  auto pass = std::make_shared<std::atomic<int>>(0);
  // Active, active, idle, idle, active again: every pass reports, changed or not.
  const IdleSource source = [pass]() -> std::optional<std::chrono::milliseconds> {
    // Passes count from 0: with a 2'000 ms threshold, passes 0 and 1 read 1'000 (active), 2 and 3
    // read 2'500 (idle), and every later pass reads 10 (active).
    const int at = (*pass)++;
    if (at < 2) return 1'000ms;
    if (at < 4) return 2'500ms;
    return 10ms;
  };
  ASSERT_TRUE(zun::desktop::idle::start_idle_monitor(sink, IdleConfig{.period = 5ms, .threshold = 2'000ms}, source,
                                                     stop.get_token()));
  ASSERT_TRUE(sink->wait_for_calls(5, 10s));
  stop.request_stop();
  const auto calls = sink->calls();
  // Only the first five are compared, since with a 5 ms period more passes may land before the
  // stop takes effect.
  const std::vector<bool> first_five(calls.begin(), calls.begin() + 5);
  EXPECT_EQ(first_five, (std::vector<bool>{false, false, true, true, false}));
}

TEST(IdleMonitor, ASourceThatAlwaysFailsNeverReports) {
  auto sink = std::make_shared<RecordingSink>();
  std::stop_source stop;
  auto passes = std::make_shared<std::atomic<int>>(0);
  const IdleSource source = [passes]() -> std::optional<std::chrono::milliseconds> {
    ++*passes;
    return std::nullopt;
  };
  ASSERT_TRUE(zun::desktop::idle::start_idle_monitor(sink, IdleConfig{.period = 1ms}, source, stop.get_token()));
  while (passes->load() < 20) std::this_thread::sleep_for(1ms);
  stop.request_stop();
  // Twenty failed reads without a single report show that a nullopt pass stays silent.
  EXPECT_TRUE(sink->calls().empty());
}

TEST(XScreenSaverSource, NoDisplayReadsNothing) {
  ::setenv("DISPLAY", ":65000", 1);
  const auto source = zun::desktop::idle::x_screensaver_source();
  // No server listens on that display number, so open fails; the second call shows that the retry
  // on a later pass fails cleanly too.
  EXPECT_EQ(source(), std::nullopt);
  EXPECT_EQ(source(), std::nullopt);
}

}  // namespace
