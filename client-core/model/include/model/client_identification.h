#pragma once
// How the client names itself to the chat service, and the client core's configuration record.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/client_error.h"

namespace zun::model {

inline constexpr std::string_view kClientCoreName = "zun-client";
inline constexpr std::string_view kClientCoreVersion = "0.0.0";
inline constexpr std::string_view kNoConfigDirectory = "no config directory on this system";

// The operating-system word of the user agent and of the identify's "os".
inline constexpr std::string_view kOsWord = "linux";

// The processor word: the machine name the kernel reports ("x86_64", "aarch64", ...).
std::string_view processor_word();

// "{name}/{version} ({os}; {processor})"
std::string user_agent_for(std::string_view name, std::string_view version);

// The text after the first "/" of the user agent's first word (up to the first white space);
// nullopt when that word has no "/" or nothing follows it.
std::optional<std::string> client_version_from_user_agent(std::string_view user_agent);

// A header value may hold visible characters, spaces and tabs, and bytes from 0x80 up; any
// other control character (CR and LF above all) would let the value end the header early.
bool is_valid_header_value(std::string_view value);

// Where the settings files live: the configuration directory joined with the application name.
struct SettingsLocation {
  std::string app_name;
  std::filesystem::path dir;

  friend bool operator==(const SettingsLocation&, const SettingsLocation&) = default;
};

// The client core's configuration. The virtual audio attachment is the client core's to add:
// it names media objects this layer does not know.
struct ClientSettings {
  std::string user_agent;
  std::chrono::milliseconds request_timeout{15'000};
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds gateway_backoff_base{500};
  std::chrono::milliseconds gateway_backoff_max{30'000};
  std::chrono::milliseconds outbox_backoff_base{1'000};
  std::chrono::milliseconds outbox_backoff_max{30'000};
  std::chrono::milliseconds ready_snapshot_wait{10'000};
  std::chrono::milliseconds voice_rejoin_window{120'000};
  std::chrono::milliseconds typing_interval{8'000};
  SettingsLocation storage;
  std::uint64_t message_cache_limit = 200;
  // PEM of one more CA that the HTTP client trusts beside the system store (tests only).
  std::optional<std::string> extra_ca_pem;

  // The defaults, with the configuration directory taken from the environment
  // ($XDG_CONFIG_HOME, else $HOME/.config). Fails with the storage error
  // "no config directory on this system" when there is none.
  static Result<ClientSettings, ClientError> create(std::string_view app_name);

  // The same over a known storage folder, the application name already joined
  // (nullopt: no configuration directory on this system).
  static Result<ClientSettings, ClientError> create_in(std::optional<std::filesystem::path> storage_dir,
                                                       std::string_view app_name);
};

}  // namespace zun::model
