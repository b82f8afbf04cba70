#pragma once
// Where a downloaded attachment goes: a safe, trimmed name in the downloads folder, numbered
// "name (2).ext", "name (3).ext", ... when taken, never longer than the file system allows.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs/fs_error.h"
#include "base/fs/unique_fd.h"

namespace zun::model {

// The longest name one folder entry may have on Linux, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The wanted name made safe, trimmed of white space and then of dots at both ends; "file"
// when nothing is left. Never "." or "..", never holds a slash.
std::string download_file_name(std::string_view wanted);

// Candidate `n` for a name from download_file_name: the name itself for n = 1, else
// "{stem} ({n}){extension}" split at the last dot; cut to kMaxFileNameBytes on a character
// boundary, keeping a short extension.
std::string download_candidate_name(std::string_view name, unsigned n);

// The first candidate path in `folder` at which no entry exists. An entry of any kind counts,
// a dangling symbolic link included. Only looks; see create_download_file for writing.
std::filesystem::path choose_download_path(const std::filesystem::path& folder, std::string_view wanted);

struct DownloadFile {
  std::filesystem::path path;
  fs::UniqueFd fd;  // open for writing
};

// Chooses and creates the file in one step: each candidate is created with O_CREAT|O_EXCL, so
// a file that appears after the choice is never overwritten; on a clash the next one is tried.
Result<DownloadFile, fs::FsError> create_download_file(const std::filesystem::path& folder, std::string_view wanted);

}  // namespace zun::model
