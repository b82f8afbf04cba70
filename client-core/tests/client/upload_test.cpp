// Raw-body operations against the fake service: attachments streamed with progress events,
// time limits, request-side failures, the profile update and the pictures.

#include <openssl/evp.h>

#include "client_support.h"

namespace zun::client_core::testing {
namespace {

// The same position- and seed-dependent bytes as in the download test.
std::string generated(std::uint64_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + (i >> 11) + seed) & 0xff);
  return out;
}

// Hashes with OpenSSL's EVP_Digest and prints each byte as two lowercase hex digits, 64 characters
// for SHA-256.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < size; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// One progress event: bytes sent so far and the total.
struct Progress {
  std::uint64_t sent;
  std::uint64_t total;
  friend bool operator==(const Progress&, const Progress&) = default;
};

class UploadTest : public ClientTest {
 protected:
  // Lifting the free plan's size and quota limits lets the 10 MB rows through.
  UploadTest() {
    server_.set_plan_limit("free", "max_file_size_bytes", std::nullopt);
    server_.set_plan_limit("free", "storage_quota_bytes", std::nullopt);
  }

  // Uploads file through a read callback and returns the attachment or the error; the upload id is
  // always "up-1".
  RestResult<model::Attachment> upload(const std::string& file, const std::string& name = "a.bin",
                                       const std::string& type = "application/octet-stream") {
    const std::string* bytes = &file;
    ProgressBody::ReadAt read = [bytes](std::uint64_t offset,
                                        std::span<char> out) -> std::expected<std::size_t, std::string> {
      // Copies up to the buffer size from the offset; for example, a 4-byte buffer with 3 bytes
      // left copies 3.
      const std::size_t n = std::min<std::uint64_t>(out.size(), bytes->size() - offset);
      std::memcpy(out.data(), bytes->data() + offset, n);
      return n;
    };
    return run(
        client()->upload_attachment(model::Snowflake(channel_a_), name, type, "up-1", file.size(), std::move(read)));
  }

  // Collects 200 ms of progress events and checks that each belongs to "up-1".
  std::vector<Progress> progress_events() {
    std::vector<Progress> out;
    for (auto& e : drain_events(200ms)) {
      if (auto* p = std::get_if<model::UploadProgressPayload>(&e.value)) {
        EXPECT_EQ(p->upload_id, "up-1");
        out.push_back({p->sent, p->total});
      }
    }
    return out;
  }

  std::string attachments_path() const { return "/v1/channels/" + std::to_string(channel_a_) + "/attachments"; }
};

TEST_F(UploadTest, TheServerReceivesTheExactBytesWithTheProgressRule) {
  sign_in();
  drain_events();
  struct Row {
    std::uint64_t size;
    std::vector<Progress> expected;  // empty with `count`: checked by count and ends
    std::size_t count;
  };
  std::vector<Progress> every_second;
  // For 6553700 bytes, events come every 131072 bytes: 50 steps up to 6553600, then the final
  // 6553700, 51 in all.
  for (std::uint64_t sent = 131072; sent < 6553700; sent += 131072) every_second.push_back({sent, 6553700});
  every_second.push_back({6553700, 6553700});
  // An empty file raises no event. One byte raises only the final one. 65537 bytes raise 65536
  // then 65537. For 10000000 bytes, 76 multiples of 131072 stay below the size (the last is
  // 9961472), and the final event makes 77.
  const std::vector<Row> rows = {
      {0, {}, 0},
      {1, {{1, 1}}, 1},
      {65537, {{65536, 65537}, {65537, 65537}}, 2},
      {6553700, every_second, every_second.size()},
      {10000000, {}, 77},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    server_.clear_logs();
    // The seed varies with the size, so the rows differ in content as well as length.
    const std::string file = generated(row.size, row.size % 251);
    // The name has a non-ASCII character and a space. It arrives percent-encoded as UTF-8 in
    // x-filename.
    auto made = upload(file, "€ b.txt", "text/plain");
    ASSERT_TRUE(made) << made.error().to_string();
    EXPECT_EQ(made->size_bytes, row.size);
    EXPECT_EQ(made->filename, "€ b.txt");
    const auto events = progress_events();
    EXPECT_EQ(events.size(), row.count);
    // Rows that give only a count are checked by count and by their first and last events.
    if (!row.expected.empty() || row.count == 0) {
      EXPECT_EQ(events, row.expected);
    }
    if (row.size == 10000000) {
      EXPECT_EQ(events.front(), (Progress{131072, 10000000}));
      EXPECT_EQ(events.back(), (Progress{10000000, 10000000}));
    }
    auto logged = requests("POST", attachments_path());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].body_sha256, sha256_hex(file));
    // Content-length equals the file size, even for the empty file.
    EXPECT_EQ(logged[0].headers["content-length"], std::to_string(row.size));
    EXPECT_EQ(logged[0].headers["content-type"], "text/plain");
    EXPECT_EQ(logged[0].headers["x-filename"], "%E2%82%AC%20b.txt");
    EXPECT_EQ(logged[0].headers["authorization"], "Bearer " + token_);
  }
}

TEST_F(UploadTest, TheTimeLimitGrowsBySecondsPerWholeChunk) {
  // 60 s plus 1 s per whole 65536-byte chunk: 65535 bytes make no chunk, so 60 s. 10485760 bytes
  // make 160 chunks, so 220 s.
  const std::vector<std::pair<std::uint64_t, std::chrono::milliseconds>> rows = {{0, 60s},
                                                                                 {65535, 60s},
                                                                                 {65536, 61s},
                                                                                 {10485760, 220s}};
  for (const auto& [size, limit] : rows) EXPECT_EQ(upload_time_limit(size), limit) << size;
}

TEST_F(UploadTest, SignedOutSendsNothing) {
  server_.clear_logs();
  auto made = upload("abc");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind(), model::ClientError::Kind::NotSignedIn);
  EXPECT_TRUE(requests("POST", attachments_path()).empty());
}

TEST_F(UploadTest, RequestSideFailuresAreMappedWithoutAFinalEvent) {
  sign_in();
  drain_events();
  const std::string file = generated(8 * 1024 * 1024, 3);
  struct Row {
    Fault fault;
    model::ClientError::Kind kind;
  };
  // A refusal after 1 MB becomes an Api error with code 41300, and a reset becomes a Network
  // error.
  const std::vector<Row> rows = {
      {Fault::refuse_body_after(1024 * 1024), model::ClientError::Kind::Api},
      {Fault::reset_body_after(1024 * 1024), model::ClientError::Kind::Network},
  };
  for (const auto& row : rows) {
    server_.inject_fault("POST " + attachments_path(), row.fault);
    auto made = upload(file);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind(), row.kind) << made.error().to_string();
    if (row.kind == model::ClientError::Kind::Api) {
      EXPECT_EQ(made.error().to_string(), "request body too large (code 41300)");
    }
    // A failed upload never reports sent equal to total.
    for (const auto& p : progress_events()) EXPECT_LT(p.sent, p.total);
  }
  // A server that stops reading: the (shortened) time limit ends it.
  set_upload_time_limit_override(1500ms);
  server_.inject_fault("POST " + attachments_path(), Fault::stop_reading_after(256 * 1024));
  auto stalled = upload(file);
  set_upload_time_limit_override(std::nullopt);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind(), model::ClientError::Kind::Timeout);
  for (const auto& p : progress_events()) EXPECT_LT(p.sent, p.total);
}

TEST_F(UploadTest, CountedBodiesAreHashedNotKept) {
  sign_in();
  // The logged body is kept empty, while its byte count and hash are still recorded.
  server_.count_bodies_from(1);
  const std::string file = generated(3 * 1024 * 1024 + 5, 8);
  auto made = upload(file);
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(made->size_bytes, file.size());
  auto logged = requests("POST", attachments_path());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].body.empty());
  EXPECT_EQ(logged[0].body_bytes, file.size());
  EXPECT_EQ(logged[0].body_sha256, sha256_hex(file));
}

TEST_F(UploadTest, UpdateMeSendsOnlyTheGivenKeys) {
  sign_in();
  struct Row {
    model::UpdateMeRequest request;
    std::string body;
  };
  // An empty request sends {}. An empty display name sends null. "  Ann  " is sent untrimmed. A
  // false clear flag is left out, while true ones are sent.
  const std::vector<Row> rows = {
      {{}, "{}"},
      {{.display_name = std::optional<std::string>()}, R"({"displayName":null})"},
      {{.display_name = std::optional<std::string>("  Ann  "), .clear_avatar = false}, R"({"displayName":"  Ann  "})"},
      {{.bio = std::optional<std::string>("x"), .clear_avatar = true, .clear_banner = true},
       R"({"bio":"x","clearAvatar":true,"clearBanner":true})"},
  };
  for (const auto& row : rows) {
    server_.clear_logs();
    auto user = run(client()->update_me(row.request));
    ASSERT_TRUE(user) << user.error().to_string();
    EXPECT_EQ(user->id.get(), user_.id);
    auto logged = requests("PATCH", "/v1/users/@me");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].body, row.body);
    EXPECT_EQ(logged[0].headers["content-type"], "application/json");
  }
  // The untrimmed name was kept, and an empty update returns the current user.
  EXPECT_EQ(run(client()->update_me({}))->display_name, std::optional<std::string>("  Ann  "));
}

TEST_F(UploadTest, PicturesArePutWithTheirTypeOrDeleted) {
  server_.clear_logs();
  // Before sign-in, setting an image fails with NotSignedIn.
  auto signed_out = run(client()->set_guild_image(model::Snowflake(guild_), GuildImageKind::Icon, std::nullopt));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().kind(), model::ClientError::Kind::NotSignedIn);
  sign_in();
  server_.clear_logs();
  auto avatar = run(client()->set_user_image(UserImageKind::Avatar, ImageUpload{"image/png", "\x89PNG-bytes"}));
  ASSERT_TRUE(avatar) << avatar.error().to_string();
  EXPECT_TRUE(avatar->avatar.has_value());
  // An empty type still sends a content-type header, just an empty one.
  auto banner = run(client()->set_user_image(UserImageKind::Banner, ImageUpload{"", "b"}));
  ASSERT_TRUE(banner) << banner.error().to_string();
  auto removed = run(client()->set_user_image(UserImageKind::Avatar, std::nullopt));
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_FALSE(removed->avatar.has_value());
  auto icon =
      run(client()->set_guild_image(model::Snowflake(guild_), GuildImageKind::Icon, ImageUpload{"image/gif", "g"}));
  ASSERT_TRUE(icon) << icon.error().to_string();
  EXPECT_EQ(icon->id.get(), guild_);
  auto guild_banner = run(client()->set_guild_image(model::Snowflake(guild_), GuildImageKind::Banner, std::nullopt));
  ASSERT_TRUE(guild_banner) << guild_banner.error().to_string();

  auto log = server_.request_log();
  std::vector<std::string> seen;
  for (const auto& r : log) seen.push_back(r.method + " " + r.path);
  const std::string g = std::to_string(guild_);
  EXPECT_EQ(seen, (std::vector<std::string>{"PUT /v1/users/@me/avatar", "PUT /v1/users/@me/banner",
                                            "DELETE /v1/users/@me/avatar", "PUT /v1/guilds/" + g + "/icon",
                                            "DELETE /v1/guilds/" + g + "/banner"}));
  EXPECT_EQ(log[0].headers["content-type"], "image/png");
  // The body is 10 bytes: one byte, then 9 ASCII characters.
  EXPECT_EQ(log[0].headers["content-length"], "10");
  EXPECT_EQ(log[0].body, "\x89PNG-bytes");
  ASSERT_TRUE(log[1].headers.contains("content-type"));
  EXPECT_EQ(log[1].headers["content-type"], "");
  // The two deletions send neither content-type nor body.
  for (std::size_t i : {2u, 4u}) {
    EXPECT_FALSE(log[i].headers.contains("content-type"));
    EXPECT_TRUE(log[i].body.empty());
  }
}

}  // namespace
}  // namespace zun::client_core::testing
