// The command road against the fake chat service: built request → handle → one request →
// the answer read whole → the page's JSON; the guild of create/join into the store.

#include <string>
#include <vector>

#include "../client/client_support.h"
#include "client_core/rest_commands.h"
#include "model/command_request_builder.h"

namespace zun::client_core::testing {
namespace {

// Drives each command the way the page does, against the fixture's fake server (server_) and
// client. The fixture's helpers sign_in, requests and events_until are used below.
class RestCommandsTest : public ClientTest {
 protected:
  // The command as the page calls it: arguments, then the road.
  RestResult<CommandResult> call(const std::string& name, const std::string& args_json) {
    // Bad test input throws rather than using ASSERT, because gtest's ASSERT macros only work in
    // functions returning void.
    auto args = json::parse(args_json);
    if (!args) throw std::runtime_error("bad test arguments " + args_json);
    // The builder turns JSON arguments into a typed request and gives nothing when it refuses
    // them.
    auto request = model::CommandRequestBuilder::build(name, *args);
    if (!request) throw std::runtime_error("arguments refused for " + name);
    // Only commands with a REST road are found; send_message gives null, as tested below.
    const RestCommand* command = find_rest_command(name);
    if (!command) throw std::runtime_error("no road for " + name);
    // run blocks until the command's task finishes, so each call sends its request and reads the
    // answer before returning.
    return run(run_rest_command(client().inner(), *command, std::move(*request)));
  }

  // Folds both outcomes into one string, "error " plus the error's page JSON or the result's JSON,
  // so a test can compare either with one EXPECT.
  std::string page(const std::string& name, const std::string& args_json) {
    auto result = call(name, args_json);
    if (!result) return "error " + result.error().to_page_json();
    return command_result_json(*result);
  }

  // Ids go into JSON arguments as decimal strings.
  std::string id(fixtures::Id value) const { return std::to_string(value); }

  // Matches by name inside read_store's callback, so the tests give each guild a name no other
  // guild uses.
  bool store_has_guild_named(const std::string& name) {
    return client()->read_store([&](const Store& store) {
      for (const auto& g : store.guilds()) {
        if (g.guild.name == name) return true;
      }
      return false;
    });
  }
};

// A fixed user record with every optional field null; the tables expect it back unchanged.
constexpr const char* kUser =
    R"({"id":"9","username":"b","displayName":null,"avatar":null,"banner":null,"bio":null,"bot":true})";

std::string with_user(std::string text) {
  // Replaces every "USER" placeholder, searching from the start each time. This ends because kUser
  // holds no "USER" (find is case-sensitive and "username" is lower case).
  for (std::size_t at; (at = text.find("USER")) != std::string::npos;) text.replace(at, 4, kUser);
  return text;
}

// The answer kinds read whole; trailing white space is allowed, anything else is not, and
// absent optional values reach the page as null.
TEST(CommandAnswerTest, AnswersAreReadWholeAndWrittenWithEveryKey) {
  // page is either the exact JSON written for the page or "error " followed by a prefix of the
  // error's display text.
  struct Case {
    CommandAnswer answer;
    std::string body;
    std::string page;  // or "error <display text prefix>"
  };
  // Nothing takes any body, even non-JSON or empty. Invites allows trailing white space but not
  // "x". Missing optional keys are written as null, for example Invite's channelId, inviterId,
  // maxUses and expiresAt. The AdminOverview body shown here is refused as a protocol error.
  const std::vector<Case> cases = {
      {CommandAnswer::Nothing, "<html>not json", "null"},
      {CommandAnswer::Nothing, "", "null"},
      {CommandAnswer::Invites, "[] \r\n\t", "[]"},
      {CommandAnswer::Invites, "[]x", "error unexpected server response: "},
      {CommandAnswer::Invite, "", "error unexpected server response: "},
      {CommandAnswer::Invite, R"({"code":"ab","guildId":"1","uses":0,"createdAt":5})",
       R"({"code":"ab","guildId":"1","channelId":null,"inviterId":null,"maxUses":null,"uses":0,"expiresAt":null,"createdAt":5})"},
      {CommandAnswer::GuildBots, with_user(R"({"bots":[{"user":USER,"guildId":"1","createdAt":5}]})"),
       with_user(R"({"bots":[{"user":USER,"guildId":"1","creatorId":null,"createdAt":5}],"maxBots":null})")},
      {CommandAnswer::GuildBots, R"({"bots":[],"maxBots":3} x)", "error unexpected server response: "},
      {CommandAnswer::AdminOverview, R"({"users":1,"onlineUsers":1,"guilds":1,"messages":1,"files":1,"fileBytes":1})",
       "error unexpected server response: "},
      {CommandAnswer::AdminUsers, "[]", "[]"},
      {CommandAnswer::AdminGuilds, " [ ] ", "[]"},
      {CommandAnswer::AdminUsers,
       with_user(R"([{"user":USER,"email":null,"createdAt":1,"status":"offline","guildsOwned":0,"guildsJoined":0,)"
                 R"("uploadBytes":0,"sessions":[{"createdAt":1,"lastUsedAt":2}]}])"),
       with_user(R"([{"user":USER,"email":null,"createdAt":1,"lastSeenAt":null,"status":"offline","guildsOwned":0,)"
                 R"("guildsJoined":0,"uploadBytes":0,"sessions":[{"createdAt":1,"lastUsedAt":2,"ip":null,"port":null,)"
                 R"("userAgent":null}],"lastAction":null}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Parses the body according to the command's answer kind, with no request involved.
    auto read = read_command_answer(c.answer, c.body);
    if (c.page.starts_with("error ")) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().kind(), model::ClientError::Kind::Protocol);
      // substr(6) drops the six characters of "error " to leave the expected display-text prefix.
      EXPECT_TRUE(read.error().to_string().starts_with(c.page.substr(6))) << read.error().to_string();
    } else {
      ASSERT_TRUE(read.has_value()) << read.error().to_string();
      EXPECT_EQ(command_result_json(*read), c.page);
    }
  }
}

// The token is in the page's JSON only; the record's diagnostic form hides it.
TEST(CommandAnswerTest, BotTokenShowsOnlyInThePageJson) {
  // The bot record with creatorId "2" shows a fully filled BotToken answer.
  const std::string body =
      with_user(R"({"bot":{"user":USER,"guildId":"1","creatorId":"2","createdAt":5},"token":"tok-s3cret"})");
  auto read = read_command_answer(CommandAnswer::BotToken, body);
  ASSERT_TRUE(read.has_value());
  EXPECT_NE(command_result_json(*read).find("\"token\":\"tok-s3cret\""), std::string::npos);
  // debug_string is the record's diagnostic form; it must replace the token with "<redacted>"
  // while command_result_json keeps it.
  const std::string diagnostic = json::debug_string(std::get<model::BotToken>(*read));
  EXPECT_EQ(diagnostic.find("tok-s3cret"), std::string::npos);
  EXPECT_NE(diagnostic.find("token: <redacted>"), std::string::npos) << diagnostic;
}

TEST(CommandAnswerTest, EveryRoadCommandHasArgumentsBuiltByTheBuilder) {
  // Exactly 29 commands go by REST, and each must also be known to the builder, or the page could
  // never build its arguments.
  EXPECT_EQ(rest_commands().size(), 29u);
  for (const auto& command : rest_commands()) EXPECT_TRUE(model::CommandRequestBuilder::handles(command.name));
  EXPECT_EQ(find_rest_command("send_message"), nullptr);
}

// Covers guild, channel, invite, friend and admin commands; each must fail with code 10003 before
// any request is made.
TEST_F(RestCommandsTest, SignedOutFailsWithNothingSent) {
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, std::string>>{{"create_guild", R"({"name":"x"})"},
                                                        {"delete_channel", R"({"channelId":"1"})"},
                                                        {"preview_invite", R"({"code":"abc"})"},
                                                        {"add_friend", R"({"username":"ann"})"},
                                                        {"admin_overview", "{}"}}) {
    EXPECT_EQ(page(name, args), R"(error {"code":10003,"message":"not signed in"})") << name;
  }
  // An empty request log proves that the refusals happened before anything was sent.
  EXPECT_TRUE(server_.request_log().empty());
}

// create_guild: the trimmed name goes out, the guild is in the store and the event is out
// by the time the command answers, with the same snapshot.
TEST_F(RestCommandsTest, CreateGuildAppliesTheGuildBeforeAnswering) {
  // Drains the sign-in's events first, so events_until sees only the event raised by the command.
  sign_in();
  drain_events();
  auto result = call("create_guild", R"({"name":"\t x \u3000"})");
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  const auto& snapshot = std::get<model::GuildSnapshot>(*result);
  EXPECT_EQ(snapshot.guild.name, "x");
  EXPECT_TRUE(store_has_guild_named("x"));
  // The last Guild event must carry the same snapshot the command answered with.
  auto events = events_until(ClientEventKind::Guild);
  EXPECT_EQ(std::get<model::GuildSnapshot>(events.back().value), snapshot);
  // Exactly one POST, with a JSON body, its content type and the session's bearer token.
  auto posts = requests("POST", "/v1/guilds");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"name":"x"})");
  EXPECT_EQ(posts[0].headers["content-type"], "application/json");
  EXPECT_EQ(posts[0].headers["authorization"], "Bearer " + token_);
}

// A sign-out while the request is under way: the answer still comes back, but the store of
// no one gets the guild and no event goes out.
TEST_F(RestCommandsTest, SignOutDuringJoinOrCreateLeavesTheStoreAlone) {
  // Another user, bea, owns "theirs" with the invite code "joinme" for the join case.
  const auto other = server_.add_user({.username = "bea"});
  const auto their_guild = server_.add_guild(other.id, "theirs");
  const std::string code = server_.add_invite(their_guild, other.id, "joinme");
  for (const auto& [name, args, guild_name] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"join_invite", R"({"code":" joinme "})", "theirs"},
           {"create_guild", R"({"name":"late"})", "late"}}) {
    SCOPED_TRACE(name);
    sign_in();
    drain_events();
    // Delays every POST by 400ms so the request is still under way when the session ends 100ms
    // later.
    server_.inject_fault("POST /v1/**", Fault::delayed(400ms));
    auto args_value = *json::parse(args);
    auto request = *model::CommandRequestBuilder::build(name, args_value);
    // The command is spawned rather than run, so this thread can end the session while the command
    // waits.
    auto task = rt_.spawn(run_rest_command(client().inner(), *find_rest_command(name), std::move(request)));
    std::this_thread::sleep_for(100ms);
    run(client()->end_session(std::nullopt, true, false));
    // blocking_join gives the task's result around the command's own result, hence the two
    // has_value checks.
    auto result = task.blocking_join();
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value()) << result->error().to_string();
    EXPECT_EQ(std::get<model::GuildSnapshot>(**result).guild.name, guild_name);
    // The server answered, but the store and the event stream must not get the guild, since the
    // session it was started for has ended.
    EXPECT_FALSE(store_has_guild_named(guild_name));
    for (const auto& e : drain_events()) EXPECT_NE(e.kind(), ClientEventKind::Guild);
  }
  EXPECT_EQ(code, "joinme");
}

// Checks apply_guild_snapshot directly: it applies a snapshot only when the given user id is the
// current session's user.
TEST_F(RestCommandsTest, AGuildStartedForOneUserNeverReachesAnotherUsersStore) {
  const auto bea = server_.add_user({.username = "bea"});
  sign_in();
  const auto ann_generation = generation();
  // The REST handle is taken while ann is signed in, before the session ends.
  auto ann_rest = client()->rest();
  ASSERT_TRUE(ann_rest.has_value());
  run(client()->end_session(std::nullopt, true, false));
  // bea signs in on the same client; a guild answered for ann must stay out of her store.
  Rest anonymous(server_.base_url(), std::nullopt, *make_http_client(settings()));
  std::optional<model::LoginRequest> body(model::LoginRequest{"bea", Secret<std::string>("password")});
  auto auth = run(anonymous.request_json<model::AuthResponse, model::LoginRequest>(http::Method::Post, "/v1/auth/login",
                                                                                   std::move(body)));
  ASSERT_TRUE(auth.has_value());
  run(client()->begin_session(server_.base_url(), auth->token, auth->user));
  // A new session must bring a new generation.
  ASSERT_NE(generation(), ann_generation);
  model::GuildSnapshot snapshot;
  snapshot.guild.id = model::Snowflake(4242);
  snapshot.guild.name = "anns";
  // A snapshot tagged with ann's id is refused (false) and leaves bea's store alone. The same
  // snapshot with bea's id is applied.
  EXPECT_FALSE(apply_guild_snapshot(*client(), model::Snowflake(user_.id), snapshot));
  EXPECT_FALSE(store_has_guild_named("anns"));
  EXPECT_TRUE(apply_guild_snapshot(*client(), model::Snowflake(bea.id), snapshot));
  EXPECT_TRUE(store_has_guild_named("anns"));
}

TEST_F(RestCommandsTest, PreviewNeverCarriesTheTokenAndMayGoToAnotherServer) {
  auto second = ChatServer::start();
  ASSERT_TRUE(second.has_value());
  const auto owner = second->add_user({.username = "cem"});
  const auto guild = second->add_guild(owner.id, "elsewhere");
  second->add_invite(guild, owner.id, "far");

  // Signed out, with a server URL: served there, no Authorization; trailing parts dropped.
  const std::string url = second->base_url() + "/?q=1#f";
  const std::string preview = page("preview_invite", R"({"code":" far ","serverUrl":")" + url + R"("})");
  EXPECT_NE(preview.find(R"("guildName":"elsewhere")"), std::string::npos) << preview;
  auto far = second->request_log();
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0].target, "/v1/invites/far");
  EXPECT_FALSE(far[0].headers.contains("authorization"));

  // A non-HTTP scheme and a blank URL are refused with code 10004 and their own messages.
  EXPECT_EQ(page("preview_invite", R"({"code":"far","serverUrl":"ftp://x.y"})"),
            R"(error {"code":10004,"message":"invalid server URL: unsupported scheme ftp"})");
  EXPECT_EQ(page("preview_invite", R"({"code":"far","serverUrl":" "})"),
            R"(error {"code":10004,"message":"invalid server URL: empty"})");

  // Signed in, with and without a server URL: still no token.
  sign_in();
  // Clears the home server's logs, so requests() below counts only the signed-in previews.
  server_.clear_logs();
  const std::string code = server_.add_invite(guild_, user_.id, "near");
  // Without serverUrl the preview goes to the signed-in server, where the guild is "home".
  EXPECT_NE(page("preview_invite", R"({"code":"near"})").find(R"("guildName":"home")"), std::string::npos);
  EXPECT_NE(page("preview_invite", R"({"code":"far","serverUrl":")" + second->base_url() + R"("})").find("elsewhere"),
            std::string::npos);
  // One GET under /v1/invites/ reached the home server, and even signed in it carries no
  // Authorization header.
  auto near = requests("GET", "/v1/invites/");
  ASSERT_EQ(near.size(), 1u);
  EXPECT_FALSE(near[0].headers.contains("authorization"));
  // The second server never got a token either, from signed-out or signed-in previews.
  for (const auto& r : second->request_log()) EXPECT_FALSE(r.headers.contains("authorization"));
  EXPECT_EQ(code, "near");
}

// Literal answers shape the outcome: commands without a record take any 2xx body; the
// others need the whole record.
TEST_F(RestCommandsTest, SuccessBodiesAreReadByTheCommandsAnswer) {
  sign_in();
  const auto mate = server_.add_user({.username = "mate"});
  server_.add_member(guild_, mate.id);
  const auto role = server_.add_role(guild_, "r", 0);
  struct Case {
    std::string name, args, pattern;
    unsigned status;
    std::string literal;
    std::string expected;  // page JSON, or a prefix of the error's page JSON
  };
  // g is the guild id as text, shared by most argument strings.
  const std::string g = id(guild_);
  // Commands with no record (delete_channel, nudge_member) accept an HTML body or an empty 204 and
  // answer null. create_invite and set_member_role need a record, so an empty body fails with
  // 10005. list_invites accepts trailing white space but not trailing "x".
  const std::vector<Case> cases = {
      {"delete_channel", R"({"channelId":")" + id(channel_b_) + R"("})", "DELETE /v1/channels/*", 200, "<b>ok</b>",
       "null"},
      {"nudge_member", R"({"guildId":")" + g + R"(","userId":")" + id(mate.id) + R"("})", "POST /v1/guilds/**", 204, "",
       "null"},
      {"create_invite", R"({"guildId":")" + g + R"("})", "POST /v1/guilds/*/invites", 204, "",
       R"(error {"code":10005,"message":"unexpected server response: )"},
      {"list_invites", R"({"guildId":")" + g + R"("})", "GET /v1/guilds/*/invites", 200, "[]  \n", "[]"},
      {"list_invites", R"({"guildId":")" + g + R"("})", "GET /v1/guilds/*/invites", 200, "[]x",
       R"(error {"code":10005,"message":"unexpected server response: )"},
      {"set_member_role",
       R"({"guildId":")" + g + R"(","userId":")" + id(mate.id) + R"(","roleId":")" + id(role) +
           R"(","assigned":false})",
       "DELETE /v1/guilds/**", 200, "", R"(error {"code":10005,"message":"unexpected server response: )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.literal);
    // Each case replaces the server's answer for requests matching its pattern with the literal
    // status and body.
    server_.inject_fault(c.pattern, Fault::literal_body(c.status, c.literal));
    const std::string got = page(c.name, c.args);
    if (c.expected.starts_with("error ")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// set_member_role picks its method by `assigned` and answers the member.
TEST_F(RestCommandsTest, SetMemberRoleAssignsAndTakesAway) {
  // mate is a member holding no role yet, so the two answers show the role first added and then
  // taken away.
  sign_in();
  const auto mate = server_.add_user({.username = "mate"});
  server_.add_member(guild_, mate.id);
  const auto role = server_.add_role(guild_, "r", 0);
  const std::string args = R"({"guildId":")" + id(guild_) + R"(","userId":")" + id(mate.id) + R"(","roleId":")" +
                           id(role) + R"(","assigned":)";
  // assigned true sends a PUT and answers the member with the role in roleIds; false sends a
  // DELETE and answers an empty roleIds.
  EXPECT_NE(page("set_member_role", args + "true}").find(R"("roleIds":[")" + id(role) + "\"]"), std::string::npos);
  EXPECT_NE(page("set_member_role", args + "false}").find(R"("roleIds":[])"), std::string::npos);
  auto puts = requests("PUT", "/v1/guilds/");
  auto deletes = requests("DELETE", "/v1/guilds/");
  ASSERT_EQ(puts.size(), 1u);
  ASSERT_EQ(deletes.size(), 1u);
  // The PUT carries no body, and therefore no content-type header.
  EXPECT_EQ(puts[0].body, "");
  EXPECT_FALSE(puts[0].headers.contains("content-type"));
}

TEST_F(RestCommandsTest, ServerRefusalsArriveAsApiErrors) {
  sign_in();
  // ann is no administrator here: the admin views answer Forbidden and hand out nothing.
  const std::string overview = page("admin_overview", "{}");
  EXPECT_TRUE(overview.starts_with(R"(error {"code":403)")) << overview;
  // The injected error has HTTP status 404 with code 40400 in its body; the page error carries
  // 40400, the code from the body.
  server_.inject_fault("DELETE /v1/users/@me/relationships/*", Fault::error(404, 40400, "nope"));
  // userId "+7" is accepted, and the request path below shows that it went out as 7.
  const std::string refused = page("remove_friend", R"({"userId":"+7"})");
  EXPECT_TRUE(refused.starts_with(R"(error {"code":40400,)")) << refused;
  EXPECT_EQ(requests("DELETE", "/v1/users/@me/relationships/7").size(), 1u);
}

}  // namespace
}  // namespace zun::client_core::testing
