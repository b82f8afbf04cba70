// Streamed bodies: a 10 MiB upload read from a source with progress, and a 10 MiB download
// handed to a sink.
#include "rest_test_util.h"

#include <openssl/sha.h>

#include <mutex>

namespace zun::client_core::testing {
namespace {

using http::Method;

// Returns the raw 32-byte digest. Comparing digests keeps a failing check's output short instead
// of printing 10 MiB.
std::string sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// Fills n bytes with deterministic data from an xorshift generator with a fixed nonzero seed,
// keeping the low byte of each state. Any shifted, repeated or dropped chunk therefore changes the
// hash.
std::string pattern_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return out;
}

class RestStreamTest : public RestTest {};

TEST_F(RestStreamTest, UploadInChunksWithProgressThenDownloadToASink) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  constexpr std::size_t kChunk = 64 * 1024;
  const std::string source = pattern_bytes(kSize);
  // 10 MiB is over the free plan's file size; a paid plan takes it.
  auto guild = server_.add_guild(user_.id, "g", "pro");
  auto channel = server_.add_channel(guild, {.name = "files"});

  std::mutex mutex;
  std::vector<std::uint64_t> progress;
  std::size_t offset = 0;
  StreamedUpload up;
  up.path = fmt::format("/v1/channels/{}/attachments", channel);
  up.content_type = "application/octet-stream";
  up.headers.push_back({"X-Filename", "big.bin"});
  up.body.size = kSize;
  up.body.chunk_size = kChunk;
  // Copies at most cap bytes from where the last call stopped; offset is captured by reference, so
  // it carries over from one call to the next.
  up.body.read = [&](char* out, std::size_t cap) -> std::expected<std::size_t, std::string> {
    std::size_t n = std::min(cap, source.size() - offset);
    std::memcpy(out, source.data() + offset, n);
    offset += n;
    return n;
  };
  // The vector is guarded because the callback may run on one of the runtime's worker threads
  // rather than the test's own thread.
  up.body.on_progress = [&](std::uint64_t sent, std::uint64_t total) {
    std::lock_guard lock(mutex);
    EXPECT_EQ(total, kSize);
    progress.push_back(sent);
  };
  Rest r = signed_in();
  auto answer = run(r.upload(std::move(up)));
  ASSERT_TRUE(answer.has_value()) << answer.error().to_string();

  // Progress is reported once per chunk: 10 MiB / 64 KiB = 160 reports, of 65536, 131072 and so on
  // up to 10485760.
  ASSERT_EQ(progress.size(), kSize / kChunk);
  for (std::size_t i = 0; i < progress.size(); ++i) ASSERT_EQ(progress[i], (i + 1) * kChunk);
  EXPECT_EQ(progress.back(), kSize);

  auto log = server_.request_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].headers["content-length"], std::to_string(kSize));
  EXPECT_EQ(log[0].headers["content-type"], "application/octet-stream");
  EXPECT_EQ(sha256(log[0].body), sha256(source));

  auto id_at = answer->find("\"id\":\"");
  ASSERT_NE(id_at, std::string::npos) << *answer;
  // The id starts 6 bytes after the match, the length of "id":", and runs up to the next quote.
  std::string id = answer->substr(id_at + 6, answer->find('"', id_at + 6) - id_at - 6);

  std::string received;
  std::size_t calls = 0;
  http::BodySink sink = [&](std::string_view chunk) -> std::expected<void, std::string> {
    received.append(chunk);
    ++calls;
    return {};
  };
  auto got = run(r.download("/v1/attachments/" + id, sink));
  ASSERT_TRUE(got.has_value()) << got.error().to_string();
  // download answers with the number of bytes handed to the sink, here all 10485760.
  EXPECT_EQ(*got, kSize);
  EXPECT_GT(calls, 1u) << "the body arrived in pieces";
  EXPECT_EQ(received.size(), source.size());
  EXPECT_TRUE(received == source);
}

TEST_F(RestStreamTest, FailingSourceOrSinkEndsTheRequestWithItsText) {
  auto guild = server_.add_guild(user_.id, "g");
  auto channel = server_.add_channel(guild, {.name = "files"});
  Rest r = signed_in();
  StreamedUpload up;
  up.path = fmt::format("/v1/channels/{}/attachments", channel);
  up.content_type = "application/octet-stream";
  // The first read fails, and its text becomes the network error's text.
  up.body.size = 1 << 20;
  up.body.read = [](char*, std::size_t) -> std::expected<std::size_t, std::string> {
    return std::unexpected(std::string("disk gone"));
  };
  auto failed = run(r.upload(std::move(up)));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "network error: disk gone");

  // A failing sink ends the download the same way, with the sink's own text.
  http::BodySink sink = [](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected(std::string("disk full"));
  };
  auto down = run(r.download("/v1/users/@me", sink));
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error().to_string(), "network error: disk full");

  // A failed status keeps its body for the error instead of feeding the sink.
  bool fed = false;
  http::BodySink watch = [&](std::string_view) -> std::expected<void, std::string> {
    fed = true;
    return {};
  };
  auto missing = run(r.download("/v1/attachments/12345", watch));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "not found");
  EXPECT_FALSE(fed);
}

}  // namespace
}  // namespace zun::client_core::testing
