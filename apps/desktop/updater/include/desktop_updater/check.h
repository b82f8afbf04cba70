#pragma once
// One update check from its guards to its end, and the schedule that runs them.
//
//   auto updates = std::make_shared<Updates>(emit);
//   co_await check(updates, config);      // the schedule and the page's "check now"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.h"
#include "desktop_updater/status.h"

namespace zun::desktop::updater {

inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

struct CheckConfig {
  std::string server_url;  // the default server: https only
  std::string running_version;
  std::string arch;                                                // "x86_64", "aarch64", …
  std::string public_key;                                          // Base64 of the minisign public key file
  std::filesystem::path package_dir;                               // beside the executable
  std::function<std::optional<std::filesystem::path>()> data_dir;  // where "install-id" lives
  http::Client http;
  std::function<bool()> voice_idle;  // not in, joining or rejoining a voice channel
  // The install of the pending update (with a restart); the install issue's steps.
  std::function<boost::asio::awaitable<void>(bool restart)> install;
  std::chrono::milliseconds countdown{10'000};
  std::chrono::seconds startup_window{120};
  std::uint64_t max_package_bytes = kMaxPackageBytes;
};

// The manifest's address for this build: https only.
Result<std::string, TextError> endpoint_url(const CheckConfig& config, const std::optional<std::string>& install_id);

// Never fails: every failure ends in the status "error" and a log line. A check started
// while another runs, or while an update is pending, does nothing.
boost::asio::awaitable<void> check(std::shared_ptr<Updates> updates, std::shared_ptr<const CheckConfig> config);

// The waits of the schedule: 5 s, then 3 h plus up to 1199 s after each check ends.
std::chrono::seconds first_check_delay();
std::chrono::seconds next_check_delay(std::uint64_t (*random_below)(std::uint64_t));

// Runs checks on the schedule until the runtime stops.
boost::asio::awaitable<void> check_loop(std::shared_ptr<Updates> updates, std::shared_ptr<const CheckConfig> config);

}  // namespace zun::desktop::updater
