/*
 * Checks the plain mappings of the REST layer. It covers how messages_path builds a channel's
 * message-list URL from optional before, after and limit values, and how each model::HttpMethod
 * becomes an HTTP method name. It also checks that set_user_image puts or deletes a user image on
 * the fake service.
 */
#include "rest_test_util.h"

namespace zun::client_core::testing {
namespace {

using model::Snowflake;

TEST(RestPaths, MessageListQuery) {
  EXPECT_EQ(messages_path(Snowflake(5), std::nullopt, std::nullopt, std::nullopt), "/v1/channels/5/messages");
  // Unset values are left out and the rest keep the order before, after, limit; with none set, as
  // above, no '?' is added.
  EXPECT_EQ(messages_path(Snowflake(5), std::nullopt, Snowflake(90), 50u), "/v1/channels/5/messages?after=90&limit=50");
  EXPECT_EQ(messages_path(Snowflake(5), Snowflake(7), Snowflake(3), 1u),
            "/v1/channels/5/messages?before=7&after=3&limit=1");
  EXPECT_EQ(messages_path(Snowflake(5), std::nullopt, std::nullopt, 20u), "/v1/channels/5/messages?limit=20");
}

TEST(RestPaths, PageMethodsMapToHttpMethods) {
  EXPECT_EQ(http::method_name(to_http_method(model::HttpMethod::Get)), "GET");
  EXPECT_EQ(http::method_name(to_http_method(model::HttpMethod::Post)), "POST");
  EXPECT_EQ(http::method_name(to_http_method(model::HttpMethod::Put)), "PUT");
  EXPECT_EQ(http::method_name(to_http_method(model::HttpMethod::Patch)), "PATCH");
  EXPECT_EQ(http::method_name(to_http_method(model::HttpMethod::Delete)), "DELETE");
}

class RestImageTest : public RestTest {};

TEST_F(RestImageTest, SetUserImagePutsAndRemoves) {
  // A present upload goes out as a PUT to the image kind's own path. The std::nullopt call below
  // becomes a DELETE on that path, and the user it returns no longer has a banner.
  auto put = run(set_user_image(signed_in(), UserImageKind::Banner, ImageUpload{"image/webp", "RIFF"}));
  ASSERT_TRUE(put.has_value()) << put.error().to_string();
  EXPECT_EQ(put->id.get(), user_.id);
  EXPECT_TRUE(put->banner.has_value());
  auto req = server_.request_log().back();
  EXPECT_EQ(req.method, "PUT");
  EXPECT_EQ(req.target, "/v1/users/@me/banner");

  auto removed = run(set_user_image(signed_in(), UserImageKind::Banner, std::nullopt));
  ASSERT_TRUE(removed.has_value()) << removed.error().to_string();
  EXPECT_FALSE(removed->banner.has_value());
  EXPECT_EQ(server_.request_log().back().method, "DELETE");
}

}  // namespace
}  // namespace zun::client_core::testing
