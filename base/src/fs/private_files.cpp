/*
 * Handles private files on POSIX: folders are made with mode 0700, and files are written through a
 * temporary and renamed into place. write_atomic writes a unique temporary with mode 0600, syncs
 * it, renames it over the target and then syncs the folder; if any step up to the rename fails, it
 * removes the temporary. keep_aside moves a file out of the way under a timestamped name and never
 * replaces an existing entry. read_file reports a missing file as an empty optional, not as an
 * error.
 */
#include "base/fs/private_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "base/fs/unique_fd.h"

namespace zun::fs {
namespace {

namespace stdfs = std::filesystem;

std::unexpected<FsError> fail_errno(const stdfs::path& path, int err = errno) {
  return std::unexpected(FsError::from_errno(path, err));
}

stdfs::path folder_of(const stdfs::path& path) {
  auto parent = path.parent_path();
  // A bare file name has an empty parent, so its folder is the current one.
  return parent.empty() ? stdfs::path(".") : parent;
}

// A rename is durable only once the folder that holds the names is synced.
Result<void, FsError> sync_dir(const stdfs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail_errno(dir);
  // Some file systems cannot sync a folder at all; that is no failure of ours.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return fail_errno(dir);
  return {};
}

Result<void, FsError> make_dir(const stdfs::path& dir) {
  // EEXIST is accepted even when the existing entry is not a folder; ensure_private_dir checks the
  // type afterwards.
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return fail_errno(dir);
}

// Renames without ever replacing what is at `to`; EEXIST when something is.
int rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only an unsupported flag falls back to link and unlink; any other error, EEXIST included, goes
  // back to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link also refuses to replace.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // If unlink fails, both names stay linked to the file and the errno is returned.
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

std::string utc_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // Compact UTC stamp: four-digit year, month, day, then T, hours, minutes, seconds and Z.
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

}  // namespace

Result<void, FsError> ensure_private_dir(const stdfs::path& dir) {
  // Create from the top down so that every folder we make is 0700 from the start.
  std::vector<stdfs::path> missing;
  // Walks up from dir until a path exists, collecting each missing path. For a/b/c where only a
  // exists, missing holds a/b/c and then a/b, and the loop below creates a/b first.
  for (stdfs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    if (errno != ENOENT) return fail_errno(p);
    missing.push_back(p);
    // The root is its own parent, so the walk stops there.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (auto made = make_dir(*it); !made) return made;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail_errno(dir);
  if (!S_ISDIR(st.st_mode)) return fail_errno(dir, ENOTDIR);
  // The mask covers the setuid, setgid and sticky bits too, so an existing folder with any other
  // mode is set to exactly 0700.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return fail_errno(dir);
  return {};
}

Result<std::optional<std::string>, FsError> read_file(const stdfs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    // A missing file is not an error: the result is an empty optional.
    if (errno == ENOENT) return std::optional<std::string>();
    return fail_errno(path);
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is retried.
      if (errno == EINTR) continue;
      return fail_errno(path);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

Result<void, FsError> write_atomic(const stdfs::path& path, std::string_view bytes) {
  const stdfs::path dir = folder_of(path);
  // A unique temporary name: two writers of the same file never share (and tear) one.
  std::string tmp = (dir / (path.filename().string() + ".tmp.XXXXXX")).string();
  // mkostemp replaces the trailing XXXXXX in tmp in place, which is why tmp is a writable string.
  UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (!fd.valid()) return fail_errno(tmp);

  auto written = [&]() -> Result<void, FsError> {
    if (::fchmod(fd.get(), 0600) != 0) return fail_errno(tmp);
    if (auto w = write_all(fd.get(), bytes, tmp); !w) return w;
    if (::fsync(fd.get()) != 0) return fail_errno(tmp);
    // release hands the descriptor to close, so UniqueFd does not close it a second time. A close
    // error is reported before the rename happens.
    if (::close(fd.release()) != 0) return fail_errno(tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail_errno(path);
    return {};
  }();
  if (!written) {
    // Closes the descriptor if it is still open, before the temporary is unlinked.
    fd.reset();
    ::unlink(tmp.c_str());
    return written;
  }
  // By this point the file is already in place; a failed folder sync is still returned as an
  // error.
  return sync_dir(dir);
}

Result<std::optional<stdfs::path>, FsError> keep_aside(const stdfs::path& path,
                                                       std::chrono::system_clock::time_point now) {
  struct stat st {};
  // lstat looks at the entry itself, so a dangling symbolic link still counts as present and is
  // moved.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<stdfs::path>();
    return fail_errno(path);
  }
  const std::string base = path.filename().string() + ".bad-" + utc_stamp(now);
  constexpr int kMaxTries = 10000;
  for (int n = 1; n <= kMaxTries; ++n) {
    // Tries the name x.bad-STAMP first, then x.bad-STAMP-2, x.bad-STAMP-3 and so on.
    stdfs::path target = path.parent_path() / (n == 1 ? base : fmt::format("{}-{}", base, n));
    const int err = rename_no_replace(path, target);
    if (err == 0) {
      if (auto synced = sync_dir(folder_of(path)); !synced) return std::unexpected(synced.error());
      return std::optional<stdfs::path>(std::move(target));
    }
    // ENOENT means the source has gone, so the source path is named; any other error names the
    // target.
    if (err != EEXIST) return fail_errno(err == ENOENT ? path : target, err);
  }
  // Reached only when all 10000 names are taken.
  return fail_errno(path, EEXIST);
}

}  // namespace zun::fs
