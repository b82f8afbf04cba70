/*
 * Tests request_key's path rules, PageAssets::serve's fallbacks, errors and policy, and
 * page_policy's nonce and 'self' handling, against small tables that FixtureTable compresses at
 * test time. FixtureTable's assets() supplies two global script hashes, 'sha256-boot' and
 * 'sha256-bundle', plus page_own as the hashes of "/index.html", so the expected policies contain
 * those strings.
 */
#include <gtest/gtest.h>

#include "desktop_assets/page_assets.h"
#include "desktop_assets/policy.h"
#include "fixture_table.h"

namespace zun::assets {
namespace {

using testing::FixtureTable;

TEST(RequestKey, FollowsThePathRules) {
  struct Case {
    std::string_view request;
    std::string_view key;
  };
  // Each row is traced through request_key. For example, "///" loses one trailing slash to give
  // "//", then one leading slash to give "/", and the prefixed "/" makes "//".
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"//", "/index.html"},  // one trailing and one leading slash go
      {"///", "//"},
      {"/boot.js", "/boot.js"},
      {"/boot.js/", "/boot.js"},
      {"boot.js", "/boot.js"},
      {"/assets/index%2DAbc.js", "/assets/index-Abc.js"},
      {"/assets%5Cindex-Abc.js", "/assets/index-Abc.js"},
      {"/assets\\index-Abc.js", "/assets/index-Abc.js"},
      {"\\assets\\index-Abc.js", "//assets/index-Abc.js"},  // only a leading "/" is dropped
      {"/a%2", "/a%2"},                                     // an incomplete escape stays as typed
      {"/a%zz", "/a%zz"},
      {"/%C3%BC", "/\xC3\xBC"},
      {"/%FF.js", "/\xEF\xBF\xBD.js"},  // invalid UTF-8 is replaced, not refused
      {"/%C3", "/\xEF\xBF\xBD"},
      {"/%E2%82", "/\xEF\xBF\xBD"},
      {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is no character
      {"/channels/123/", "/channels/123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_key(c.request), c.key) << "request: " << c.request;
  }
}

class ServingTest : public ::testing::Test {
 protected:
  // Five files that exercise each fallback: a direct file, a file under a directory, a page
  // reached by adding ".html" and one reached by adding "/index.html".
  void SetUp() override {
    table_.add("/index.html", "text/html; charset=utf-8", "<!doctype html><div id=app></div>");
    table_.add("/boot.js", "text/javascript; charset=utf-8", "boot();");
    table_.add("/assets/index-Ab-Cd.js", "text/javascript; charset=utf-8", std::string(5000, 'x'));
    table_.add("/guide.html", "text/html; charset=utf-8", "guide");
    table_.add("/docs/index.html", "text/html; charset=utf-8", "docs");
  }

  FixtureTable table_;
};

TEST_F(ServingTest, ResolvesRequestsWithFallbacks) {
  const PageAssets assets = table_.assets();
  struct Case {
    std::string_view request;
    std::string_view served;
  };
  // Traversal requests such as "/../../etc/passwd" match no key and fall back to "/index.html",
  // and decoded "%2E%2E" behaves the same; keys are compared exactly against the table, never
  // looked up in the file system.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/boot.js/", "/boot.js"},
      {"/assets/index%2DAb%2DCd.js", "/assets/index-Ab-Cd.js"},
      {"/assets\\index-Ab-Cd.js", "/assets/index-Ab-Cd.js"},
      {"/guide", "/guide.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/channels/42", "/index.html"},  // a route of the page, not a file
      {"/../../etc/passwd", "/index.html"},
      {"/%2E%2E/boot.js", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto served = assets.serve(c.request, production_policy());
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->key, c.served) << "request: " << c.request;
    EXPECT_EQ(served->content_type, assets.find(c.served)->content_type);
  }
  // The 5000-byte body shows get decompressing to the full plain_size.
  EXPECT_EQ(assets.serve("/assets/index%2DAb%2DCd.js", production_policy())->body, std::string(5000, 'x'));
}

TEST_F(ServingTest, OnlyHtmlCarriesThePolicy) {
  const PageAssets assets = table_.assets();
  EXPECT_FALSE(assets.serve("/boot.js", production_policy())->csp.has_value());
  const auto page = assets.serve("/", production_policy());
  ASSERT_TRUE(page->csp.has_value());
  // The production style-src already holds 'unsafe-inline', and there is no style hash or marker,
  // so only script-src gains the hashes.
  EXPECT_NE(page->csp->find("script-src 'self' 'sha256-boot' 'sha256-bundle'; style-src 'self' 'unsafe-inline';"),
            std::string::npos);
}

// serve's fallbacks fail only when "/index.html" is missing too, while the boot.js request still
// resolves directly.
TEST(Serving, FailsWhenNotEvenTheDocumentExists) {
  FixtureTable table;
  table.add("/boot.js", "text/javascript", "boot();");
  const PageAssets assets = table.assets();
  const auto served = assets.serve("/nothing", production_policy());
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().kind, AssetError::Kind::not_found);
  EXPECT_TRUE(assets.serve("/boot.js", production_policy()));
}

// add_corrupt stores a stream that cannot decompress to its claimed 100 bytes, so serve reports
// corrupt; get on an absent key also fails.
TEST(Serving, DamagedStreamIsAnErrorValue) {
  FixtureTable table;
  table.add_corrupt("/index.html");
  const PageAssets assets = table.assets();
  const auto served = assets.serve("/", production_policy());
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().kind, AssetError::Kind::corrupt);
  EXPECT_FALSE(assets.get("/missing"));
}

TEST(Serving, NonceMarkersGetFreshNonces) {
  FixtureTable table;
  const std::string doc = std::string("<script nonce=\"") + std::string(kScriptNonceMarker) +
                          "\"></script><script nonce=\"" + std::string(kScriptNonceMarker) +
                          "\"></script><style nonce=\"" + std::string(kStyleNonceMarker) + "\"></style>";
  table.add("/index.html", "text/html", doc);
  table.page_own = {{CspHash::Kind::style, "'sha256-inline-style'"}};
  const PageAssets assets = table.assets();
  int counter = 0;
  // The counting source makes nonces predictable: the two script markers are replaced first, in
  // document order, then the style marker.
  const auto served = assets.serve("/", production_policy(), [&] { return std::to_string(++counter); });
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, "<script nonce=\"1\"></script><script nonce=\"2\"></script><style nonce=\"3\"></style>");
  EXPECT_NE(served->csp->find("script-src 'self' 'nonce-1' 'nonce-2' 'sha256-boot' 'sha256-bundle'; "),
            std::string::npos);
  EXPECT_NE(served->csp->find("style-src 'self' 'unsafe-inline' 'nonce-3' 'sha256-inline-style'; "), std::string::npos);
}

TEST(PagePolicy, AddsSelfWhenMissingAndLeavesOtherwiseUnchanged) {
  std::string doc = "plain";
  const std::vector<CspHash> hashes{{CspHash::Kind::script, "'sha256-a'"}};
  const NonceSource never = [] { return std::string("unused"); };
  // script-src lacks 'self' and a script hash exists, so 'self' goes after the existing source and
  // before the hash, and img-src is untouched.
  EXPECT_EQ(page_policy("script-src https://x; img-src 'self'", doc, hashes, never),
            "script-src https://x 'self' 'sha256-a'; img-src 'self'");
  // With no style hash and no style marker, style-src stays as it is, and the missing script-src
  // is not created.
  EXPECT_EQ(page_policy("default-src 'self'; style-src 'self'", doc, hashes, never),
            "default-src 'self'; style-src 'self'");
  // An empty hash list and no marker leave the policy unchanged, and the nonce source is never
  // called.
  EXPECT_EQ(page_policy("script-src 'self'", doc, {}, never), "script-src 'self'");
}

}  // namespace
}  // namespace zun::assets
