// Drives errors.jsonl through the strict body reader, the mapping and the page writer.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json.h"
#include "model/client_error.h"

namespace zun::model {
namespace {

// One errors.jsonl line. json_record maps each member to its JSON key so that from_text can read
// the row.
struct ErrorRow {
  std::string name;
  std::uint16_t status = 0;
  std::string body;
  std::string error;
  std::string display;
  std::string page;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("ErrorRow", field<&ErrorRow::name>("name"), field<&ErrorRow::status>("status"),
                  field<&ErrorRow::body>("body"), field<&ErrorRow::error>("error"),
                  field<&ErrorRow::display>("display"), field<&ErrorRow::page>("page"));
  }
};

// Blank and # lines are skipped. A line that does not read fails the test but is left out, so the
// other rows still run.
std::vector<ErrorRow> load_rows() {
  std::ifstream in(std::string(ZUN_REQUESTS_FIXTURES) + "/errors.jsonl", std::ios::binary);
  EXPECT_TRUE(in.good());
  std::vector<ErrorRow> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    auto row = json::from_text<ErrorRow>(line);
    EXPECT_TRUE(row.has_value()) << line << ": " << (row ? "" : row.error().to_string());
    if (row) rows.push_back(std::move(*row));
  }
  return rows;
}

// 48 rows are expected. Each raw body goes through from_response_body with its status, and the
// result is compared as diagnostic, display and page JSON. The page must then read and write back
// to identical text, so the expected page is already in the writer's own form.
TEST(ErrorBodyTableTest, EveryRowThroughTheStrictReader) {
  const auto rows = load_rows();
  ASSERT_EQ(rows.size(), 48u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ClientError error = ClientError::api(ApiError::from_response_body(row.status, row.body));
    EXPECT_EQ(error.diagnostic(), row.error);
    EXPECT_EQ(error.to_string(), row.display);
    EXPECT_EQ(error.to_page_json(), row.page);
    // A page record reads back to the same record.
    const auto back = json::from_text<ErrorBody>(row.page);
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(json::to_string(*back).value(), row.page);
  }
}

// The same reading serves the close reason of a 4004 close; an unreadable one is Unauthorized.
TEST(ErrorBodyTableTest, CloseReason) {
  // A close reason that reads is mapped by its code, so 40400 gives NotFound. Plain text, an empty
  // string or trailing characters fail the strict reader and become Unauthorized.
  EXPECT_EQ(ApiError::from_close_reason_text(R"({"code":40100,"message":"bad token"})"),
            ApiError(ApiError::Unauthorized{}));
  EXPECT_EQ(ApiError::from_close_reason_text(R"({"code":40400,"message":"x"})"), ApiError(ApiError::NotFound{}));
  EXPECT_EQ(ApiError::from_close_reason_text("Authentication failed."), ApiError(ApiError::Unauthorized{}));
  EXPECT_EQ(ApiError::from_close_reason_text(""), ApiError(ApiError::Unauthorized{}));
  EXPECT_EQ(ApiError::from_close_reason_text(R"({"code":42900,"message":"x","retryAfterMs":7} x)"),
            ApiError(ApiError::Unauthorized{}));
}

// One reader case: the body text and the exact failure message; an empty failure means the body
// must read.
struct ReadCase {
  std::string body;
  std::string failure;  // empty: reads
};

TEST(ErrorBodyTableTest, ReaderMessages) {
  // Rows: 4294967296 is one past the u32 maximum, and -1 is below it, so both fail. A fraction is
  // the wrong type. A missing field is reported at the closing brace. A null errors value is not a
  // sequence. The array form expects 5 elements for ErrorBody and 2 for FieldError. Text after the
  // document fails as trailing characters.
  const std::vector<ReadCase> cases = {
      {R"({"code":0,"message":""})", ""},
      {R"({"code":4294967296,"message":"x"})", "invalid value: integer `4294967296`, expected u32 at line 1 column 18"},
      {R"({"code":-1,"message":"x"})", "invalid value: integer `-1`, expected u32 at line 1 column 10"},
      {R"({"code":400.5,"message":"x"})", "invalid type: floating point `400.5`, expected u32 at line 1 column 13"},
      {R"({"message":"x"})", "missing field `code` at line 1 column 15"},
      {R"({"code":1})", "missing field `message` at line 1 column 10"},
      {R"({"code":1,"message":"x","errors":null})", "invalid type: null, expected a sequence at line 1 column 37"},
      {R"([1])", "invalid length 1, expected struct ErrorBody with 5 elements at line 1 column 3"},
      {R"({"code":1,"message":"x","errors":[[]]})",
       "invalid length 0, expected struct FieldError with 2 elements at line 1 column 36"},
      {R"({"code":1,"message":"x"} x)", "trailing characters at line 1 column 26"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto body = json::from_bytes<ErrorBody>(c.body);
    if (c.failure.empty()) {
      EXPECT_TRUE(body.has_value());
    } else {
      ASSERT_FALSE(body.has_value());
      EXPECT_EQ(body.error().to_string(), c.failure);
    }
  }
}

}  // namespace
}  // namespace zun::model
