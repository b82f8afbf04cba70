/*
 * Tests how UploadParts joins a multi-part upload into one spool file. read_upload_part turns the
 * three part headers into an optional UploadPart, which is absent for a body sent whole. take()
 * checks a part against its upload and lends the file with its current size. The bridge appends
 * the body, and give_back() returns the file with its new size; forget() drops an upload whose
 * part failed. The part marked last hands the file to its caller and ends the upload.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "desktop/upload_parts.h"

namespace zun::desktop {
namespace {

// A valid token is 32 lowercase hexadecimal characters, as the header rows show by refusing upper
// case and a 16-character token.
const std::string kToken = "0123456789abcdef0123456789abcdef";

std::size_t open_files() {
  std::size_t n = 0;
  // Counts this process's open descriptors, so a test can show that no file is left open at its
  // end.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

UploadPart part(std::uint64_t offset, bool last = false, std::string token = kToken) {
  return UploadPart{std::move(token), offset, last};
}

// Appends `text` to the lent file and hands it back, as the bridge does with a part's body.
void arrive(UploadParts& parts, const Spool& spool, const std::string& token, std::string_view text) {
  ASSERT_EQ(::write(spool.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The new size is the lent size plus the bytes written, and the next part's offset must equal
  // it.
  parts.give_back(token, spool.fd, spool.size + text.size());
}

std::string contents(int fd) {
  std::string out(64, '\0');
  // pread reads up to 64 bytes from offset 0 without moving the file position.
  const ssize_t n = ::pread(fd, out.data(), out.size(), 0);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

TEST(UploadPartHeaders, AreAllThreeOrNone) {
  struct Row {
    const char *token, *offset, *part;
    const char* error;  // nullptr: accepted
  };
  // 18446744073709551616 is 2^64, one past the largest uint64_t offset; a sign, a trailing space
  // or an empty offset also fail.
  const Row rows[] = {
      {kToken.c_str(), "0", "more", nullptr},
      {kToken.c_str(), "1048576", "last", nullptr},
      {kToken.c_str(), "0", nullptr, "a part of an upload needs zun-upload, zun-offset and zun-part"},
      {nullptr, "0", "more", "a part of an upload needs zun-upload, zun-offset and zun-part"},
      {"0123456789ABCDEF0123456789abcdef", "0", "more", "the upload's token is not valid"},
      {"0123456789abcdef", "0", "more", "the upload's token is not valid"},
      {"../../../../etc/passwd/aaaaaaaaaa", "0", "more", "the upload's token is not valid"},
      {kToken.c_str(), "-1", "more", "the upload's offset is not valid"},
      {kToken.c_str(), "1 ", "more", "the upload's offset is not valid"},
      {kToken.c_str(), "", "more", "the upload's offset is not valid"},
      {kToken.c_str(), "18446744073709551616", "more", "the upload's offset is not valid"},
      {kToken.c_str(), "0", "Last", "zun-part is more or last"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.token ? row.token : "-") + " " + (row.offset ? row.offset : "-"));
    auto got = read_upload_part(row.token, row.offset, row.part);
    if (row.error == nullptr) {
      ASSERT_TRUE(got && *got);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, row.error);
    }
  }
  // A request with none of the headers is accepted as a whole body: success holding an empty
  // value.
  auto whole = read_upload_part(nullptr, nullptr, nullptr);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(*whole);
}

TEST(UploadParts, PartsGoIntoOneFileInOrderAndTheLastTakesIt) {
  const std::size_t files = open_files();
  {
    UploadParts parts;
    // Each take lends the same file at its size so far: 0, then 3 after abc, then 5 after de.
    auto first = parts.take("upload_attachment", part(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 0u);
    arrive(parts, *first, kToken, "abc");
    auto second = parts.take("upload_attachment", part(3));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fd, first->fd);
    EXPECT_EQ(second->size, 3u);
    arrive(parts, *second, kToken, "de");
    auto last = parts.take("upload_attachment", part(5, true));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size, 5u);
    // The last part removes its upload from the waiting set and leaves the caller to close the
    // file.
    EXPECT_EQ(parts.waiting(), 0u);
    EXPECT_EQ(contents(last->fd), "abcde");
    ::close(last->fd);
    // Once the last part has taken the file, the upload is over.
    auto late = parts.take("upload_attachment", part(5));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "the upload's earlier parts are missing");
  }
  // Destroying UploadParts leaves no descriptor behind.
  EXPECT_EQ(open_files(), files);
}

TEST(UploadParts, APartThatDoesNotContinueTheUploadIsRefusedAndChangesNothing) {
  UploadParts parts;
  auto first = parts.take("upload_attachment", part(0));
  ASSERT_TRUE(first);
  // Still arriving: a second part must wait for it.
  auto early = parts.take("upload_attachment", part(4));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "a part of the upload is still arriving");
  arrive(parts, *first, kToken, "abcd");
  struct Row {
    std::string_view command;
    UploadPart part;
    std::string_view error;
  };
  // Each refusal leaves the upload at 4 bytes, so part(4, true) still succeeds afterwards. The
  // offset must equal the current size and the command must match; offset 0 cannot restart the
  // upload, and an unknown token has no earlier parts.
  const Row rows[] = {
      {"upload_attachment", part(3), "the upload's part at 3 does not follow its 4 bytes"},
      {"upload_attachment", part(5, true), "the upload's part at 5 does not follow its 4 bytes"},
      {"set_image", part(4), "the upload's parts are for another command"},
      {"upload_attachment", part(0), "the upload has begun already"},
      {"upload_attachment", part(4, false, "fedcba9876543210fedcba9876543210"),
       "the upload's earlier parts are missing"},
  };
  for (const Row& row : rows) {
    auto got = parts.take(row.command, row.part);
    ASSERT_FALSE(got) << row.error;
    EXPECT_EQ(got.error().message, row.error);
  }
  auto next = parts.take("upload_attachment", part(4, true));
  ASSERT_TRUE(next);
  EXPECT_EQ(contents(next->fd), "abcd");
  ::close(next->fd);
}

TEST(UploadParts, AFailedPartEndsItsUpload) {
  UploadParts parts;
  auto first = parts.take("upload_attachment", part(0));
  ASSERT_TRUE(first);
  ::close(first->fd);  // the bridge closes the file of a part that did not arrive whole
  // forget drops the upload, so a later part for the token finds nothing before it.
  parts.forget(kToken);
  EXPECT_EQ(parts.waiting(), 0u);
  auto next = parts.take("upload_attachment", part(7));
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message, "the upload's earlier parts are missing");
}

TEST(UploadParts, TheLeastRecentlyUsedWaitingUploadMakesRoom) {
  const std::size_t files = open_files();
  {
    UploadParts parts;
    // The tokens differ only in their last hex character.
    const auto token = [](std::size_t i) { return std::string(31, 'a') + "0123456789abcdef"[i]; };
    Spool arriving;
    for (std::size_t i = 0; i < UploadParts::kMaxOpen; ++i) {
      auto spool = parts.take("upload_attachment", part(0, false, token(i)));
      ASSERT_TRUE(spool);
      if (i == 0) {
        arriving = *spool;  // lent: never the one to go
      } else {
        arrive(parts, *spool, token(i), "x");
      }
    }
    // Upload 1 is used again, so 2 is now the oldest that waits.
    auto again = parts.take("upload_attachment", part(1, false, token(1)));
    ASSERT_TRUE(again);
    arrive(parts, *again, token(1), "y");
    // With the set full, a new upload drops the least recently used upload that is not lent. Here
    // that is 2, since 0 is lent and 1 was just used.
    auto newest = parts.take("upload_attachment", part(0, false, token(9)));
    ASSERT_TRUE(newest);
    EXPECT_EQ(parts.waiting(), UploadParts::kMaxOpen);
    auto gone = parts.take("upload_attachment", part(1, false, token(2)));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "the upload's earlier parts are missing");
    // Upload 1 kept both of its parts, x then y.
    auto finished = parts.take("upload_attachment", part(2, true, token(1)));
    ASSERT_TRUE(finished);
    EXPECT_EQ(contents(finished->fd), "xy");
    ::close(finished->fd);
    // Giving back the lent file of upload 0 leaves it waiting, so the destructor must close it.
    arrive(parts, arriving, token(0), "z");
    ::close(newest->fd);
    parts.forget(token(9));
  }
  // The dropped upload's file and those still waiting at the end are closed.
  EXPECT_EQ(open_files(), files);
}

// With every waiting upload's file lent, none can be dropped, so a new multi-part upload is
// refused.
TEST(UploadParts, AllLentMeansNoRoom) {
  UploadParts parts;
  std::vector<int> lent;
  for (std::size_t i = 0; i < UploadParts::kMaxOpen; ++i) {
    auto spool = parts.take("upload_attachment", part(0, false, std::string(31, 'b') + "0123456789abcdef"[i]));
    ASSERT_TRUE(spool);
    lent.push_back(spool->fd);
  }
  auto refused = parts.take("upload_attachment", part(0, false, std::string(32, 'c')));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "too many uploads at once");
  // A body in one part waits for nothing and needs no room.
  auto whole = parts.take("upload_attachment", part(0, true, std::string(32, 'c')));
  ASSERT_TRUE(whole);
  ::close(whole->fd);
  for (int fd : lent) ::close(fd);
}

}  // namespace
}  // namespace zun::desktop
