#pragma once
// Private settings files: a folder only the user can enter (0700), files only the user can
// read (0600), and writes that a crash never leaves torn or empty.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs/fs_error.h"

namespace zun::fs {

inline constexpr std::filesystem::perms kPrivateDirPerms = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms kPrivateFilePerms =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Creates the folder and its missing parents (each new one 0700) and brings the folder
// itself to 0700. A non-folder in the way fails.
Result<void, FsError> ensure_private_dir(const std::filesystem::path& dir);

// The whole content of a file; nullopt when it does not exist.
Result<std::optional<std::string>, FsError> read_file(const std::filesystem::path& path);

// Replaces the file's content as one step: a fresh temporary file beside it ("<name>.tmp.XXXXXX",
// 0600) is written and synced, renamed over the target, and the folder synced. Readers see the
// old content or the new one, never a mix; on failure the target is untouched.
Result<void, FsError> write_atomic(const std::filesystem::path& path, std::string_view bytes);

// Moves an unreadable file out of the way so that the next save cannot destroy it: it becomes
// "<name>.bad-<YYYYMMDDTHHMMSSZ>" (UTC), with "-2", "-3", ... added when that name is taken.
// Never replaces an existing entry. Returns the new path, or nullopt when the file does not exist.
Result<std::optional<std::filesystem::path>, FsError> keep_aside(
    const std::filesystem::path& path, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace zun::fs
