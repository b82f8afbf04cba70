#pragma once
// Raw bodies the page sends in parts. WebKit hands a request's whole body to this process
// before it can be read, so a large upload comes as a series of requests of about a MiB,
// each appended to one unlinked spool file that waits here for the next part.
//
// A part carries three headers: "zun-upload" (the upload's token, 32 lowercase hex digits
// chosen by the page), "zun-offset" (where the part begins) and "zun-part" ("more", or
// "last" on the request that runs the command with the whole body).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zun::desktop {

struct UploadPart {
  std::string token;
  std::uint64_t offset = 0;
  bool last = false;
};

// The part a request carries, from its three header values (null when absent); nullopt
// when the request is a whole body. A part with a header missing or malformed is an error.
Result<std::optional<UploadPart>, TextError> read_upload_part(const char* token, const char* offset, const char* part);

// An unlinked file in the temporary folder; -1 with errno set when none can be made.
int open_spool();

// The spool file a part is appended to and how many bytes it holds already.
struct Spool {
  int fd = -1;
  std::uint64_t size = 0;
};

// Uploads between their parts. Main thread only.
class UploadParts {
 public:
  static constexpr std::size_t kMaxOpen = 8;  // past this the least recently used waiting upload goes

  UploadParts() = default;
  UploadParts(const UploadParts&) = delete;
  UploadParts& operator=(const UploadParts&) = delete;
  ~UploadParts();

  // Lends the spool file for this part: a new one at offset 0, otherwise the upload's own,
  // when the part continues it for the same command. The last part takes the file for good;
  // any other is lent until give_back (read completely) or forget (failed, fd closed by the
  // caller).
  Result<Spool, TextError> take(std::string_view command, const UploadPart& part);
  void give_back(const std::string& token, int fd, std::uint64_t size);
  void forget(const std::string& token);

  std::size_t waiting() const { return entries_.size(); }

 private:
  struct Entry {
    std::string command;
    int fd = -1;  // -1 while lent
    std::uint64_t size = 0;
    std::uint64_t used = 0;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t clock_ = 0;
};

}  // namespace zun::desktop
