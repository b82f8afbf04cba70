#pragma once
// An owned file descriptor, closed when the owner goes away.

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/fs/fs_error.h"

namespace zun::fs {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Creates a file that must not exist yet (O_CREAT|O_EXCL, never through a symbolic link)
// and opens it for writing. An existing entry of any kind fails with EEXIST.
Result<UniqueFd, FsError> create_new_file(const std::filesystem::path& path, mode_t mode = 0666);

// Writes all bytes, going on after short writes and interruptions.
Result<void, FsError> write_all(int fd, std::string_view bytes, const std::filesystem::path& path_for_errors);

}  // namespace zun::fs
