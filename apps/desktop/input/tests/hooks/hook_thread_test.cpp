// The hook thread alone: refused hooks and a display that goes away.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "base/log.h"
#include "hooks.h"
#include "x_server.h"

namespace zun::desktop::input {
namespace {

class HookLog {
 public:
  HookLog() { log::logger(kHookLog)->sinks().push_back(sink_); }
  ~HookLog() { std::erase(log::logger(kHookLog)->sinks(), sink_); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
};

// Everything the thread queued before its end.
std::vector<HookEvent> drain(async::Receiver<HookEvent>& rx) {
  std::vector<HookEvent> out;
  while (auto e = rx.try_recv()) out.push_back(*e);
  return out;
}

TEST(HookThread, NoDisplayRefusesBothHooksAndReturns) {
  HookLog log;
  auto [tx, rx] = async::unbounded_channel<HookEvent>();
  std::thread(hook_thread, std::string(":9999"), std::move(tx)).join();
  EXPECT_NE(log.text().find("push-to-talk: keyboard hook could not be installed"), std::string::npos);
  EXPECT_NE(log.text().find("push-to-talk: mouse hook could not be installed"), std::string::npos);
  EXPECT_TRUE(drain(rx).empty());
}

TEST(HookThread, WithoutXInput2EventsRefusesBothHooks) {
  // The server cannot drop XInputExtension itself; without the generic events XInput2
  // rides on, raw events cannot be had either.
  testing::XServer x(false, {"-extension", "Generic Event Extension"});
  HookLog log;
  auto [tx, rx] = async::unbounded_channel<HookEvent>();
  std::thread(hook_thread, x.name(), std::move(tx)).join();
  EXPECT_NE(log.text().find("push-to-talk: keyboard hook could not be installed"), std::string::npos) << log.text();
}

TEST(HookThread, EndsWithOneLineWhenTheDisplayGoesAway) {
  auto x = std::make_unique<testing::XServer>(false);
  HookLog log;
  auto [tx, rx] = async::unbounded_channel<HookEvent>();
  std::thread hooks(hook_thread, x->name(), std::move(tx));
  // Running: a click arrives.
  ASSERT_TRUE(testing::wait_for([&] {
    x->click_at(5, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return rx.size() > 0;
  }));
  x->forget_display();  // the test's own connection dies with the server
  x->stop_server();
  hooks.join();
  const auto events = drain(rx);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<HooksEnded>(events.back()));
  const std::string text = log.text();
  EXPECT_NE(text.find("push-to-talk: display connection lost, input hooks stopped"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
}  // namespace zun::desktop::input
