#pragma once
// What the page sees of the updater ("update://status" and get_update_status), the shared
// record of one process's updater, and the install identifier sent with every check.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "base/json/json.h"

namespace zun::desktop::updater {

enum class UpdateState : std::uint8_t { Idle, Checking, UpToDate, Downloading, Ready, Installing, Error };

constexpr auto json_enum(UpdateState) {
  using E = UpdateState;
  return zun::json::enumeration<E>("UpdateState", {{E::Idle, "idle"},
                                                   {E::Checking, "checking"},
                                                   {E::UpToDate, "upToDate"},
                                                   {E::Downloading, "downloading"},
                                                   {E::Ready, "ready"},
                                                   {E::Installing, "installing"},
                                                   {E::Error, "error"}});
}

struct UpdateStatus {
  UpdateState state = UpdateState::Idle;
  std::optional<std::string> version;
  std::optional<float> progress;
  std::optional<std::uint32_t> restart_in;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("UpdateStatus", field<&UpdateStatus::state>("state"), field<&UpdateStatus::version>("version"),
                  field<&UpdateStatus::progress>("progress"), field<&UpdateStatus::restart_in>("restartIn"));
  }
};

// Equal as the page would see them; a NaN progress equals nothing.
bool same_status(const UpdateStatus& a, const UpdateStatus& b);

// The package that passed verification, waiting to be installed.
struct PendingUpdate {
  std::string version;
  std::filesystem::path package;  // beside the executable, mode 0700
};

// One per process. The locks are short and never held across a wait.
class Updates {
 public:
  using Emit = std::function<void(std::string payload_json)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit Updates(
      Emit emit, Clock clock = [] { return std::chrono::steady_clock::now(); });

  std::chrono::steady_clock::time_point started() const { return started_; }
  std::chrono::steady_clock::time_point now() const { return clock_(); }
  UpdateStatus status() const;
  // Stores the status; the page gets it only when it differs from the stored one.
  void emit_status(UpdateStatus status);

  // The check's permit: taken only when free, never waited for.
  bool try_begin_check() { return !checking_.exchange(true); }
  void end_check() { checking_.store(false); }

  std::optional<PendingUpdate> pending() const;
  void set_pending(PendingUpdate update);
  std::optional<PendingUpdate> take_pending();

  void defer() { deferred_.store(true, std::memory_order_relaxed); }
  bool deferred() const { return deferred_.load(std::memory_order_relaxed); }

 private:
  const Emit emit_;
  const Clock clock_;
  const std::chrono::steady_clock::time_point started_;
  mutable std::mutex mutex_;
  UpdateStatus status_;
  std::optional<PendingUpdate> pending_;
  std::atomic<bool> checking_{false};
  std::atomic<bool> deferred_{false};
};

// A uniform number in [0, n) (n = 0 counts as 1) from the thread's generator.
std::uint64_t random_below(std::uint64_t n);

// The identifier in "install-id" of `data_dir` when it holds 32 hex digits (white space
// around them ignored, letter case kept); else a new lower-case one, written with its
// folders (a failed write is logged at debug level; the new one is returned all the same).
std::string load_install_id(const std::filesystem::path& data_dir, std::mt19937_64& random);

// "$XDG_DATA_HOME/Zun" (or "~/.local/share/Zun"); none without either.
std::optional<std::filesystem::path> data_dir();

}  // namespace zun::desktop::updater
