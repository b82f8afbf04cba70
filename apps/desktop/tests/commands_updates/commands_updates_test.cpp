// The update commands through the dispatcher: their answers as the page receives them, and
// what each does to the updater.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/async/runtime.h"
#include "desktop/command_groups.h"
#include "desktop/commands.h"
#include "desktop_updater/updater.h"

namespace zun::desktop {
namespace {

using namespace std::chrono_literals;
constexpr const char* kIdle = R"({"state":"idle","version":null,"progress":null,"restartIn":null})";

// Each test gets its own running runtime, an empty registry and a handler table filled in the
// constructor. Every command name can therefore be dispatched, and each test decides which state
// is managed.
class CommandsUpdatesTest : public ::testing::Test {
 protected:
  // The runtime is started before any invoke, because the dispatcher runs handlers on it and their
  // replies arrive from its threads.
  CommandsUpdatesTest() {
    rt_.start();
    add_command_groups(handlers_);
  }
  // Stopping and joining here, before the members are destroyed, keeps any reply or recorded hook
  // from touching notes_ or the promise after they are gone.
  ~CommandsUpdatesTest() override {
    rt_.stop();
    rt_.join();
  }

  // The updater with its shell parts recorded; its server is not https, so a check ends
  // before any request.
  std::shared_ptr<updater::Updater> manage_updater() {
    // Every status payload the updater reports is passed to note, so the notes list holds the
    // events the page would receive, interleaved with the recorded shell steps.
    auto updates = std::make_shared<updater::Updates>([this](std::string payload) { note(payload); });
    auto http = http::Client::create(http::ClientOptions{.user_agent = "zun-test"});
    auto check = std::make_shared<updater::CheckConfig>(updater::CheckConfig{.http = std::move(*http)});
    check->server_url = "http://127.0.0.1:9";
    check->running_version = "1.2.3";
    check->arch = "x86_64";
    auto install = std::make_shared<updater::InstallConfig>();
    install->executable = "/nonexistent/zun";
    // The shell hooks only record their call: core shutdown, restart and process exit each add a
    // note, so a test can assert their order against the status events.
    install->shutdown_core = [this]() -> boost::asio::awaitable<void> {
      note("shutdown");
      co_return;
    };
    install->restart = [this](const std::filesystem::path&) { note("restart"); };
    install->exit_process = [this](int code) { note("exit " + std::to_string(code)); };
    // The updater and its Updates state are both registered by type; the first test shows each
    // command being refused when they are not.
    auto updater = std::make_shared<updater::Updater>(updater::Updater{updates, check, install});
    registry_.manage(updates);
    registry_.manage(updater);
    return updater;
  }

  // Sends a named command with an empty JSON object as arguments and blocks until its reply
  // fulfils the promise, returning the ok flag and the JSON text as the page receives them.
  std::pair<bool, std::string> invoke(const std::string& name) {
    std::promise<std::pair<bool, std::string>> answered;
    auto future = answered.get_future();
    CommandCall call{name, CallArgs(std::string("{}")), CommandReply([&answered](bool ok, std::string json) {
                       answered.set_value({ok, std::move(json)});
                     })};
    EXPECT_TRUE(invoke_handler(handlers_, registry_, rt_, call));
    // A reply that never comes fails the comparison as "no answer" after 20 seconds instead of
    // hanging the run.
    if (future.wait_for(20s) != std::future_status::ready) return {false, "no answer"};
    return future.get();
  }

  // Called from runtime threads and from the test thread, so the mutex guards the list; notes()
  // hands back a copy so assertions read a stable snapshot.
  void note(std::string line) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(line));
  }
  std::vector<std::string> notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }

  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 2, .name = "upd-cmd"}};
  Registry registry_;
  CommandHandlers handlers_;
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

// The refusal is itself a JSON string naming the missing parameter: get_update_status needs
// `updates`, while the three others fail on `app`.
TEST_F(CommandsUpdatesTest, WithoutTheUpdaterTheFrameRefusesByParameter) {
  EXPECT_EQ(invoke("get_update_status"),
            std::pair(false, std::string(R"("state not managed for field `updates` on command `get_update_status`")")));
  for (const char* name : {"check_for_updates", "defer_update", "install_update"}) {
    EXPECT_EQ(invoke(name),
              std::pair(false, "\"state not managed for field `app` on command `" + std::string(name) + "`\""));
  }
}

TEST_F(CommandsUpdatesTest, StatusCheckDeferAndAnInstallWithNothingPending) {
  auto updater = manage_updater();
  EXPECT_EQ(invoke("get_update_status"), std::pair(true, std::string(kIdle)));
  EXPECT_EQ(invoke("install_update"), std::pair(true, std::string("null")));
  EXPECT_TRUE(notes().empty()) << "nothing reported, nothing stopped";
  // The check runs on its own; its outcome reaches the page only as events.
  EXPECT_EQ(invoke("check_for_updates"), std::pair(true, std::string("null")));
  // Polls for up to 2 seconds (400 x 5 ms) until both events, checking then error, have been
  // noted.
  for (int i = 0; i < 400 && notes().size() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(notes(),
            (std::vector<std::string>{R"({"state":"checking","version":null,"progress":null,"restartIn":null})",
                                      R"({"state":"error","version":null,"progress":null,"restartIn":null})"}));
  // Deferring only sets the flag; with no countdown running it reports nothing, so the notes stay
  // at two.
  EXPECT_EQ(invoke("defer_update"), std::pair(true, std::string("null")));
  EXPECT_TRUE(updater->updates->deferred());
  EXPECT_EQ(notes().size(), 2u) << "no countdown: no event";
}

TEST_F(CommandsUpdatesTest, AFailingInstallReportsErrorAndRestarts) {
  auto updater = manage_updater();
  // A pending update whose file does not exist and whose signature is not valid, so the install
  // must fail after the core is shut down.
  updater->updates->set_pending(updater::PendingUpdate{"1.2.4", "/nonexistent/.zun-update-0", "not a signature"});
  EXPECT_EQ(invoke("install_update"), std::pair(true, std::string("null")))
      << "answered only because the recorded restart returns";
  EXPECT_EQ(notes(), (std::vector<std::string>{
                         R"({"state":"installing","version":"1.2.4","progress":null,"restartIn":null})", "shutdown",
                         R"({"state":"error","version":null,"progress":null,"restartIn":null})", "restart"}));
  // The failed install clears the pending update, so a later exit does not retry it.
  EXPECT_FALSE(updater->updates->pending());
}

}  // namespace
}  // namespace zun::desktop
