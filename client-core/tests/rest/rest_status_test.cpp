// Every kind of answer through request, request_json and send, checked by display text.
#include "rest_test_util.h"

#include "model/user.h"

namespace zun::client_core::testing {
namespace {

using http::Method;
using Body = Fault::Body;

class RestStatusTest : public RestTest {};

TEST_F(RestStatusTest, TwoHundredWithAndWithoutABody) {
  Rest r = signed_in();
  auto me = run(r.request_json<model::User>(Method::Get, "/v1/users/@me"));
  ASSERT_TRUE(me.has_value()) << me.error().to_string();
  EXPECT_EQ(me->username, "ann");
  EXPECT_EQ(me->id.get(), user_.id);

  server_.inject_fault("GET /v1/users/@me", Fault::status_with(200, Body::Empty));
  auto bytes = run(r.request(Method::Get, "/v1/users/@me"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "");
}

TEST_F(RestStatusTest, NoContentIsEmptyForRequestOkForSendAndProtocolForJson) {
  Rest r = signed_in();
  // The fault is armed for three requests, one for each of the three calls below.
  server_.inject_fault("GET /v1/users/@me", Fault::status_with(204, Body::Empty), 3);
  auto bytes = run(r.request(Method::Get, "/v1/users/@me"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->empty());
  EXPECT_TRUE(run(r.send(Method::Get, "/v1/users/@me")).has_value());
  // request_json needs a body to decode, so the 204 that request and send accept becomes a
  // Protocol error here.
  auto json = run(r.request_json<model::User>(Method::Get, "/v1/users/@me"));
  ASSERT_FALSE(json.has_value());
  EXPECT_EQ(json.error().kind(), model::ClientError::Kind::Protocol);
  EXPECT_TRUE(json.error().to_string().starts_with("unexpected server response: ")) << json.error().to_string();
}

TEST_F(RestStatusTest, StatusesGiveTheirDisplayTexts) {
  struct Case {
    Fault fault;
    const char* text;  // nullptr: success
  };
  // A 299 with an error body still succeeds, while 300 fails. An Api error's code is the status
  // times 100, so 404 gives 40400. Known codes such as 40400 and 50000 show a fixed text instead
  // of the service's message, while an unknown code like 40301 shows the message with the code.
  const Case cases[] = {
      {Fault::status_with(299, Body::ErrorBody), nullptr},
      {Fault::status_with(300, Body::ErrorBody), "internal error (code 30000)"},
      {Fault::status_with(404, Body::Empty), "Not Found (code 40400)"},
      {Fault::error(404, 40400, "no such thing"), "not found"},
      {Fault::status_with(500, Body::NotJson), "Internal Server Error (code 50000)"},
      {Fault::status_with(503, Body::Empty), "Service Unavailable (code 50300)"},
      {Fault::status_with(599, Body::NotJson), "error (code 59900)"},
      {Fault::error(500, 50000, "boom"), "internal server error"},
      {Fault::error(403, 40301, "limit"), "limit (code 40301)"},
      {Fault::rate_limited(1500), "rate limited, retry after 1500 ms"},
      {Fault::rate_limited(std::nullopt), "rate limited (code 42900)"},
      {Fault::status_with(400, Body::TrailingGarbage), "Bad Request (code 40000)"},
  };
  Rest r = signed_in();
  for (const auto& c : cases) {
    server_.inject_fault("GET /v1/users/@me", c.fault);
    auto got = run(r.request(Method::Get, "/v1/users/@me"));
    if (!c.text) {
      EXPECT_TRUE(got.has_value()) << c.fault.status << ": " << got.error().to_string();
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.fault.status;
    EXPECT_EQ(got.error().kind(), model::ClientError::Kind::Api) << c.text;
    EXPECT_EQ(got.error().to_string(), c.text);
  }
}

TEST_F(RestStatusTest, RateLimitKeepsItsDelayForTheCaller) {
  Rest r = signed_in();
  server_.inject_fault("GET /v1/users/@me", Fault::rate_limited(1500));
  auto got = run(r.request(Method::Get, "/v1/users/@me"));
  ASSERT_FALSE(got.has_value());
  // The error keeps code 42900 and a retryAfterMs of 1500 in its page JSON, so the caller can
  // decide when to try again.
  EXPECT_EQ(got.error().page_code(), 42900u);
  EXPECT_EQ(got.error().to_page_json(),
            R"({"code":42900,"message":"rate limited, retry after 1500 ms","retryAfterMs":1500})");
  // Nothing was retried or waited out.
  EXPECT_EQ(server_.request_log().size(), 1u);
}

TEST_F(RestStatusTest, TrailingGarbageAfterASuccessFailsToDecode) {
  Rest r = signed_in();
  // The body is a valid success followed by extra bytes; request_json rejects the whole answer as
  // Protocol.
  server_.inject_fault("GET /v1/users/@me", Fault::status_with(200, Body::TrailingGarbage));
  auto got = run(r.request_json<model::User>(Method::Get, "/v1/users/@me"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), model::ClientError::Kind::Protocol);
}

TEST_F(RestStatusTest, UnauthorizedIsAnErrorAndNothingMore) {
  // A token the fake service does not know yields unauthorized. The availability call below still
  // succeeds on the same Rest, so the 401 leaves it usable.
  Rest r = rest("not-a-token");
  auto got = run(r.request(Method::Get, "/v1/users/@me"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().to_string(), "unauthorized");
  // The same Rest still works for the next call.
  auto again = run(r.request(Method::Get, "/v1/auth/availability?username=x&email=y"));
  EXPECT_TRUE(again.has_value());
}

TEST_F(RestStatusTest, ResetMidBodyIsANetworkError) {
  Rest r = signed_in();
  server_.inject_fault("GET /v1/users/@me", Fault::reset_mid_body());
  auto got = run(r.request(Method::Get, "/v1/users/@me"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), model::ClientError::Kind::Network) << got.error().to_string();
}

TEST_F(RestStatusTest, UnreachableHostIsANetworkError) {
  // The server is started and then stopped, so the URL points at a loopback port with nothing
  // listening.
  auto closed = start_server();
  const std::string url = closed.base_url();
  closed.stop();
  Rest r(url, std::nullopt, client());
  auto got = run(r.request(Method::Get, "/v1/users/@me"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), model::ClientError::Kind::Network);
  EXPECT_TRUE(got.error().to_string().starts_with("network error: ")) << got.error().to_string();
}

}  // namespace
}  // namespace zun::client_core::testing
