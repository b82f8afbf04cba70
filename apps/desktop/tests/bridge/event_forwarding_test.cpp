/*
 * Tests spawn_event_forwarding, which reads client events from a ClientEventSource subscription.
 * For each event it does the native side effects through the ViewerWindows, InlineView and
 * TrayChecks entries in the Registry, then emits the event to the page. Native and Page write into
 * one shared Log, so a test reads the whole order of effects from it. The returned AnswerOrder's
 * when_ready runs a callback only after the events published before it have been emitted and the
 * page has taken them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "base/async/runtime.h"
#include "desktop/event_forwarding.h"

namespace zun::desktop {
namespace {

using namespace std::chrono_literals;
using client_core::ClientEvent;

// One log of everything the forwarding did, native side and page alike, in order.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  // Returns the lines so far and leaves the log empty, so each wait_for sees only new lines.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
};

struct Native final : ViewerWindows, InlineView, TrayChecks {
  explicit Native(Log& to) : log(to) {}
  void close(model::Snowflake user) override { log.add("close " + std::to_string(user.get())); }
  void close_all() override { log.add("close all"); }
  std::optional<model::Snowflake> shown_user() override { return shown; }
  void hide() override { log.add("hide"); }
  void show_voice_state(bool mute, bool deaf) override {
    // Writes M only when muted and not deafened, and D when deafened: voice(true, true) gives
    // "tray mD" and voice(true, false) gives "tray Md".
    log.add(std::string("tray ") + (mute && !deaf ? "M" : "m") + (deaf ? "D" : "d"));
  }
  Log& log;
  std::optional<model::Snowflake> shown;
};

// A page that takes each event at once, or, when holding, keeps the callers of
// after_delivered waiting until release().
struct Page final : PageEvents {
  explicit Page(Log& to) : log(to) {}
  void emit(std::string_view name, std::string payload) override { log.add(std::string(name) + " " + payload); }
  void after_delivered(std::function<void()> then) override {
    std::unique_lock lock(mutex);
    if (!holding) {
      // Unlocks before running the callback, so the callback can log or call into the page again
      // without this mutex held.
      lock.unlock();
      then();
      return;
    }
    held.push_back(std::move(then));
  }
  void release() {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex);
      holding = false;
      // Takes the held callbacks under the lock and runs them outside it, on the calling thread.
      ready.swap(held);
    }
    for (auto& then : ready) then();
  }
  Log& log;
  std::mutex mutex;
  bool holding = false;
  std::vector<std::function<void()>> held;
};

struct Source final : ClientEventSource {
  EventSubscription subscribe() override {
    auto [tx, rx] = async::unbounded_channel<ClientEvent>();
    sender = std::move(tx);
    // The receiver is paired with the number of events published so far.
    return {std::move(rx), published_count.load()};
  }
  std::uint64_t published() const override { return published_count.load(); }
  bool publish(ClientEvent event) {
    // The count rises before the event is sent.
    ++published_count;
    return sender->send(std::move(event)).has_value();
  }
  std::optional<async::Sender<ClientEvent>> sender;
  std::atomic<std::uint64_t> published_count{0};
};

struct ForwardingTest : ::testing::Test {
  async::Runtime runtime{async::RuntimeOptions{.worker_threads = 2, .name = "t"}};
  Registry registry;
  Log log;
  std::shared_ptr<Native> native = std::make_shared<Native>(log);
  Source source;
  std::shared_ptr<Page> page = std::make_shared<Page>(log);
  std::shared_ptr<AnswerOrder> order;

  void SetUp() override {
    registry.manage<ViewerWindows>(native);
    registry.manage<InlineView>(native);
    registry.manage<TrayChecks>(native);
    // The forwarding subscribes here, before the runtime starts, which is why run() can publish
    // before start().
    order = spawn_event_forwarding(runtime, registry, source, page);
  }
  // Events sent before the runtime starts are not missed: the subscription came first.
  std::vector<std::string> run(std::vector<ClientEvent> events, std::size_t expect) {
    for (auto& e : events) EXPECT_TRUE(source.publish(std::move(e)));
    runtime.start();
    return wait_for(expect);
  }
  std::vector<std::string> wait_for(std::size_t expect) {
    // Polls every 10 ms for up to 500 rounds, about 5 seconds, then takes whatever arrived.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(log.mutex);
        if (log.lines.size() >= expect) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    return log.take();
  }
};

ClientEvent watching(std::uint64_t user, bool on) {
  return ClientEvent{model::WatchingPayload{model::Snowflake(user), on}};
}
ClientEvent voice(bool mute, bool deaf) {
  model::VoiceStatus status;
  status.self_mute = mute;
  status.self_deaf = deaf;
  return ClientEvent{status};
}

TEST_F(ForwardingTest, WatchingFalseClosesTheViewerAndHidesOnlyThatUsersInlineView) {
  native->shown = model::Snowflake(7);
  // User 7 is shown inline. watching(8, false) closes only viewer 8, while watching(7, false) also
  // hides the inline view. Each native step comes before its page event, which gives six lines.
  auto lines = run({watching(7, true), watching(8, false), watching(7, false)}, 6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], R"(client://event {"type":"watching","data":{"userId":"7","watching":true}})");
  EXPECT_EQ(lines[1], "close 8");
  EXPECT_EQ(lines[2], R"(client://event {"type":"watching","data":{"userId":"8","watching":false}})");
  EXPECT_EQ(lines[3], "close 7");
  EXPECT_EQ(lines[4], "hide");
  EXPECT_EQ(lines[5], R"(client://event {"type":"watching","data":{"userId":"7","watching":false}})");
}

TEST_F(ForwardingTest, VoiceSetsTheTrayChecksBeforeTheEventAndManyKeepTheirOrder) {
  std::vector<ClientEvent> events{voice(true, true), voice(true, false)};
  for (int i = 0; i < 1000; ++i) events.push_back(ClientEvent{model::ClientError::storage(std::to_string(i))});
  // The 1004 lines are a tray line and an event for each of the two voice events, then 1000
  // errors. The errors start at index 4 and must keep their order.
  auto lines = run(std::move(events), 1004);
  ASSERT_EQ(lines.size(), 1004u);
  EXPECT_EQ(lines[0], "tray mD");
  EXPECT_TRUE(lines[1].starts_with("client://event {\"type\":\"voice\"")) << lines[1];
  EXPECT_EQ(lines[2], "tray Md");
  for (int i = 0; i < 1000; ++i) {
    EXPECT_NE(lines[4 + i].find("storage: " + std::to_string(i) + "\""), std::string::npos) << lines[4 + i];
  }
}

TEST_F(ForwardingTest, AnAnswerComesAfterTheEventsPublishedBeforeIt) {
  bool early = false;
  order->when_ready([&] {
    early = true;
    log.add("answer 0");
  });
  // With nothing published, when_ready runs its callback synchronously.
  EXPECT_TRUE(early) << "nothing published: the answer goes at once";
  log.take();
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(source.publish(voice(false, false)));
  order->when_ready([&] { log.add("answer 1"); });
  EXPECT_TRUE(log.take().empty()) << "the forwarding has not run yet";
  runtime.start();
  // The 401 lines are a tray line and an event for each of the 200 voice events, then the answer
  // last.
  auto lines = wait_for(401);
  ASSERT_EQ(lines.size(), 401u);
  EXPECT_EQ(lines.back(), "answer 1");
}

TEST_F(ForwardingTest, AnAnswerWaitsUntilThePageHasTakenTheEvents) {
  page->holding = true;
  runtime.start();
  EXPECT_TRUE(source.publish(voice(true, false)));
  // These are two lines, the tray line and the event, but the page has not yet run its
  // after_delivered callbacks.
  ASSERT_EQ(wait_for(2).size(), 2u);
  order->when_ready([&] { log.add("answer"); });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(log.take().empty());
  page->release();
  // release() runs the held callback on this thread, so the answer is in the log as soon as it
  // returns.
  EXPECT_EQ(log.take(), std::vector<std::string>{"answer"});
}

}  // namespace
}  // namespace zun::desktop
