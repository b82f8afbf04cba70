/*
 * Checks how each ClientError kind turns into its display text (to_string), its diagnostic form
 * and its page record (an ErrorBody with a numeric code). It also checks how ApiError is chosen
 * from a body code, an HTTP status or a gateway close reason, along with limit-key names, HTTP
 * reason phrases, argument failure texts and the message content rule. Most tests are tables: each
 * row pairs one input with every expected output. The loop tags each row with SCOPED_TRACE or its
 * name, so a failure points at the row.
 */
#include "model/client_error.h"

#include <gtest/gtest.h>

namespace zun::model {
namespace {

// Builds an ErrorBody with only code and message set, leaving errors, retry_after_ms and key at
// their defaults.
ErrorBody body(std::uint32_t code, std::string message) {
  return ErrorBody{.code = code, .message = std::move(message)};
}

// A row pairs an error with its to_string() text, its diagnostic() text and its to_page_body()
// record.
struct ErrorRow {
  ClientError error;
  std::string display;
  std::string diagnostic;
  ErrorBody page;
};

// Client-side kinds take codes 10001 to 10011, in the order listed. The second network row holds a
// quote, a newline and a backslash: the display keeps them raw, while the diagnostic escapes them.
// Validation field errors appear in both the diagnostic and the page's errors. PlanLimitReached
// puts its key name on the page, and RateLimited puts its wait there as retry_after_ms.
TEST(ClientErrorTest, DisplayCodeDiagnosticAndPageRecordPerKind) {
  const std::vector<ErrorRow> rows = {
      {ClientError::network("connection refused"), "network error: connection refused",
       "Network(\"connection refused\")", body(10001, "network error: connection refused")},
      {ClientError::timeout(), "request timed out", "Timeout", body(10002, "request timed out")},
      {ClientError::not_signed_in(), "not signed in", "NotSignedIn", body(10003, "not signed in")},
      {ClientError::invalid_server_url("ftp://x"), "invalid server URL: ftp://x", "InvalidServerUrl(\"ftp://x\")",
       body(10004, "invalid server URL: ftp://x")},
      {ClientError::protocol("missing field `id` at line 1 column 2"),
       "unexpected server response: missing field `id` at line 1 column 2",
       "Protocol(\"missing field `id` at line 1 column 2\")",
       body(10005, "unexpected server response: missing field `id` at line 1 column 2")},
      {ClientError::storage("disk full"), "storage: disk full", "Storage(\"disk full\")",
       body(10006, "storage: disk full")},
      {ClientError::voice("no room"), "voice: no room", "Voice(\"no room\")", body(10007, "voice: no room")},
      {ClientError::audio("no device"), "audio: no device", "Audio(\"no device\")", body(10008, "audio: no device")},
      {ClientError::signed_out(), "signed out", "SignedOut", body(10009, "signed out")},
      {ClientError::gateway_closed(4004), "gateway closed the connection (code 4004)", "GatewayClosed(4004)",
       body(10010, "gateway closed the connection (code 4004)")},
      {ClientError::not_in_voice(), "not in voice", "NotInVoice", body(10011, "not in voice")},
      {ClientError::network("a \"q\"\n\\"), "network error: a \"q\"\n\\", "Network(\"a \\\"q\\\"\\n\\\\\")",
       body(10001, "network error: a \"q\"\n\\")},
      {ClientError::api(ApiError::Validation{}), "invalid request", "Api(Validation { errors: [] })",
       body(40000, "invalid request")},
      {ClientError::api(ApiError::Validation{{{"name", "too long"}, {"kind", "bad"}}}), "invalid request",
       "Api(Validation { errors: [FieldError { field: \"name\", message: \"too long\" }, FieldError { field: "
       "\"kind\", message: \"bad\" }] })",
       ErrorBody{.code = 40000, .message = "invalid request", .errors = {{"name", "too long"}, {"kind", "bad"}}}},
      {ClientError::api(ApiError::Unauthorized{}), "unauthorized", "Api(Unauthorized)", body(40100, "unauthorized")},
      {ClientError::api(ApiError::Forbidden{}), "missing permissions", "Api(Forbidden)",
       body(40300, "missing permissions")},
      {ClientError::api(ApiError::PlanLimitReached{LimitKey::MaxBots}), "plan limit reached: max_bots",
       "Api(PlanLimitReached { key: MaxBots })",
       ErrorBody{.code = 40301, .message = "plan limit reached: max_bots", .key = "max_bots"}},
      {ClientError::api(ApiError::NotFound{}), "not found", "Api(NotFound)", body(40400, "not found")},
      {ClientError::api(ApiError::RateLimited{1500}), "rate limited, retry after 1500 ms",
       "Api(RateLimited { retry_after_ms: 1500 })",
       ErrorBody{.code = 42900, .message = "rate limited, retry after 1500 ms", .retry_after_ms = 1500}},
      {ClientError::api(ApiError::Internal{}), "internal server error", "Api(Internal)",
       body(50000, "internal server error")},
      // The page gets Unknown's own code and text without the "(code …)" decoration.
      {ClientError::api(ApiError::Unknown{40900, "name taken"}), "name taken (code 40900)",
       "Api(Unknown { code: 40900, message: \"name taken\" })", body(40900, "name taken")},
  };
  // Each row must agree four ways. page_code must equal the page's code, and wrapping the error in
  // CommandError must give the same page as to_page_body.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.display);
    EXPECT_EQ(row.error.to_string(), row.display);
    EXPECT_EQ(row.error.diagnostic(), row.diagnostic);
    EXPECT_EQ(row.error.to_page_body(), row.page);
    EXPECT_EQ(row.error.page_code(), row.page.code);
    EXPECT_EQ(command_error_body(CommandError(row.error)), row.page);
  }
}

// LimitKey values are made by casting indices 0 to size-1 of kLimitKeyNames, so the enum order
// must match the names table. Each name must parse back to its key and appear in the display text.
// Parsing is exact: a different case, a trailing space or an empty string gives nullopt.
TEST(ClientErrorTest, EveryLimitKeyRoundTripsAndNoOtherTextIsOne) {
  for (std::size_t i = 0; i < kLimitKeyNames.size(); ++i) {
    const auto key = static_cast<LimitKey>(i);
    EXPECT_EQ(parse_limit_key(limit_key_name(key)), key);
    const ClientError error = ClientError::api(ApiError::PlanLimitReached{key});
    EXPECT_EQ(error.to_string(), "plan limit reached: " + std::string(kLimitKeyNames[i]));
  }
  EXPECT_EQ(parse_limit_key("MAX_BOTS"), std::nullopt);
  EXPECT_EQ(parse_limit_key("max_bots "), std::nullopt);
  EXPECT_EQ(parse_limit_key(""), std::nullopt);
}

// name labels the row in the failure output; input is the body handed to from_body.
struct MappingRow {
  std::string name;
  ErrorBody input;
  ApiError expected;
};

// from_body chooses by code alone. 40000 keeps only the field errors and drops key and wait. 40301
// needs a known key, otherwise it becomes Unknown with its code and message. 42900 needs
// retry_after_ms (0 counts), otherwise Unknown. Every other code, including 0 and a bare status
// like 404, becomes Unknown.
TEST(ClientErrorTest, FromBodyMapsByCode) {
  const std::vector<MappingRow> rows = {
      {"validation keeps field errors", ErrorBody{.code = 40000, .message = "m", .errors = {{"a", "b"}}},
       ApiError::Validation{{{"a", "b"}}}},
      {"validation drops key and wait",
       ErrorBody{.code = 40000, .message = "m", .retry_after_ms = 5, .key = "max_bots"}, ApiError::Validation{}},
      {"unauthorized", body(40100, "m"), ApiError::Unauthorized{}},
      {"forbidden", body(40300, "m"), ApiError::Forbidden{}},
      {"plan limit", ErrorBody{.code = 40301, .message = "m", .key = "vanity_invite"},
       ApiError::PlanLimitReached{LimitKey::VanityInvite}},
      {"plan limit with unknown key", ErrorBody{.code = 40301, .message = "limit", .key = "max_widgets"},
       ApiError::Unknown{40301, "limit"}},
      {"plan limit without key", body(40301, "limit"), ApiError::Unknown{40301, "limit"}},
      {"not found", body(40400, "m"), ApiError::NotFound{}},
      {"rate limited", ErrorBody{.code = 42900, .message = "m", .retry_after_ms = 0}, ApiError::RateLimited{0}},
      {"rate limited without wait", body(42900, "slow down"), ApiError::Unknown{42900, "slow down"}},
      {"internal", body(50000, "m"), ApiError::Internal{}},
      {"other code", ErrorBody{.code = 40900, .message = "taken", .errors = {{"a", "b"}}},
       ApiError::Unknown{40900, "taken"}},
      {"code zero", body(0, "zero"), ApiError::Unknown{0, "zero"}},
      {"a status code is not a body code", body(404, "m"), ApiError::Unknown{404, "m"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ApiError::from_body(row.input), row.expected) << row.name;
  }
}

// With no body, the code is the status times 100, and the message is the reason phrase, or "error"
// when http_reason_phrase has none. So 404 gives 40400 "Not Found", 599 gives 59900 "error", and
// 999 gives 99900 "error".
TEST(ClientErrorTest, FromResponseFallsBackToStatusAndReasonPhrase) {
  // The body's code decides, not the status.
  EXPECT_EQ(ApiError::from_response(400, body(40400, "x")), ApiError(ApiError::NotFound{}));
  EXPECT_EQ(ApiError::from_response(404, std::nullopt), ApiError(ApiError::Unknown{40400, "Not Found"}));
  EXPECT_EQ(ApiError::from_response(400, std::nullopt), ApiError(ApiError::Unknown{40000, "Bad Request"}));
  EXPECT_EQ(ApiError::from_response(429, std::nullopt), ApiError(ApiError::Unknown{42900, "Too Many Requests"}));
  EXPECT_EQ(ApiError::from_response(502, std::nullopt), ApiError(ApiError::Unknown{50200, "Bad Gateway"}));
  EXPECT_EQ(ApiError::from_response(599, std::nullopt), ApiError(ApiError::Unknown{59900, "error"}));
  EXPECT_EQ(ApiError::from_response(302, std::nullopt), ApiError(ApiError::Unknown{30200, "Found"}));
  EXPECT_EQ(ApiError::from_response(999, std::nullopt), ApiError(ApiError::Unknown{99900, "error"}));
}

// With no close reason the result is Unauthorized; a body that does read maps by its code, so
// 40300 gives Forbidden.
TEST(ClientErrorTest, CloseReasonThatDoesNotReadIsUnauthorized) {
  EXPECT_EQ(ApiError::from_close_reason(std::nullopt), ApiError(ApiError::Unauthorized{}));
  EXPECT_EQ(ApiError::from_close_reason(body(40300, "banned")), ApiError(ApiError::Forbidden{}));
}

// 299 and 0 have no phrase, which is what sends from_response to its "error" fallback.
TEST(ClientErrorTest, ReasonPhrases) {
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(http_reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(http_reason_phrase(299), std::nullopt);
  EXPECT_EQ(http_reason_phrase(0), std::nullopt);
}

// A DesktopError keeps its own code, 20001, in the page body instead of taking a ClientError code.
TEST(ClientErrorTest, DesktopErrorKeepsItsOwnCode) {
  EXPECT_EQ(command_error_body(CommandError(DesktopError{20001, "no such window"})), body(20001, "no such window"));
}

// The text is "invalid args `key` for command `name`: detail". missing() fills in the detail
// "command X missing required key Y".
TEST(ClientErrorTest, ArgumentFailureTexts) {
  EXPECT_EQ((ArgumentError{"plan", "admin_set_plan", "invalid type: integer `3`, expected string or map"}.to_string()),
            "invalid args `plan` for command `admin_set_plan`: invalid type: integer `3`, expected string or map");
  EXPECT_EQ(ArgumentError::missing("update_guild", "guildId").to_string(),
            "invalid args `guildId` for command `update_guild`: command update_guild missing required key guildId");
}

// check_message_content returns nullopt for valid content. Otherwise it returns a validation error
// on field "content", whose page is code 40000 with one field error carrying the failure text.
TEST(ClientErrorTest, MessageContentRule) {
  const std::string length = "must be 1 to 4000 characters";
  struct Row {
    std::string name;
    std::string content;
    std::optional<std::string> failure;
  };
  // 4000 copies of the two-byte UTF-8 é make 8000 bytes but must still pass, so the limit counts
  // characters, not bytes.
  std::string e_acute_4000;
  for (int i = 0; i < 4000; ++i) e_acute_4000 += "\xC3\xA9";
  // The rows show the order of checks. Length comes first, so 4001 blanks fail on length. Then
  // all-blank fails, and this includes the ideographic space and U+0085 on its own. Then control
  // characters fail: escape, NUL, DEL, and U+0085 after a letter. Tab, LF and CR are allowed, and
  // U+00A0 is not a control character.
  const std::vector<Row> rows = {
      {"empty", "", length},
      {"one letter", "a", std::nullopt},
      {"4000 letters", std::string(4000, 'a'), std::nullopt},
      {"4001 letters", std::string(4001, 'a'), length},
      {"4000 two-byte letters count as 4000", e_acute_4000, std::nullopt},
      {"4001 blanks fail on length first", std::string(4001, ' '), length},
      {"blanks", "   ", "must not be blank"},
      {"ideographic space", "\xE3\x80\x80", "must not be blank"},
      {"next line alone is blank", "\xC2\x85", "must not be blank"},
      {"tab, line feed and carriage return allowed", "a\tb\nc\r", std::nullopt},
      {"escape", "a\x1B[31m", "control characters"},
      {"nul", std::string("a\0b", 3), "control characters"},
      {"delete", "a\x7F", "control characters"},
      {"C1 control", "a\xC2\x85", "control characters"},
      {"no-break space is no control", "a\xC2\xA0", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto result = check_message_content(row.content);
    if (!row.failure) {
      EXPECT_EQ(result, std::nullopt) << row.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << row.name;
    EXPECT_EQ(*result, ClientError::validation("content", *row.failure)) << row.name;
    EXPECT_EQ(result->to_page_body(),
              (ErrorBody{.code = 40000, .message = "invalid request", .errors = {{"content", *row.failure}}}))
        << row.name;
  }
}

}  // namespace
}  // namespace zun::model
