// Drives commands.tsv through CommandRequestBuilder: exact request, or exact failure.

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/command_request_builder.h"

namespace zun::model {
namespace {

// Splits on every tab and keeps empty fields, so a trailing tab gives an empty last field. On the
// last field find returns npos, and substr(start, npos - start) takes the rest of the line.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Renders a build failure as "ARGS <text>" or "ERROR <page json>", which is outcome column 2 plus
// failure column 3 joined by a space.
std::string describe(const RequestBuildError& error) {
  if (const auto* arg = std::get_if<ArgumentError>(&error)) return "ARGS " + arg->to_string();
  return "ERROR " + std::get<ClientError>(error).to_page_json();
}

// Fixture columns are: command, JSON args, and the outcome REQUEST, ARGS or ERROR. A REQUEST row
// then gives method, path, bearer or none, server URL or "session", and body or "-". A failing row
// gives its failure text. Blank and # lines are skipped. The total of 250 catches rows that were
// lost.
TEST(CommandRequestTableTest, EveryRow) {
  std::ifstream in(std::string(ZUN_REQUESTS_FIXTURES) + "/commands.tsv", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::map<std::string, int> outcomes;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(line);
    const auto cols = split_tabs(line);
    ASSERT_GE(cols.size(), 4u);
    const auto args = json::parse(cols[1]);
    ASSERT_TRUE(args.has_value()) << args.error().to_string();
    ASSERT_TRUE(CommandRequestBuilder::handles(cols[0]));
    const auto built = CommandRequestBuilder::build(cols[0], *args);
    ++outcomes[cols[2]];
    if (cols[2] == "REQUEST") {
      ASSERT_EQ(cols.size(), 8u);
      ASSERT_TRUE(built.has_value()) << describe(built.error());
      EXPECT_EQ(http_method_name(built->method), cols[3]);
      EXPECT_EQ(built->path, cols[4]);
      EXPECT_EQ(built->bearer ? "bearer" : "none", cols[5]);
      const auto* given = std::get_if<GivenServer>(&built->server);
      EXPECT_EQ(given ? given->url : "session", cols[6]);
      EXPECT_EQ(built->body.value_or("-"), cols[7]);
    } else {
      ASSERT_EQ(cols.size(), 4u);
      ASSERT_FALSE(built.has_value());
      EXPECT_EQ(describe(built.error()), cols[2] + " " + cols[3]);
    }
  }
  EXPECT_EQ(outcomes["REQUEST"] + outcomes["ARGS"] + outcomes["ERROR"], 250);
}

// voice_join posts to the channel's path with a camelCase JSON body, uses a bearer token, and
// targets the session server.
TEST(CommandRequestTableTest, VoiceJoin) {
  const RestRequest r = CommandRequestBuilder::voice_join(Snowflake(77), VoiceJoinRequest{true, false});
  EXPECT_EQ(r.method, HttpMethod::Post);
  EXPECT_EQ(r.path, "/v1/channels/77/voice/join");
  EXPECT_EQ(r.body, R"({"selfMute":true,"selfDeaf":false})");
  EXPECT_TRUE(r.bearer);
  EXPECT_EQ(r.server, RequestServer(SessionServer{}));
}

// Arguments are read in the command's order, not the object's: the first listed key that
// fails is reported even when a later one sorts first.
TEST(CommandRequestTableTest, ArgumentOrderAndShape) {
  struct Case {
    std::string command;
    json::Value args;
    std::string failure;
  };
  // For set_member_role, guildId fails even though "assigned" sorts first. With arguments that are
  // not an object (an array, or null), the first required key is reported as missing.
  const std::vector<Case> cases = {
      {"set_member_role", *json::parse(R"({"assigned":1,"guildId":"x","roleId":"y","userId":"z"})"),
       "invalid args `guildId` for command `set_member_role`: invalid value: string \"x\", expected an unsigned "
       "64-bit integer as a decimal string"},
      {"login", json::Value(json::Array{}),
       "invalid args `serverUrl` for command `login`: command login missing required key serverUrl"},
      {"list_bots", json::Value(),
       "invalid args `guildId` for command `list_bots`: command list_bots missing required key guildId"},
  };
  for (const auto& c : cases) {
    const auto built = CommandRequestBuilder::build(c.command, c.args);
    ASSERT_FALSE(built.has_value()) << c.command;
    EXPECT_EQ(describe(built.error()), "ARGS " + c.failure);
  }
  // Exactly 38 commands are built here; send_message is not one of them.
  EXPECT_EQ(CommandRequestBuilder::commands().size(), 38u);
  EXPECT_FALSE(CommandRequestBuilder::handles("send_message"));
}

}  // namespace
}  // namespace zun::model
