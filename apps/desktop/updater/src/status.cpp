/*
 * Keeps the updater's shared state, the last status and a pending update, behind one mutex.
 * emit_status stores each status and sends it as JSON through the Emit callback only when
 * same_status finds it different, so repeats are dropped. set_pending, pending and take_pending
 * pass a downloaded update between threads. Alongside sit bounded random draws, the installation
 * ID kept in an install-id file, and the data folder's path.
 */
#include "desktop_updater/status.h"

#include <cstdlib>
#include <fmt/format.h>

#include "base/fs/private_files.h"
#include "base/log.h"

namespace zun::desktop::updater {

bool same_status(const UpdateStatus& a, const UpdateStatus& b) {
  if (a.state != b.state || a.version != b.version || a.restart_in != b.restart_in) return false;
  if (a.progress.has_value() != b.progress.has_value()) return false;
  return !a.progress || *a.progress == *b.progress;  // NaN compares unequal to everything
}

// started_ is the clock's first reading, taken here at construction.
Updates::Updates(Emit emit, Clock clock) : emit_(std::move(emit)), clock_(std::move(clock)), started_(clock_()) {}

UpdateStatus Updates::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void Updates::emit_status(UpdateStatus status) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = !same_status(status_, status);
    status_ = status;
  }
  // The callback runs after the lock is released. A status that fails to serialize is still
  // stored, but it is only logged, not sent.
  if (!changed || !emit_) return;
  auto payload = json::to_string(status);
  if (!payload) {
    zun::log::logger("zun_desktop::updater")->debug("update status event failed: {}", payload.error().to_string());
    return;
  }
  emit_(std::move(*payload));
}

std::optional<PendingUpdate> Updates::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void Updates::set_pending(PendingUpdate update) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(update);
}

std::optional<PendingUpdate> Updates::take_pending() {
  std::lock_guard lock(mutex_);
  // Taking empties the slot, so of two concurrent takers only one gets the update.
  return std::exchange(pending_, std::nullopt);
}

std::uint64_t random_below(std::uint64_t n) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  // n = 0 is treated as 1 and always yields 0, while n = 1200 yields 0 to 1199. Each thread seeds
  // its own engine.
  return std::uniform_int_distribution<std::uint64_t>(0, (n == 0 ? 1 : n) - 1)(random);
}

namespace {

bool is_install_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::string load_install_id(const std::filesystem::path& data_dir, std::mt19937_64& random) {
  const auto file = data_dir / "install-id";
  // Whitespace around the stored ID, such as a final newline, is trimmed before the 32-hex-digit
  // check.
  if (auto text = fs::read_file(file); text && *text && is_install_id(trimmed(**text))) {
    return std::string(trimmed(**text));
  }
  // Two 64-bit draws, each written as 16 zero-padded lowercase hex digits, make 32 characters that
  // is_install_id accepts. If storing fails, the ID still serves this run.
  std::string id = fmt::format("{:016x}{:016x}", random(), random());
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);
  // Replaced whole: a reader never sees half an identifier.
  if (auto written = fs::write_atomic(file, id); !written) {
    zun::log::logger("zun_desktop::updater")
        ->debug("storing the install ID failed: {}", written.error().code.message());
  }
  return id;
}

std::optional<std::filesystem::path> data_dir() {
  // Only absolute paths are used; a relative or empty value falls through to the next choice.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "Zun";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / "Zun";
  }
  return std::nullopt;
}

}  // namespace zun::desktop::updater
