// Update checks against the fake chat service's update route over TLS, with packages signed
// by the minisign tool at test time.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "chat_server/chat_server.h"
#include "desktop_updater/check.h"
#include "desktop_updater/minisign.h"

namespace zun::desktop::updater {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::ChatServer;
using fixtures::Fault;

std::string read_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Padded Base64, because the config and manifest carry the key and signature files as Base64 of
// their whole text. Three bytes make four characters; a one-byte tail gives two characters and
// "==", a two-byte tail three and "=", so "M" (0x4D) becomes "TQ==".
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

class UpdateCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GTEST_SKIP here skips every test in the suite when the minisign tool cannot run.
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  }

  // The server is started in the initializer, before the body makes the folder. Two passwordless
  // keys, a and b, are made so that a package signed with b can be refused.
  UpdateCheck() : server_(start()) {
    std::string pattern = (stdfs::temp_directory_path() / "zun-update-check-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    stdfs::create_directories(dir_ / "bin");
    stdfs::create_directories(dir_ / "data");
    for (const char* name : {"a", "b"}) {
      const std::string cmd = "minisign -G -W -p " + (dir_ / (std::string(name) + ".pub")).string() + " -s " +
                              (dir_ / (std::string(name) + ".key")).string() + " >/dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // 200,000 bytes lies above the 100,000-byte cap that the over-the-cap row sets, and is large
    // enough for many progress reports.
    package_ = std::string(200'000, 'p');
    rt_.start();
  }
  ~UpdateCheck() override {
    // The runtime is stopped and joined before the folder its tasks use is removed.
    rt_.stop();
    rt_.join();
    stdfs::remove_all(dir_);
  }

  static ChatServer start() {
    fixtures::Config config;
    config.tls = true;
    auto server = ChatServer::start(config);
    if (!server) throw std::runtime_error(server.error().message);
    return std::move(*server);
  }

  // The package signed with `key`; the signature file's text as Base64.
  std::string sign(const std::string& key, const std::string& comment, bool legacy = false) {
    std::ofstream(dir_ / "package", std::ios::binary) << package_;
    // The old signature goes first, so a failed signing cannot leave the previous .minisig to be
    // read. comment sits inside single quotes in a shell command, so it must not contain one.
    stdfs::remove(dir_ / "package.minisig");
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                            (dir_ / (key + ".key")).string() + " -m " + (dir_ / "package").string() + " -t '" +
                            comment + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return base64(read_text(dir_ / "package.minisig"));
  }

  void offer(const std::string& version, const std::string& signature, bool chunked = false) {
    // The manifest offers one linux-x86_64 package at the server's package route, with the
    // signature inline; chunked is handed to the server together with the package.
    const std::string manifest = R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":")" +
                                 server_.base_url() + R"(/v1/update-packages/zun","signature":")" + signature + "\"}}}";
    server_.set_update(manifest, package_, chunked);
  }

  std::shared_ptr<CheckConfig> config() {
    // extra_ca_pem makes the client trust the fake server's TLS certificate. running_version 1.2.3
    // and arch x86_64 reappear in the request path the first test expects.
    auto http = http::Client::create(http::ClientOptions{.user_agent = "zun-test", .extra_ca_pem = server_.ca_pem()});
    auto c = std::make_shared<CheckConfig>(CheckConfig{.http = std::move(*http)});
    c->server_url = server_.base_url();
    c->running_version = "1.2.3";
    c->arch = "x86_64";
    c->public_key = base64(read_text(dir_ / "a.pub"));
    c->package_dir = dir_ / "bin";
    c->data_dir = [this] { return std::optional<stdfs::path>(dir_ / "data"); };
    c->voice_idle = [this] { return voice_idle_.load(); };
    // The install hook only records whether a restart was asked for.
    c->install = [this](bool restart) -> boost::asio::awaitable<void> {
      installs_.push_back(restart);
      co_return;
    };
    // A 200 ms countdown keeps the tests that reach the install short.
    c->countdown = 200ms;
    return c;
  }

  std::shared_ptr<Updates> updates(std::chrono::seconds since_start = 30s) {
    // The clock returns start on its first call, which Updates' constructor takes as started_, and
    // start + since_start on every later call. The updater thus sees that much time since start:
    // 30 s lies inside the start-up window and 130 s outside it.
    auto start = std::chrono::steady_clock::now();
    auto updates = std::make_shared<Updates>(
        [this](std::string payload) {
          std::lock_guard lock(mutex_);
          events_.push_back(std::move(payload));
        },
        [start, since_start, calls = std::make_shared<int>(0)] {
          return (*calls)++ == 0 ? start : start + since_start;
        });
    return updates;
  }

  void run(std::shared_ptr<Updates> u, std::shared_ptr<CheckConfig> c) {
    std::shared_ptr<const CheckConfig> config = std::move(c);
    // The check's result is asserted true even in tests that end in the error state; failures show
    // only in the status events.
    ASSERT_TRUE(rt_.block_on(check(std::move(u), std::move(config))));
  }

  std::vector<std::string> states() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      auto value = json::parse(e).value();
      out.push_back(*value.find("state")->as_string());
    }
    return out;
  }

  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    // bin is the package folder, where a failed download must leave nothing behind.
    for (const auto& entry : stdfs::directory_iterator(dir_ / "bin")) names.push_back(entry.path().filename());
    return names;
  }

  stdfs::path dir_;
  std::string package_;
  ChatServer server_;
  async::Runtime rt_{async::RuntimeOptions{.worker_threads = 2, .name = "upd"}};
  // Guards events_, which the Emit callback fills from runtime threads.
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<bool> installs_;
  // Atomic because the meddler thread writes it while the check reads it.
  std::atomic<bool> voice_idle_{true};
};

TEST_F(UpdateCheck, TheRequestNamesThisBuildAndItsInstallation) {
  server_.set_update(std::nullopt, "");
  run(updates(), config());
  const auto log = server_.request_log();
  ASSERT_EQ(log.size(), 1u);
  // The install ID adds exactly 32 characters, as many as load_install_id produces.
  EXPECT_TRUE(log[0].target.starts_with("/v1/updates/stable/linux/x86_64/1.2.3?installId=")) << log[0].target;
  EXPECT_EQ(log[0].target.size(), std::string("/v1/updates/stable/linux/x86_64/1.2.3?installId=").size() + 32);
  EXPECT_EQ(log[0].headers.at("accept"), "application/json");
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "upToDate"}));
}

TEST_F(UpdateCheck, NothingNewerOrAFailureOfTheEndpoint) {
  // Three runs share events_: the same version and an older one both end upToDate, and a 500 from
  // the update route ends in error.
  offer("1.2.3", sign("a", "version:1.2.3"));
  run(updates(), config());
  offer("1.2.2", sign("a", "version:1.2.2"));
  run(updates(), config());
  server_.inject_fault("GET /v1/updates/stable/linux/x86_64/1.2.3", Fault::error(500, 50000, "down"));
  run(updates(), config());
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "upToDate", "checking", "upToDate", "checking", "error"}));
}

TEST_F(UpdateCheck, AnHttpServerIsNeverAsked) {
  auto c = config();
  // Plain HTTP fails before any request reaches the server.
  c->server_url = "http://127.0.0.1:" + std::to_string(server_.port());
  run(updates(), c);
  EXPECT_TRUE(server_.request_log().empty());
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "error"}));
}

TEST_F(UpdateCheck, AVerifiedPackageIsReadyAndInstalledAtStartup) {
  // The tab-separated trusted comment checks that signed_version finds version:1.2.4 after
  // timestamp:1. At 30 s since start the install runs at once with a restart, and ready reports
  // restartIn 10.
  offer("1.2.4", sign("a", "timestamp:1\tversion:1.2.4"));
  auto u = updates(30s);
  run(u, config());
  const auto s = states();
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s.front(), "checking");
  EXPECT_EQ(s.back(), "ready");
  EXPECT_EQ(events_.back(), R"({"state":"ready","version":"1.2.4","progress":null,"restartIn":10})");
  ASSERT_TRUE(u->pending());
  EXPECT_EQ(read_text(u->pending()->package), package_);
  // The stored package is readable, writable and executable by its owner only.
  EXPECT_EQ(stdfs::status(u->pending()->package).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  EXPECT_EQ(installs_, std::vector<bool>{true});
  // Known length: one report per 5 % step, the last at 1.0.
  std::vector<double> progress;
  for (const auto& e : events_) {
    auto value = json::parse(e).value();
    if (*value.find("state")->as_string() == "downloading") progress.push_back(*value.find("progress")->as_float());
  }
  ASSERT_FALSE(progress.empty());
  // Steps of 5 % give at most 21 values from 0.00 to 1.00; the first must be below 0.05 and the
  // last exactly 1.0.
  EXPECT_LE(progress.size(), 21u);
  EXPECT_LT(progress.front(), 0.05);
  EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(UpdateCheck, WithoutALengthOneDownloadingReport) {
  // Without a length, no fraction can be given, so a single downloading report carries progress
  // null.
  offer("1.2.4", sign("a", "version:1.2.4"), /*chunked=*/true);
  run(updates(130s), config());
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "downloading", "ready"}));
  EXPECT_EQ(events_[1], R"({"state":"downloading","version":"1.2.4","progress":null,"restartIn":null})");
  EXPECT_EQ(events_.back(), R"({"state":"ready","version":"1.2.4","progress":null,"restartIn":null})");
  EXPECT_TRUE(installs_.empty());  // past the start-up window: only on command or at exit
}

TEST_F(UpdateCheck, ALegacySignatureIsAccepted) {
  // The -l flag makes a legacy signature, which takes verify_file's path over the raw bytes.
  offer("1.2.4", sign("a", "version:1.2.4", /*legacy=*/true));
  auto u = updates(130s);
  run(u, config());
  EXPECT_TRUE(u->pending());
}

TEST_F(UpdateCheck, PackagesThatFailVerificationLeaveNothing) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
  };
  // cap is reset before each row, so only the over-the-cap row, which lowers it after signing,
  // downloads under a 100,000-byte limit.
  std::uint64_t cap = kMaxPackageBytes;
  // Each row sets up one way to fail: a package signed by b, a changed byte, a signed version
  // 1.2.5 against the offered 1.2.4, a trusted comment without a version: token, and a package
  // over max_package_bytes.
  const std::vector<Row> rows = {
      {"another key", [&] { offer("1.2.4", sign("b", "version:1.2.4")); }},
      {"a tampered byte",
       [&] {
         const auto signature = sign("a", "version:1.2.4");
         // One bit is flipped after signing, so the offered package differs from the signed one.
         // It is flipped back so that later rows sign the original.
         package_[10] ^= 1;
         offer("1.2.4", signature);
         package_[10] ^= 1;
       }},
      {"another version", [&] { offer("1.2.4", sign("a", "version:1.2.5")); }},
      {"no version", [&] { offer("1.2.4", sign("a", "timestamp:1")); }},
      {"over the cap",
       [&] {
         offer("1.2.4", sign("a", "version:1.2.4"));
         cap = 100'000;
       }},
  };
  for (const auto& row : rows) {
    cap = kMaxPackageBytes;
    row.arrange();
    auto c = config();
    c->max_package_bytes = cap;
    auto u = updates(30s);
    {
      std::lock_guard lock(mutex_);
      // Cleared so that states().back() belongs to this row.
      events_.clear();
    }
    run(u, c);
    EXPECT_EQ(states().back(), "error") << row.name;
    EXPECT_FALSE(u->pending()) << row.name;
    // Nothing may stay in bin, not even a partial download.
    EXPECT_TRUE(leftovers().empty()) << row.name;
  }
  EXPECT_TRUE(installs_.empty());
}

TEST_F(UpdateCheck, ADeferralOrAVoiceJoinDuringTheCountdownCallsTheInstallOff) {
  offer("1.2.4", sign("a", "version:1.2.4"));
  for (bool by_voice : {false, true}) {
    auto u = updates(30s);
    auto c = config();
    // A 500 ms countdown with the meddler acting at 200 ms places the deferral or voice join
    // inside the countdown.
    c->countdown = 500ms;
    std::thread meddler([&] {
      std::this_thread::sleep_for(200ms);
      if (by_voice) {
        voice_idle_ = false;
      } else {
        u->defer();
      }
    });
    run(u, c);
    meddler.join();
    // Reset so the second pass starts with voice idle again.
    voice_idle_ = true;
    // The countdown ends in ready with restartIn null, and the install hook never runs.
    EXPECT_EQ(events_.back(), R"({"state":"ready","version":"1.2.4","progress":null,"restartIn":null})");
    EXPECT_TRUE(installs_.empty());
    std::lock_guard lock(mutex_);
    events_.clear();
  }
}

TEST_F(UpdateCheck, TwoChecksAtOnceMakeOneRun) {
  server_.set_update(std::nullopt, "");
  // The server holds the first check for 300 ms. The second check starts 50 ms later while the
  // first is in flight, yet there is only one request and one checking/upToDate pair.
  server_.inject_fault("GET /v1/updates/stable/linux/x86_64/1.2.3", Fault::delayed(300ms));
  auto u = updates();
  std::shared_ptr<const CheckConfig> c = config();
  auto first = rt_.spawn(check(u, c));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(rt_.block_on(check(u, c)));
  ASSERT_TRUE(first.blocking_join());
  EXPECT_EQ(server_.request_log().size(), 1u);
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "upToDate"}));
}

TEST(Schedule, FirstAfterFiveSecondsThenEveryThreeHoursAndABit) {
  EXPECT_EQ(first_check_delay(), std::chrono::seconds(5));
  // A draw of 0 gives 10,800 s, three hours, and a draw of n - 1 gives 11,999 s, so the bound
  // passed is 1,200 and random delays stay between 10,800 and 11,999 s.
  EXPECT_EQ(next_check_delay([](std::uint64_t) -> std::uint64_t { return 0; }), std::chrono::seconds(10800));
  EXPECT_EQ(next_check_delay([](std::uint64_t n) { return n - 1; }), std::chrono::seconds(11999));
  for (int i = 0; i < 200; ++i) {
    const auto d = next_check_delay(random_below);
    EXPECT_GE(d.count(), 10800);
    EXPECT_LE(d.count(), 11999);
  }
}

}  // namespace
}  // namespace zun::desktop::updater
