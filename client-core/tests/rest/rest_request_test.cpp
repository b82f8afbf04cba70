// What goes on the wire: headers, URLs and bodies, checked in the service's request log.
#include "rest_test_util.h"

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "model/user.h"

namespace zun::client_core::testing {
namespace {

using http::Method;

class RestRequestTest : public RestTest {
 protected:
  // Expects exactly one logged request. It uses EXPECT rather than ASSERT, so on an empty log it
  // returns a default LoggedRequest instead of calling back() on an empty vector.
  fixtures::LoggedRequest only_request() {
    auto log = server_.request_log();
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? fixtures::LoggedRequest{} : log.back();
  }
};

TEST_F(RestRequestTest, NoAuthorizationWithoutAToken) {
  // A Rest built with std::nullopt holds no Secret, so its requests carry no authorization header
  // at all.
  Rest r = rest(std::nullopt);
  (void)run(r.request(Method::Get, "/v1/users/@me"));
  auto req = only_request();
  EXPECT_FALSE(req.headers.contains("authorization"));
}

TEST_F(RestRequestTest, BearerTokenExactlyAndTheClientsOwnHeaders) {
  Rest r = signed_in();
  ASSERT_TRUE(run(r.request(Method::Get, "/v1/users/@me")).has_value());
  auto req = only_request();
  EXPECT_EQ(req.headers["authorization"], "Bearer " + user_.token);
  // signed_in uses test_settings, so this written-out value also pins what user_agent_for makes of
  // kClientCoreName and kClientCoreVersion.
  EXPECT_EQ(req.headers["user-agent"], model::user_agent_for("zun-client", "0.0.0"));
  EXPECT_EQ(req.headers["accept"], "*/*");
  // A GET with no body sends neither content-type nor content-length.
  EXPECT_FALSE(req.headers.contains("content-type"));
  EXPECT_FALSE(req.headers.contains("content-length"));
}

TEST_F(RestRequestTest, BodiesCarryJsonContentTypeAndRequestsWithoutNone) {
  Rest r = signed_in();
  auto guild = server_.add_guild(user_.id, "g");
  auto channel = server_.add_channel(guild, {.name = "general"});
  // send without a body posts nothing and adds no content-type, while request with a body string,
  // below, labels it application/json.
  ASSERT_TRUE(run(r.send(Method::Post, fmt::format("/v1/channels/{}/typing", channel))).has_value());
  auto typing = only_request();
  EXPECT_EQ(typing.method, "POST");
  EXPECT_FALSE(typing.headers.contains("content-type"));
  EXPECT_EQ(typing.body, "");

  // Cleared so that only_request sees just the PATCH.
  server_.clear_logs();
  auto ok = run(r.request(Method::Patch, "/v1/users/@me", std::string(R"({"displayName":"Ann"})")));
  ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
  auto patch = only_request();
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.headers["content-type"], "application/json");
  EXPECT_EQ(patch.body, R"({"displayName":"Ann"})");
}

TEST_F(RestRequestTest, BaseUrlPathIsKeptBeforeTheRequestPath) {
  // The base URL's own path, /api here, is kept as a prefix of the request path rather than
  // replaced by it.
  Rest r(server_.base_url() + "/api", std::nullopt, client());
  (void)run(r.request(Method::Get, "/v1/users/@me"));
  auto req = only_request();
  EXPECT_EQ(req.target, "/api/v1/users/@me");
}

TEST_F(RestRequestTest, OwnVoiceStateUpdateSendsOnlyTheFieldsSet) {
  // Unset optionals are left out, a false that was set is still sent, and ids go out as strings,
  // so the largest 64-bit value keeps every digit.
  EXPECT_EQ(json::to_string(OwnVoiceStateUpdate{}).value(), "{}");
  EXPECT_EQ(json::to_string(OwnVoiceStateUpdate{.self_mute = true}).value(), R"({"selfMute":true})");
  EXPECT_EQ(json::to_string(OwnVoiceStateUpdate{.self_mute = false}).value(), R"({"selfMute":false})");
  OwnVoiceStateUpdate all{.self_mute = true,
                          .self_deaf = false,
                          .watching = std::vector{model::Snowflake(7), model::Snowflake(18446744073709551615ull)},
                          .away = true,
                          .connection_id = model::Snowflake(99)};
  EXPECT_EQ(
      json::to_string(all).value(),
      R"({"selfMute":true,"selfDeaf":false,"watching":["7","18446744073709551615"],"away":true,"connectionId":"99"})");

  Rest r = signed_in();
  auto guild = server_.add_guild(user_.id, "g");
  auto state = run(r.update_own_voice_state(model::Snowflake(guild), OwnVoiceStateUpdate{.self_mute = true}));
  auto req = server_.request_log().back();
  EXPECT_EQ(req.method, "PATCH");
  EXPECT_EQ(req.target, fmt::format("/v1/guilds/{}/voice-states/@me", guild));
  EXPECT_EQ(req.body, R"({"selfMute":true})");
  // Only the request is under test here; the answer's field is checked when it decoded.
  if (state) {
    EXPECT_TRUE(state->self_mute);
  }
}

TEST_F(RestRequestTest, PutImageAndRemoveImage) {
  Rest r = signed_in();
  auto put = run(r.put_image<model::User>("/v1/users/@me/avatar", ImageUpload{"image/png", "\x89PNG-bytes"}));
  ASSERT_TRUE(put.has_value()) << put.error().to_string();
  auto req = server_.request_log().back();
  EXPECT_EQ(req.method, "PUT");
  EXPECT_EQ(req.headers["content-type"], "image/png");
  // The body is the byte 0x89 plus the nine characters PNG-bytes, so 1 + 9 = 10 bytes.
  EXPECT_EQ(req.headers["content-length"], "10");
  EXPECT_EQ(req.body, "\x89PNG-bytes");

  server_.clear_logs();
  // With no image, the same call becomes a DELETE without content headers.
  auto removed = run(r.put_image<model::User>("/v1/users/@me/avatar", std::nullopt));
  ASSERT_TRUE(removed.has_value()) << removed.error().to_string();
  auto del = only_request();
  EXPECT_EQ(del.method, "DELETE");
  EXPECT_FALSE(del.headers.contains("content-type"));
  EXPECT_FALSE(del.headers.contains("content-length"));
}

TEST_F(RestRequestTest, ContentTypeWithLineBreakIsRefusedBeforeSending) {
  Rest r = signed_in();
  // A carriage return, a line feed or a 0x01 control byte in the content type each fail with the
  // same Network error text.
  for (const char* bad : {"image/png\r\nX-Injected: 1", "image/png\nX: 1", "image/png\r", "image/\x01png"}) {
    auto put = run(r.put_image<model::User>("/v1/users/@me/avatar", ImageUpload{bad, "bytes"}));
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error().kind(), model::ClientError::Kind::Network);
    EXPECT_EQ(put.error().to_string(), "network error: invalid header value");
  }
  // This value is 11 bytes: image/png is 9, then a NUL and an x. The empty log afterwards shows
  // that none of these attempts reached the service.
  auto put = run(r.put_image<model::User>("/v1/users/@me/avatar", ImageUpload{std::string("image/png\0x", 11), "b"}));
  EXPECT_FALSE(put.has_value());
  EXPECT_TRUE(server_.request_log().empty());
}

TEST_F(RestRequestTest, TokenNeverReachesTheLogEvenAtTrace) {
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  // The old level is saved here and restored when the sink is removed below, so later tests log as
  // before.
  auto logger = log::logger("base::http");
  const auto old_level = logger->level();
  logger->sinks().push_back(sink);
  logger->set_level(spdlog::level::trace);

  Rest r = signed_in();
  ASSERT_TRUE(run(r.request(Method::Get, "/v1/users/@me")).has_value());
  // The second call is redirected back to the same port and still succeeds. The trace therefore
  // also covers a followed hop that must carry the token again.
  server_.inject_fault("GET /v1/users/@me", Fault::redirect(server_.port()));
  ASSERT_TRUE(run(r.request(Method::Get, "/v1/users/@me")).has_value());

  logger->sinks().pop_back();
  logger->set_level(old_level);
  const std::string text = captured.str();
  // This first check proves trace output was captured at all, so the token's absence below means
  // something.
  EXPECT_NE(text.find("> GET /v1/users/@me"), std::string::npos) << "trace output was captured";
  EXPECT_NE(text.find("Authorization: <redacted>"), std::string::npos);
  EXPECT_EQ(text.find(user_.token), std::string::npos) << text;
}

}  // namespace
}  // namespace zun::client_core::testing
