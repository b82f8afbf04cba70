// Checks the golden tables themselves (shape, encodings, the rules the JSON wiring will be
// held to) and drives the error table through the status → error mapping. nlohmann's reader
// serves as an independent, lenient oracle here; the strict reading is checked once the
// project's own JSON reader runs these tables.

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/client_error.h"
#include "model/percent_encoding.h"
#include "model/text_trim.h"

namespace zun::model {
namespace {

using Json = nlohmann::ordered_json;

// Returns the raw lines of a fixture file; binary mode leaves any carriage returns in place. A
// file that won't open records a failure and yields no lines.
std::vector<std::string> read_lines(const std::string& name) {
  std::ifstream in(std::string(ZUN_REQUESTS_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Only a leading '#' marks a comment; a '#' later in a line stays data.
bool is_data(const std::string& line) { return !line.empty() && line[0] != '#'; }

// Splits at every tab and keeps empty fields, so "a\t\tb" gives {"a", "", "b"} and "" gives {""}.
// On the last field, tab is npos and npos - start still makes substr take the rest.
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

// Splits only the part before any '?' at '/', so "/v1/invites/abc" gives {"", "v1", "invites",
// "abc"}, counting the empty part before the leading slash. A trailing '/' adds no empty segment
// because getline stops at the end: "/v1/invites/" gives three.
std::vector<std::string> path_segments(const std::string& path) {
  std::vector<std::string> out;
  std::string p = path.substr(0, path.find('?'));
  std::stringstream ss(p);
  for (std::string seg; std::getline(ss, seg, '/');) out.push_back(seg);
  return out;
}

// Compact text of an error record, keys in the page's order.
std::string page_json(const ErrorBody& body) {
  // ordered_json keeps insertion order, so keys come out as code, message, retryAfterMs, key,
  // errors. Unset optionals and an empty error list are omitted.
  Json j;
  j["code"] = body.code;
  j["message"] = body.message;
  if (body.retry_after_ms) j["retryAfterMs"] = *body.retry_after_ms;
  if (body.key) j["key"] = *body.key;
  if (!body.errors.empty()) {
    Json list = Json::array();
    for (const auto& e : body.errors) list.push_back(Json{{"field", e.field}, {"message", e.message}});
    j["errors"] = list;
  }
  return j.dump();
}

// The full command set. Each name in a row must be here, and each must have at least one REQUEST
// row.
const std::set<std::string> kCommands = {
    "login",          "register",       "check_availability", "session_restore", "admin_overview",  "admin_users",
    "admin_guilds",   "admin_set_plan", "list_bots",          "create_bot",      "reset_bot_token", "create_invite",
    "list_invites",   "delete_invite",  "join_invite",        "preview_invite",  "create_guild",    "update_guild",
    "create_role",    "update_role",    "set_member_role",    "create_channel",  "update_channel",  "update_me",
    "add_friend",     "accept_friend",  "remove_friend",      "open_dm",         "edit_message",    "move_voice_member",
    "delete_channel", "delete_role",    "kick_member",        "nudge_member",    "delete_bot",      "leave_dm",
    "delete_message", "send_typing",
};

// A row is command, JSON args, outcome kind, then columns that depend on the kind. REQUEST has
// eight in all: method, path, bearer or none, session or an https URL, and body or "-". ARGS and
// ERROR have four, the last being the message.
TEST(GoldenTablesTest, CommandRowsAreWellFormedAndSafe) {
  std::map<std::string, int> requests;
  int rows = 0;
  for (const auto& line : read_lines("commands.tsv")) {
    if (!is_data(line)) continue;
    ++rows;
    SCOPED_TRACE(line);
    const auto cols = split_tabs(line);
    ASSERT_GE(cols.size(), 4u);
    const std::string& command = cols[0];
    EXPECT_TRUE(kCommands.contains(command));
    // Json::parse throws on malformed JSON; gtest reports the exception as a failure of this test.
    const Json args = Json::parse(cols[1]);
    ASSERT_TRUE(args.is_object());
    const std::string& kind = cols[2];
    if (kind == "REQUEST") {
      ASSERT_EQ(cols.size(), 8u);
      ++requests[command];
      EXPECT_TRUE(cols[3] == "GET" || cols[3] == "POST" || cols[3] == "PUT" || cols[3] == "PATCH" ||
                  cols[3] == "DELETE");
      const std::string& path = cols[4];
      EXPECT_TRUE(path.starts_with("/v1/"));
      // Only printable ASCII other than space may appear, so every other byte must arrive
      // percent-encoded.
      for (unsigned char c : path) EXPECT_TRUE(c > 0x20 && c < 0x7F) << "raw byte in path";
      // A "." or ".." segment could be collapsed during URL resolution and send the request to
      // another route.
      for (const auto& seg : path_segments(path)) EXPECT_TRUE(seg != "." && seg != "..") << "dot segment";
      EXPECT_TRUE(cols[5] == "bearer" || cols[5] == "none");
      EXPECT_TRUE(cols[6] == "session" || cols[6].starts_with("https://"));
      if (cols[7] != "-") {
        // Parsing and re-dumping must reproduce the stored body, so it is kept in compact form
        // with keys in their written order.
        EXPECT_EQ(Json::parse(cols[7]).dump(), cols[7]) << "body is compact";
      }
      if (cols[3] == "GET" || cols[3] == "DELETE") {
        EXPECT_EQ(cols[7], "-");
      }
      // An invite code always stays one path segment, encoded as the command says: deletion
      // keeps the code untrimmed with only letters and digits unencoded.
      if (command == "join_invite" || command == "preview_invite" || command == "delete_invite") {
        // Deletion uses the query-value encoder, which keeps only letters and digits. Join and
        // preview trim first and use the path-segment encoder, which also keeps "-._~" but encodes
        // a lone "." or "..".
        const std::string code = args["code"].get<std::string>();
        if (command == "delete_invite") {
          EXPECT_EQ(path, "/v1/invites/" + percent_encode_query_value(code));
        } else {
          EXPECT_EQ(path, "/v1/invites/" + percent_encode_path_segment(trim_white_space(code)));
        }
        // An empty code leaves "/v1/invites/", which has only three segments here; any other code
        // must add exactly one.
        if (path != "/v1/invites/") {
          EXPECT_EQ(path_segments(path).size(), 4u);
        }
      }
      if (command == "check_availability") {
        // Both values are trimmed, then query-encoded, so an '&' or '=' inside a value cannot
        // start another parameter.
        EXPECT_EQ(path, "/v1/auth/availability?username=" +
                            percent_encode_query_value(trim_white_space(args["username"].get<std::string>())) +
                            "&email=" + percent_encode_query_value(trim_white_space(args["email"].get<std::string>())));
      }
      if (command == "edit_message") {
        // An edit that reaches a request must pass the local content check; rejected content
        // belongs in ERROR rows.
        EXPECT_EQ(check_message_content(args["content"].get<std::string>()), std::nullopt);
      }
      // No token ever rides in a body; a password only in the sign-in bodies.
      if (cols[7].find("\"password\"") != std::string::npos) {
        EXPECT_TRUE(command == "login" || command == "register");
      }
      EXPECT_EQ(cols[7].find("\"token\""), std::string::npos);
    } else if (kind == "ARGS") {
      ASSERT_EQ(cols.size(), 4u);
      // The message reads: invalid args `KEY` for command `CMD`: detail. For example, "invalid
      // args `code` for command `join_invite`: missing required key code" gives key "code".
      const std::string prefix = "invalid args `";
      EXPECT_TRUE(cols[3].starts_with(prefix));
      const auto key_end = cols[3].find('`', prefix.size());
      ASSERT_NE(key_end, std::string::npos);
      const std::string key = cols[3].substr(prefix.size(), key_end - prefix.size());
      EXPECT_TRUE(cols[3].substr(key_end).starts_with("` for command `" + command + "`: "));
      // Only the missing-key detail is rebuilt through ArgumentError::missing, and that key must
      // really be absent from the args. Other details are checked only up to the colon.
      if (cols[3].ends_with("missing required key " + key)) {
        EXPECT_EQ(cols[3], ArgumentError::missing(command, key).to_string());
        EXPECT_FALSE(args.contains(key));
      }
    } else if (kind == "ERROR") {
      ASSERT_EQ(cols.size(), 4u);
      // ERROR rows come only from the local content check; its failure's page body must equal the
      // stored text.
      ASSERT_EQ(command, "edit_message");
      const auto failure = check_message_content(args["content"].get<std::string>());
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(page_json(failure->to_page_body()), cols[3]);
    } else {
      ADD_FAILURE() << "unknown outcome kind " << kind;
    }
  }
  // Lower bounds that catch a truncated fixture.
  EXPECT_GE(rows, 150);
  // operator[] yields zero for a command never seen, so a command without a request row fails
  // here.
  for (const auto& command : kCommands) EXPECT_GE(requests[command], 1) << command << " has no request row";
}

// A lenient reading of an error body: only for bodies the table says do read.
ErrorBody lenient_error_body(const std::string& text) {
  // Takes the array form [code, message, retryAfterMs, key, errors] or the object form. Null or
  // absent later entries leave optionals unset. nlohmann throws if code or message is missing or
  // has the wrong type, which fails the test.
  const Json j = Json::parse(text);
  ErrorBody body;
  auto read_errors = [&](const Json& list) {
    for (const auto& e : list) body.errors.push_back({e["field"].get<std::string>(), e["message"].get<std::string>()});
  };
  if (j.is_array()) {
    body.code = j.at(0).get<std::uint32_t>();
    body.message = j.at(1).get<std::string>();
    if (j.size() > 2 && !j[2].is_null()) body.retry_after_ms = j[2].get<std::uint64_t>();
    if (j.size() > 3 && !j[3].is_null()) body.key = j[3].get<std::string>();
    if (j.size() > 4) read_errors(j[4]);
    return body;
  }
  body.code = j.at("code").get<std::uint32_t>();
  body.message = j.at("message").get<std::string>();
  if (j.contains("retryAfterMs") && !j["retryAfterMs"].is_null())
    body.retry_after_ms = j["retryAfterMs"].get<std::uint64_t>();
  if (j.contains("key") && !j["key"].is_null()) body.key = j["key"].get<std::string>();
  if (j.contains("errors")) read_errors(j["errors"]);
  return body;
}

// Each line holds name, status, body, error, display and page. A row whose expected error equals
// the one built with no body counts as unreadable, and its body is never parsed here. Every other
// row's body is read leniently and passed to the mapping.
TEST(GoldenTablesTest, ErrorRowsFollowTheMapping) {
  int rows = 0;
  int unreadable = 0;
  for (const auto& line : read_lines("errors.jsonl")) {
    if (!is_data(line)) continue;
    ++rows;
    const Json row = Json::parse(line);
    SCOPED_TRACE(row["name"].get<std::string>());
    const auto status = row["status"].get<std::uint16_t>();
    // Error rows cover only statuses outside 200–299.
    EXPECT_TRUE(status < 200 || status > 299);
    const std::string expected_error = row["error"].get<std::string>();
    const ClientError fallback = ClientError::api(ApiError::from_response(status, std::nullopt));
    ClientError actual = fallback;
    if (expected_error == fallback.diagnostic()) {
      ++unreadable;
    } else {
      actual = ClientError::api(ApiError::from_response(status, lenient_error_body(row["body"].get<std::string>())));
    }
    // One ClientError must produce all three stored renderings: diagnostic, display string and
    // page JSON.
    EXPECT_EQ(actual.diagnostic(), expected_error);
    EXPECT_EQ(actual.to_string(), row["display"].get<std::string>());
    EXPECT_EQ(page_json(actual.to_page_body()), row["page"].get<std::string>());
  }
  EXPECT_GE(rows, 40);
  // Keeps enough rows whose body does not read, so the no-body fallback stays covered.
  EXPECT_GE(unreadable, 15);
}

// Checks the script's layout without the frame reader. Unlike load_cases, any data line that
// doesn't start a "> " case fails at once.
TEST(GoldenTablesTest, FrameScriptIsWellFormedAndCoversEveryName) {
  const auto lines = read_lines("frames.txt");
  std::set<std::string> ops_seen;
  std::string all_expected;
  int cases = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (line.empty() || line[0] == '#') continue;
    // A stray outcome or "< " line here means the pairing of lines has slipped.
    ASSERT_TRUE(line.starts_with("> ")) << "line " << i + 1;
    ASSERT_LT(i + 1, lines.size());
    const auto& expected = lines[i + 1];
    ASSERT_TRUE(expected.starts_with("= ") || expected.starts_with("! ")) << "line " << i + 2;
    EXPECT_EQ(expected.find("sekret-token-123"), std::string::npos) << "line " << i + 2;
    // Stored failures omit the position; the script test matches the appended position by pattern.
    EXPECT_EQ(expected.find(" at line "), std::string::npos) << "failures carry no position here";
    all_expected += expected + "\n";
    // The op name is the text after "= " up to the first space, so "= Hello { ... }" gives
    // "Hello". With no space, npos - 2 makes substr take the rest.
    if (expected.starts_with("= ")) ops_seen.insert(expected.substr(2, expected.find_first_of(" ", 2) - 2));
    ++cases;
    ++i;
    // A written form may follow a frame that reads; it may hold the token (it is the wire text).
    if (i + 1 < lines.size() && lines[i + 1].starts_with("< ")) {
      // Only a case that reads may have a written form.
      EXPECT_TRUE(expected.starts_with("= ")) << "line " << i + 2;
      ++i;
    }
  }
  EXPECT_GE(cases, 130);
  for (std::string_view op : {"Hello", "Identify", "Ready", "Dispatch", "Heartbeat", "HeartbeatAck", "Resume",
                              "Resumed", "UpdatePresence", "Reconnect", "InvalidSession"}) {
    EXPECT_TRUE(ops_seen.contains(std::string(op))) << op;
  }
  for (std::string_view kind : {"MessageCreate",
                                "MessageUpdate",
                                "MessageDelete",
                                "ChannelCreate",
                                "ChannelUpdate",
                                "ChannelDelete",
                                "GuildMemberAdd",
                                "GuildMemberRemove",
                                "GuildMemberUpdate",
                                "VoiceStateUpdate",
                                "PresenceUpdate",
                                "StatusSettingUpdate",
                                "UserUpdate",
                                "TypingStart",
                                "GuildCreate",
                                "GuildUpdate",
                                "GuildRoleCreate",
                                "GuildRoleUpdate",
                                "GuildRoleDelete",
                                "DmCreate",
                                "DmUpdate",
                                "DmDelete",
                                "RelationshipAdd",
                                "RelationshipRemove",
                                "Nudge"}) {
    // A kind counts as covered when some "= " or "! " line contains "event: Kind(".
    EXPECT_NE(all_expected.find("event: " + std::string(kind) + "("), std::string::npos) << kind;
  }
  // At least one event with an empty type must read as Unknown, and at least one outcome must show
  // a redacted token.
  EXPECT_NE(all_expected.find("event: Unknown { event_type: \"\" }"), std::string::npos);
  EXPECT_NE(all_expected.find("token: Token(<redacted>)"), std::string::npos);
}

}  // namespace
}  // namespace zun::model
