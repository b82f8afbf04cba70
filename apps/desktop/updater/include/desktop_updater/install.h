#pragma once
// Installing the pending update: the package, checked once more, takes the place of the
// running executable, and the program then ends or starts again from that file.
//
//   co_await install(updates, config, /*restart=*/true);   // the page's command, the start-up install
//   co_await install(updates, config, /*restart=*/false);  // the exit path

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/fs/unique_fd.h"
#include "desktop_updater/status.h"

namespace zun::desktop::updater {

// Writes all bytes to an open file (fs::write_all; tests put a failing one in its place).
using WriteAll =
    std::function<Result<void, fs::FsError>(int fd, std::string_view bytes, const std::filesystem::path& path)>;

// Checks the package file against the key and its version once more, then writes the
// checked bytes beside `executable` into a new 0700 file, syncs it, makes it 0755, renames
// it over `executable` and syncs the folder. The package file is removed in every outcome;
// on failure the executable is untouched and nothing of ours is left beside it.
Result<void, TextError> replace_executable(std::string_view public_key, const PendingUpdate& update,
                                           const std::filesystem::path& executable, const WriteAll& write);

struct InstallConfig {
  std::string public_key;            // Base64 of the minisign public key file
  std::filesystem::path executable;  // the running program's file
  // Closes the viewers and the inline view and stops the client core (at most 3 s).
  std::function<boost::asio::awaitable<void>()> shutdown_core;
  // Waits (briefly) until the page has taken the statuses sent so far.
  std::function<void()> flush_page;
  // Ends the process with the code; in the program it does not return.
  std::function<void(int code)> exit_process;
  // Replaces the process by a fresh start of the file; returns only when that failed.
  std::function<void(const std::filesystem::path& executable)> restart;
  WriteAll write;  // empty: fs::write_all
};

// Installs the pending update, if any (none: returns at once, nothing reported or stopped).
// Reports "installing", stops the core, replaces the executable; a failure is logged
// ("installing the update failed: {}") and reported as "error". Then restarts when asked
// (after a failure too), else ends the process with 0 after a success, else returns.
boost::asio::awaitable<void> install(std::shared_ptr<Updates> updates, std::shared_ptr<const InstallConfig> config,
                                     bool restart);

}  // namespace zun::desktop::updater
