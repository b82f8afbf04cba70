/*
 * Parses the three upload header values into an UploadPart, and keeps temporary spool files for
 * uploads that arrive in several parts. UploadParts maps each token to an entry holding its
 * command, its spool fd, the bytes written so far and a use counter. take hands the fd for the
 * next part to the caller and marks the entry busy with fd -1; the caller returns it through
 * give_back with the new size, or drops the upload with forget. A last part removes the entry, and
 * the caller keeps the fd.
 */
#include "desktop/upload_parts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace zun::desktop {

Result<std::optional<UploadPart>, TextError> read_upload_part(const char* token, const char* offset, const char* part) {
  // All three missing means a plain request: an empty optional, not an error.
  if (token == nullptr && offset == nullptr && part == nullptr) return std::optional<UploadPart>();
  if (token == nullptr || offset == nullptr || part == nullptr) {
    return fail("a part of an upload needs zun-upload, zun-offset and zun-part");
  }
  const std::string_view t(token);
  if (t.size() != 32 ||
      !std::ranges::all_of(t, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return fail("the upload's token is not valid");
  }
  UploadPart out;
  out.token = std::string(t);
  const std::string_view o(offset);
  // The end-pointer check rejects trailing text; for example "12a" stops parsing before 'a' and
  // fails.
  const auto [end, ec] = std::from_chars(o.data(), o.data() + o.size(), out.offset);
  if (o.empty() || ec != std::errc() || end != o.data() + o.size()) return fail("the upload's offset is not valid");
  const std::string_view p(part);
  if (p != "more" && p != "last") return fail("zun-part is more or last");
  out.last = p == "last";
  return std::optional<UploadPart>(std::move(out));
}

int open_spool() {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
#ifdef O_TMPFILE
  // O_TMPFILE makes an unnamed file; if the filesystem lacks it, mkostemp is used instead.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string path = dir + "/zun-upload-XXXXXX";
  fd = ::mkostemp(path.data(), O_CLOEXEC);
  // Unlinking at once means the file disappears when its last fd closes.
  if (fd >= 0) ::unlink(path.c_str());
  return fd;
}

UploadParts::~UploadParts() {
  for (auto& [token, entry] : entries_) {
    if (entry.fd >= 0) ::close(entry.fd);
  }
}

Result<Spool, TextError> UploadParts::take(std::string_view command, const UploadPart& part) {
  if (part.offset == 0) {
    if (entries_.contains(part.token)) return fail("the upload has begun already");
    if (part.last) {
      // The whole body in one part: nothing waits here.
      const int fd = open_spool();
      if (fd < 0) return fail(fmt::format("keeping the upload failed: {}", std::strerror(errno)));
      return Spool{fd, 0};
    }
    // Only idle entries (fd >= 0) can be evicted, the one with the smallest use counter first; if
    // every entry is busy, the upload is refused.
    if (entries_.size() >= kMaxOpen) {
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.fd >= 0 && (oldest == entries_.end() || it->second.used < oldest->second.used)) oldest = it;
      }
      if (oldest == entries_.end()) return fail("too many uploads at once");
      ::close(oldest->second.fd);
      entries_.erase(oldest);
    }
    const int fd = open_spool();
    if (fd < 0) return fail(fmt::format("keeping the upload failed: {}", std::strerror(errno)));
    // fd -1 marks the part as in flight until give_back stores the fd.
    entries_.emplace(part.token, Entry{std::string(command), -1, 0, ++clock_});
    return Spool{fd, 0};
  }
  auto it = entries_.find(part.token);
  if (it == entries_.end()) return fail("the upload's earlier parts are missing");
  Entry& entry = it->second;
  if (entry.fd < 0) return fail("a part of the upload is still arriving");
  if (entry.command != command) return fail("the upload's parts are for another command");
  // Parts must be contiguous: an entry holding 1000 bytes accepts only offset 1000.
  if (entry.size != part.offset) {
    return fail(fmt::format("the upload's part at {} does not follow its {} bytes", part.offset, entry.size));
  }
  const Spool spool{std::exchange(entry.fd, -1), entry.size};
  entry.used = ++clock_;
  // After the last part, a give_back for this token finds no entry and just closes the fd.
  if (part.last) entries_.erase(it);
  return spool;
}

void UploadParts::give_back(const std::string& token, int fd, std::uint64_t size) {
  auto it = entries_.find(token);
  // Also closes the fd when the entry was evicted or forgotten in the meantime, or when it already
  // holds an fd.
  if (it == entries_.end() || it->second.fd >= 0) {
    ::close(fd);
    return;
  }
  it->second.fd = fd;
  it->second.size = size;
  it->second.used = ++clock_;
}

void UploadParts::forget(const std::string& token) {
  auto it = entries_.find(token);
  if (it == entries_.end()) return;
  if (it->second.fd >= 0) ::close(it->second.fd);
  entries_.erase(it);
}

}  // namespace zun::desktop
