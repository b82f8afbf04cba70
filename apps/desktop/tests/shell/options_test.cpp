/*
 * Tests for the shell's pure pieces: parse_options, which reads command-line words, an injected
 * environment lookup and a build default; the script that tells the page it runs in the shell; the
 * compiled-in app context; hit-testing of the resize band; and the per-type Registry. env_of turns
 * a map into the EnvLookup that parse_options takes, so each row brings its own environment
 * without touching the process's.
 */
#include <gtest/gtest.h>

#include <map>

#include "desktop/context.h"
#include "desktop/edges.h"
#include "desktop/options.h"
#include "desktop/registry.h"

namespace zun::desktop {
namespace {

// The map is copied into the lambda. A missing name gives nullopt, which differs from a name set
// to an empty string.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Precedence is the --server flag, then ZUN_SERVER_URL, then the build default. A trailing slash
// is dropped, both "--server value" and "--server=value" are read, and an empty variable falls
// back to the default instead of being used.
TEST(Options, ServerUrlFromFlagThenEnvironmentThenBuildDefault) {
  struct Row {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string want;
  };
  const Row rows[] = {
      {{}, {}, "https://zun.example"},
      {{}, {{"ZUN_SERVER_URL", "http://127.0.0.1:4100"}}, "http://127.0.0.1:4100"},
      {{"--server", "https://chat.example.org/"},
       {{"ZUN_SERVER_URL", "http://127.0.0.1:4100"}},
       "https://chat.example.org"},
      {{"--server=http://127.0.0.1:9/"}, {}, "http://127.0.0.1:9"},
      {{}, {{"ZUN_SERVER_URL", ""}}, "https://zun.example"},
  };
  for (const auto& row : rows) {
    auto got = parse_options(row.args, env_of(row.env), "https://zun.example");
    // On a parse failure the error message is printed with the assertion.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->server_url, row.want);
  }
}

// Each of these must be refused: an unknown word, --server with no value or an empty one, a scheme
// other than http or https, no host, user info before the host, quote and script text in the path,
// and a space in the host.
TEST(Options, RefusesUnknownWordsAndUnsafeUrls) {
  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"},
      {"--server"},
      {"--server="},
      {"--server", "ftp://host"},
      {"--server", "https://"},
      {"--server", "https://user@host"},
      {"--server", "https://host/\"});alert(1);//"},
      {"--server", "https://ho st"},
  };
  for (const auto& args : bad) {
    EXPECT_FALSE(parse_options(args, env_of({}), "https://zun.example")) << args.back();
  }
}

// --test-stall-core is accepted exactly when test hooks are built in; --smoke and --dev are
// accepted in every build and set their flags.
TEST(Options, TestHooksOnlyInTestBuilds) {
  auto got = parse_options({"--test-stall-core"}, env_of({}), "https://zun.example");
  EXPECT_EQ(got.has_value(), test_hooks_built());
  auto smoke = parse_options({"--smoke", "--dev"}, env_of({}), "https://zun.example");
  ASSERT_TRUE(smoke);
  EXPECT_TRUE(smoke->smoke);
  EXPECT_TRUE(smoke->dev);
}

// --test-idle takes two unsigned numbers, a threshold and a period, separated by a comma. A single
// number, a zero period, non-digits or another separator are refused.
TEST(Options, TheIdleHookTakesAThresholdAndAPeriod) {
  if (!test_hooks_built()) GTEST_SKIP() << "no test hooks in this build";
  auto got = parse_options({"--test-idle=2000,100"}, env_of({}), "https://zun.example");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->test_idle, (std::pair<unsigned, unsigned>{2000, 100}));
  for (const char* bad : {"--test-idle=2000", "--test-idle=2000,0", "--test-idle=a,b", "--test-idle=5;6"}) {
    EXPECT_FALSE(parse_options({bad}, env_of({}), "https://zun.example")) << bad;
  }
}

// The URL is written as an escaped JSON string inside a frozen object, so page script cannot
// reassign serverUrl; "</script>" passes through unchanged.
TEST(ShellMarker, UrlIsAJsonStringLiteral) {
  EXPECT_EQ(shell_marker_script("http://127.0.0.1:4100"),
            R"(window.__ZUN_SHELL__ = Object.freeze({ serverUrl: "http://127.0.0.1:4100" });)");
  // Whatever reaches it, quotes and line ends stay inside the string.
  EXPECT_EQ(shell_marker_script("a\"b\\c\n</script>"),
            R"(window.__ZUN_SHELL__ = Object.freeze({ serverUrl: "a\"b\\c\n</script>" });)");
}

// Pins the compiled-in identity, version, main window settings and updater settings. The updater
// plugin JSON embeds the public key and requires signed versions. The static_assert shows
// parse_version works at compile time and takes the patch number before a pre-release suffix.
TEST(Context, MainWindowAndIdentity) {
  const AppContext& c = app_context();
  EXPECT_EQ(c.identity.product_name, "Zun");
  EXPECT_EQ(c.identity.identifier.size(), 21u);
  EXPECT_TRUE(c.identity.identifier.starts_with("com.") && c.identity.identifier.ends_with(".zun"));
  EXPECT_EQ(c.package.version.major, 0u);
  EXPECT_EQ(c.package.version.minor, 1u);
  EXPECT_EQ(c.package.version.patch, 21u);
  EXPECT_EQ(c.package.description.size(), 96u);
  EXPECT_EQ(c.package.package_name, "zun-desktop");
  const WindowSettings& w = c.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Zun");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 800));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(940, 600));
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.center);
  EXPECT_EQ(w.background, (Rgba{11, 18, 32, 255}));
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.incognito);
  EXPECT_EQ(c.build.dev_url, "http://127.0.0.1:1420/");
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  EXPECT_EQ(c.plugin_settings_json(),
            "{\"updater\":{\"pubkey\":\"" + std::string(c.updater.pubkey) + "\",\"requireSignedVersion\":true}}");
  static_assert(parse_version("1.2.3-beta.1").patch == 3);
}

// On a 1280x800 window the band is 5 pixels wide: x below 5 is west and x from 1275 is east (so
// 4.9 and 1275 hit, 5 and 1274 miss). Where two bands meet is a corner, and x = 1280 lies outside
// the window.
TEST(Edges, FivePixelBandAroundTheWindow) {
  struct Row {
    double x, y;
    std::optional<Edge> want;
  };
  const Row rows[] = {
      {0, 0, Edge::north_west},    {4.9, 100, Edge::west},     {5, 100, std::nullopt},   {1279, 799, Edge::south_east},
      {1275, 400, Edge::east},     {1274, 400, std::nullopt},  {640, 0, Edge::north},    {640, 796, Edge::south},
      {1279, 2, Edge::north_east}, {2, 799, Edge::south_west}, {640, 400, std::nullopt}, {1280, 400, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(edge_at(row.x, row.y, 1280, 800), row.want) << row.x << "," << row.y;
}

struct Thing {
  int value;
};

// try_get is null before anything is managed. A second manage of the same type returns false and
// keeps the first value, and get on an unmanaged type aborts with "state not managed".
TEST(Registry, OnePerTypeFirstWins) {
  Registry r;
  EXPECT_EQ(r.try_get<Thing>(), nullptr);
  EXPECT_TRUE(r.manage(std::make_shared<Thing>(Thing{1})));
  EXPECT_FALSE(r.manage(std::make_shared<Thing>(Thing{2})));
  EXPECT_EQ(r.get<Thing>()->value, 1);
  EXPECT_DEATH((void)r.get<int>(), "state not managed");
}

}  // namespace
}  // namespace zun::desktop
