// Link texts from chat, parsed as the browser parses them (expected values from Node).

#include <gtest/gtest.h>

#include <string>

#include "base/url/url.h"

namespace zun::url {
namespace {

struct LinkCase {
  const char* input;
  const char* href;  // nullptr: no URL
  const char* scheme;
};

constexpr LinkCase kLinkCases[] = {
#include "link_node_table.inc"
};

// The trim the link command does first: Unicode White_Space at both ends.
std::string trimmed(std::string_view text) {
  static constexpr std::string_view kSpaces[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085",
                                                 "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                                 "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000"};
  for (bool again = true; again;) {
    again = false;
    for (auto space : kSpaces) {
      if (text.starts_with(space)) text.remove_prefix(space.size()), again = true;
      if (text.ends_with(space)) text.remove_suffix(space.size()), again = true;
    }
  }
  return std::string(text);
}

TEST(LinkTable, AgreesWithNodeUrlParser) {
  for (const auto& c : kLinkCases) {
    auto parsed = Url::parse(trimmed(c.input));
    if (c.href == nullptr) {
      EXPECT_FALSE(parsed) << "[" << c.input << "] gave " << parsed->serialize();
      continue;
    }
    ASSERT_TRUE(parsed) << "[" << c.input << "]: " << parsed.error().message;
    EXPECT_EQ(parsed->scheme(), c.scheme) << "[" << c.input << "]";
    // Only web links are opened, so only theirs must serialise exactly as a browser does.
    if (parsed->scheme() == "http" || parsed->scheme() == "https") {
      EXPECT_EQ(parsed->serialize(), c.href) << "[" << c.input << "]";
    }
  }
}

}  // namespace
}  // namespace zun::url
