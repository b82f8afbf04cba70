#pragma once
// A failed file-system call: the path it concerned and the system's error.

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace zun::fs {

struct FsError {
  std::filesystem::path path;
  std::error_code code;

  // "<path>: <system error text>"
  std::string to_string() const { return fmt::format("{}: {}", path.string(), code.message()); }
  friend bool operator==(const FsError&, const FsError&) = default;

  static FsError from_errno(std::filesystem::path path, int err) {
    return FsError{std::move(path), std::error_code(err, std::generic_category())};
  }
};

}  // namespace zun::fs
