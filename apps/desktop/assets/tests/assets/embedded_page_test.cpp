/*
 * Checks the tables built into the program: their set of files, that each file decompresses to its
 * stored size and Base64 SHA-256, and that the two global script hashes belong to "/boot.js" and
 * the bundle. It also pins the exact policy served with the document and compares it with the file
 * named by ZUN_WEB_POLICY_FILE. Finally it tests https_origin and the development policy's single
 * extra source.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

#include "desktop_assets/page_assets.h"
#include "desktop_assets/policy.h"

namespace zun::assets {
namespace {

// Base64 of a SHA-256 digest computed with OpenSSL: 32 digest bytes give 4 * ((32 + 2) / 3) = 44
// characters.
std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::string out(4 * ((len + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(len));
  return out;
}

// The first path of the form "/assets/index-….js", or an empty string when none matches.
std::string bundle_path(const PageAssets& assets) {
  for (const auto& f : assets.files()) {
    if (f.path.starts_with("/assets/index-") && f.path.ends_with(".js")) return std::string(f.path);
  }
  return {};
}

TEST(EmbeddedPage, HoldsTheEightFiles) {
  const PageAssets& assets = PageAssets::embedded();
  // Eight files: one HTML document, two scripts, one stylesheet and four woff2 fonts, which
  // matches the size of the generated array.
  ASSERT_EQ(assets.files().size(), 8u);
  int html = 0, js = 0, css = 0, fonts = 0;
  for (const auto& f : assets.files()) {
    EXPECT_TRUE(f.path.starts_with("/")) << f.path;
    if (f.path.ends_with(".html")) ++html;
    if (f.path.ends_with(".js")) ++js;
    if (f.path.ends_with(".css")) ++css;
    if (f.path.ends_with(".woff2")) {
      ++fonts;
      EXPECT_EQ(f.content_type, "font/woff2");
    }
  }
  EXPECT_EQ(html, 1);
  EXPECT_EQ(js, 2);
  EXPECT_EQ(css, 1);
  EXPECT_EQ(fonts, 4);
  EXPECT_NE(assets.find("/index.html"), nullptr);
  EXPECT_NE(assets.find("/boot.js"), nullptr);
  EXPECT_EQ(assets.find("/index.html")->content_type, "text/html; charset=utf-8");
}

TEST(EmbeddedPage, DecompressedBytesMatchTheirDigests) {
  const PageAssets& assets = PageAssets::embedded();
  for (const auto& f : assets.files()) {
    const auto plain = assets.get(f.path);
    ASSERT_TRUE(plain) << f.path;
    // Compares against the table's own sha256 field, so the compressed stream and its recorded
    // digest must agree.
    EXPECT_EQ(plain->size(), f.plain_size) << f.path;
    EXPECT_EQ(sha256_base64(*plain), f.sha256) << f.path;
  }
}

TEST(EmbeddedPage, ScriptHashesAreTheBootScriptAndTheBundle) {
  const PageAssets& assets = PageAssets::embedded();
  const auto hashes = assets.global_script_hashes();
  ASSERT_EQ(hashes.size(), 2u);
  const std::string bundle = bundle_path(assets);
  ASSERT_FALSE(bundle.empty());
  // Each value is "'sha256-", then 44 Base64 characters, then "'", which gives the 53 checked
  // below (8 + 44 + 1).
  EXPECT_EQ(hashes[0].value, "'sha256-" + sha256_base64(*assets.get("/boot.js")) + "'");
  EXPECT_EQ(hashes[1].value, "'sha256-" + sha256_base64(*assets.get(bundle)) + "'");
  for (const auto& h : hashes) {
    EXPECT_EQ(h.kind, CspHash::Kind::script);
    EXPECT_EQ(h.value.size(), 53u);
  }
  // Only the two global hashes are returned, because the document contributes none of its own.
  EXPECT_EQ(assets.hashes_for("/index.html").size(), 2u);  // the document has no inline script or style
}

TEST(EmbeddedPage, DocumentNamesTheBuiltFiles) {
  const PageAssets& assets = PageAssets::embedded();
  const std::string html = *assets.get("/index.html");
  for (const auto& f : assets.files()) {
    if (f.path == "/boot.js" || f.path.ends_with(".css") ||
        (f.path.ends_with(".js") && f.path.starts_with("/assets/"))) {
      // Each script and stylesheet path must appear quoted in the document.
      EXPECT_NE(html.find("\"" + std::string(f.path) + "\""), std::string::npos) << f.path;
    }
  }
  // The bundle found through an escaped "-", as a request may spell it.
  std::string escaped = bundle_path(assets);
  // Only the first '-' is escaped, and the key must still resolve through percent decoding.
  escaped.replace(escaped.find('-'), 1, "%2D");
  const auto served = assets.serve(escaped, production_policy());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, bundle_path(assets));
  EXPECT_EQ(served->content_type, "text/javascript; charset=utf-8");
}

TEST(EmbeddedPage, ServedDocumentPolicyIsExact) {
  const PageAssets& assets = PageAssets::embedded();
  // A fixed server URL makes img-src predictable; the expected string follows base_directives'
  // order, with the hashes appended to script-src.
  const auto served = assets.serve("/", production_policy("https://chat.zun.example"));
  ASSERT_TRUE(served);
  const auto h = assets.global_script_hashes();
  const std::string expected =
      "default-src 'self'; "
      "script-src 'self' " +
      std::string(h[0].value) + " " + std::string(h[1].value) +
      "; "
      "style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: https://chat.zun.example; "
      "font-src 'self' data:; "
      "connect-src 'self'; "
      "media-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  EXPECT_EQ(*served->csp, expected);
  EXPECT_EQ(served->body, *assets.get("/index.html"));  // no marker, nothing rewritten
}

TEST(EmbeddedPage, BrowserTestRunsUnderTheSamePolicy) {
  // The policy file must match the served policy byte for byte, since render writes no trailing
  // newline or other extra text.
  std::ifstream in(ZUN_WEB_POLICY_FILE);
  ASSERT_TRUE(in) << ZUN_WEB_POLICY_FILE;
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), *PageAssets::embedded().serve("/", production_policy())->csp);
}

TEST(Policy, DevelopmentDiffersOnlyByTheDevServerSocket) {
  const std::string prod = production_policy("https://zun.example");
  const std::string dev = development_policy("https://zun.example");
  const std::string connect = "connect-src 'self'";
  std::string expected = prod;
  // Inserting the socket right after "connect-src 'self'" must reproduce the development policy
  // exactly.
  expected.insert(expected.find(connect) + connect.size(), " ws://127.0.0.1:1420");
  EXPECT_EQ(dev, expected);
}

TEST(Policy, ImageOriginKeepsTheServersSchemeAndPort) {
  EXPECT_EQ(https_origin("https://chat.example.org"), "https://chat.example.org");
  EXPECT_EQ(https_origin("https://chat.example.org:8443/base/"), "https://chat.example.org:8443");
  EXPECT_EQ(https_origin("HTTPS://Chat.Example.org:443/"), "https://chat.example.org");
  EXPECT_EQ(https_origin("http://user@host.example"), "http://host.example");
  EXPECT_EQ(https_origin("http://127.0.0.1:43117"), "http://127.0.0.1:43117");
  EXPECT_EQ(https_origin("http://[::1]:8080/v1"), "http://[::1]:8080");
  EXPECT_EQ(https_origin("ftp://files.example"), "https://files.example");
  // The default server's origin ends img-src and is directly followed by font-src.
  EXPECT_NE(production_policy().find(https_origin(kDefaultServerUrl) + "; font-src"), std::string::npos);
}

}  // namespace
}  // namespace zun::assets
