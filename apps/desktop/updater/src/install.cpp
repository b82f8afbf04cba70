/*
 * Installs a pending update. The package is read into memory and removed, and its signature and
 * signed version are checked against those bytes. The same bytes are then written to a temporary
 * file beside the executable, which is synced, made executable and renamed over it. install drives
 * this from the shared Updates record: it takes the pending update, so each package is installed
 * once, reports the status, stops the core first, and ends or restarts the process afterwards.
 */
#include "desktop_updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "desktop_updater/check.h"
#include "desktop_updater/minisign.h"
#include "desktop_updater/updater.h"

namespace zun::desktop::updater {
namespace {

namespace stdfs = std::filesystem;

auto logger() { return zun::log::logger("zun_desktop::updater"); }

TextError os_error(std::string_view what, const stdfs::path& path, int err) {
  return TextError{fmt::format("{} {}: {}", what, path.string(), std::generic_category().message(err))};
}

Result<std::string, TextError> read_package(const stdfs::path& path) {
  // O_NOFOLLOW makes the open fail when the package path is a symbolic link.
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(os_error("cannot read", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error("cannot read", path, errno));
  // Only a regular file within the size cap is read. The read loop checks the cap again in case
  // the file grew after fstat.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxPackageBytes) {
    return std::unexpected(TextError{"the package is not a file of an allowed size"});
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error("cannot read", path, errno));
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxPackageBytes) return std::unexpected(TextError{"the package is too large"});
  }
  return bytes;
}

// Decodes the configured key and the update's signature from Base64, verifies the signature over
// the bytes in memory, then requires the trusted comment to name the pending version.
Result<void, TextError> check_package(std::string_view public_key, const PendingUpdate& update,
                                      std::string_view bytes) {
  auto key_text = base64_decode(public_key);
  auto key = key_text ? parse_public_key(*key_text) : Result<PublicKey, TextError>(std::unexpect, key_text.error());
  if (!key) return std::unexpected(TextError{"the update key is not usable: " + key.error().message});
  auto signature_text = base64_decode(update.signature);
  auto signature = signature_text ? parse_signature(*signature_text)
                                  : Result<Signature, TextError>(std::unexpect, signature_text.error());
  if (!signature) return std::unexpected(signature.error());
  if (auto verified = verify_bytes(*key, *signature, bytes); !verified) return verified;
  if (const auto version = signed_version(signature->trusted_comment); version != update.version) {
    return std::unexpected(TextError{fmt::format("the signature is not for version {}", update.version)});
  }
  return {};
}

Result<void, TextError> sync_folder(const stdfs::path& dir) {
  fs::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(os_error("cannot open", dir, errno));
  // Directories on which fsync is not supported report EINVAL or ENOTSUP, and these count as
  // success.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return std::unexpected(os_error("cannot sync", dir, errno));
  }
  return {};
}

// The new program's file beside the old one; renamed over it only once complete and synced.
Result<void, TextError> put_in_place(std::string_view bytes, const stdfs::path& executable, const WriteAll& write) {
  const stdfs::path dir = executable.parent_path();
  const stdfs::path temp = dir / fmt::format(".zun-install-{:016x}", random_below(~0ull));
  auto file = fs::create_new_file(temp, 0700);
  if (!file) return std::unexpected(TextError{file.error().to_string()});
  // Closes the new file before unlinking it, so no descriptor or temporary file stays behind on
  // any failure, including a failed rename.
  auto fail = [&](TextError error) -> Result<void, TextError> {
    file->reset();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  // An empty write function falls back to fs::write_all.
  if (auto written = write ? write(file->get(), bytes, temp) : fs::write_all(file->get(), bytes, temp); !written) {
    return fail(TextError{written.error().to_string()});
  }
  // The content is synced and the mode raised to 0755 before the rename, so the executable's path
  // never names an incomplete or non-executable file.
  if (::fsync(file->get()) != 0) return fail(os_error("cannot sync", temp, errno));
  if (::fchmod(file->get(), 0755) != 0) return fail(os_error("cannot make executable", temp, errno));
  file->reset();
  if (::rename(temp.c_str(), executable.c_str()) != 0) return fail(os_error("cannot replace", executable, errno));
  // The rename is done; a folder that cannot be synced does not undo it.
  if (auto synced = sync_folder(dir); !synced) logger()->warn("update: {}", synced.error().message);
  return {};
}

}  // namespace

Result<void, TextError> replace_executable(std::string_view public_key, const PendingUpdate& update,
                                           const stdfs::path& executable, const WriteAll& write) {
  auto bytes = read_package(update.package);
  std::error_code ignored;
  // Removed right after reading and before any check, so the package is gone whether reading,
  // checking or writing fails.
  stdfs::remove(update.package, ignored);
  if (!bytes) return std::unexpected(bytes.error());
  // The bytes checked are the bytes written: nothing is read from the disk again.
  if (auto checked = check_package(public_key, update, *bytes); !checked) return checked;
  return put_in_place(*bytes, executable, write);
}

boost::asio::awaitable<void> install(std::shared_ptr<Updates> updates, std::shared_ptr<const InstallConfig> config,
                                     bool restart) {
  // Taking the update clears it from the record, so a second call finds nothing and returns.
  auto update = updates->take_pending();
  if (!update) co_return;
  updates->emit_status(UpdateStatus{UpdateState::Installing, update->version, std::nullopt, std::nullopt});
  // The page is flushed first, so "installing" reaches it before the core is stopped.
  if (config->flush_page) config->flush_page();
  if (config->shutdown_core) co_await config->shutdown_core();
  auto replaced = replace_executable(config->public_key, *update, config->executable, config->write);
  if (!replaced) {
    logger()->error("installing the update failed: {}", replaced.error().message);
    updates->emit_status(UpdateStatus{UpdateState::Error, std::nullopt, std::nullopt, std::nullopt});
  }
  // Flushed again so that an "error" status reaches the page before the process restarts or ends.
  if (config->flush_page) config->flush_page();
  // A restart after a failure starts the unchanged executable again. Without a restart, a failure
  // returns and the process keeps running.
  if (restart) {
    if (config->restart) config->restart(config->executable);
  } else if (replaced && config->exit_process) {
    config->exit_process(0);
  }
}

// The flag is set before the status is read, so a countdown that ends afterwards sees the
// deferral. restartIn is cleared only when one was shown.
void defer(Updates& updates) {
  updates.defer();
  auto current = updates.status();
  if (!current.restart_in) return;
  current.restart_in.reset();
  updates.emit_status(std::move(current));
}

}  // namespace zun::desktop::updater
