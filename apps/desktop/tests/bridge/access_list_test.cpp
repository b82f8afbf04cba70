/*
 * Checks the command access list and the glob matcher it is tested alongside. AccessList::check
 * admits a fixed set of window, event and app keys, and only for the origin kMain; any other key
 * is refused with an error whose message quotes the key. Every key in allowed() sits under one of
 * those three prefixes. glob_match is checked against a table of patterns that use * and ?.
 */
#include <gtest/gtest.h>

#include "desktop/access_list.h"

namespace zun::desktop {
namespace {

// The origin the admitted keys need; the rows below refuse the same keys when the first two fields
// name another window or the last one is false.
constexpr CallOrigin kMain{"main", "main", true};

TEST(AccessList, AdmitsTheTitleBarCommandsAndQueriesFromTheMainPageOnly) {
  for (std::string_view key :
       {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
        "plugin:window|start_dragging", "plugin:window|is_maximized", "plugin:event|listen", "plugin:app|version"}) {
    EXPECT_TRUE(AccessList::check(key, kMain)) << key;
    EXPECT_FALSE(AccessList::check(key, CallOrigin{"viewer-7", "viewer-7", true})) << key;
    EXPECT_FALSE(AccessList::check(key, CallOrigin{"main", "main", false})) << key;
  }
}

TEST(AccessList, RefusesEverythingElseWithTheAclText) {
  for (std::string_view key :
       {"plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|set_title", "plugin:window|set_fullscreen",
        "plugin:window|hide", "plugin:window|set_size", "plugin:app|exit", "plugin:webview|create_webview",
        "plugin:notification|notify", "plugin:notification|request_permission", "plugin:updater|check",
        "plugin:updater|download_and_install", "plugin:window|", "plugin:"}) {
    // Prefix-only keys such as plugin:window| and plugin: are refused too, with the same message
    // form.
    auto refused = AccessList::check(key, kMain);
    ASSERT_FALSE(refused) << key;
    EXPECT_EQ(refused.error().message, "Command " + std::string(key) + " not allowed by ACL");
  }
  for (std::string_view key : AccessList::allowed()) {
    EXPECT_TRUE(key.starts_with("plugin:app|") || key.starts_with("plugin:event|") || key.starts_with("plugin:window|"))
        << key;
  }
}

TEST(Glob, MatchesLikeAShellPattern) {
  struct Row {
    std::string_view pattern, text;
    bool match;
  };
  // * may match empty text, and a*b*c fails on aXbY because the final c must end the text.
  for (const Row& r : {Row{"main", "main", true}, Row{"main", "main2", false}, Row{"main", "", false},
                       Row{"m*", "main", true}, Row{"*n", "main", true}, Row{"m?in", "main", true}, Row{"*", "", true},
                       Row{"a*b*c", "aXbYc", true}, Row{"a*b*c", "aXbY", false}}) {
    EXPECT_EQ(glob_match(r.pattern, r.text), r.match) << r.pattern << " " << r.text;
  }
}

}  // namespace
}  // namespace zun::desktop
