/*
 * Wraps POSIX descriptors: UniqueFd closes whatever it replaces, create_new_file makes a file only
 * if none exists, and write_all pushes a whole buffer, both retrying on EINTR and turning errno
 * into FsError.
 */
#include "base/fs/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zun::fs {

void UniqueFd::reset(int fd) {
  // A negative fd means empty, so reset(-1) only closes the held descriptor.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<UniqueFd, FsError> create_new_file(const std::filesystem::path& path, mode_t mode) {
  int fd = -1;
  do {
    // O_EXCL with O_CREAT fails if the path already exists, and O_NOFOLLOW refuses a final
    // symlink.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(FsError::from_errno(path, errno));
  return UniqueFd(fd);
}

Result<void, FsError> write_all(int fd, std::string_view bytes, const std::filesystem::path& path_for_errors) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FsError::from_errno(path_for_errors, errno));
    }
    // write may take fewer bytes than asked, so the written prefix is dropped and the loop sends
    // the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace zun::fs
