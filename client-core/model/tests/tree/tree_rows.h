#pragma once
// One document read through every road: JSON text, JSON bytes, the document-order
// parsed value (json::parse_ordered, then json::from_parsed) and the event road's
// canonical value (json::parse: keys unique and ascending, the last repeat winning).

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json.h"

namespace zun::model::tree_test {

template <class T>
std::string outcome(const json::Result<T>& r) {
  if (!r) return "err: " + r.error().to_string();
  auto written = json::try_to_string(*r);
  return written ? "ok: " + *written : "ok, unwritable: " + written.error().to_string();
}

inline std::string strip_position(const std::string& s) {
  const auto at = s.rfind(" at line ");
  return at == std::string::npos ? s : s.substr(0, at);
}

struct Row {
  std::string doc;
  std::string text;             // text and bytes, with the position
  std::string parsed = "same";  // "same": the text's outcome without the position
  std::string event = "same";   // "same": as the parsed value
};

template <class T>
std::string read_parsed(std::string_view doc) {
  auto tree = json::parse_ordered(doc);
  if (!tree) return "err: " + tree.error().to_string();
  return outcome(json::from_parsed<T>(*tree));
}

template <class T>
std::string read_canonical(std::string_view doc) {
  auto tree = json::parse(doc);
  if (!tree) return "err: " + tree.error().to_string();
  return outcome(json::from_parsed<T>(*tree));
}

template <class T>
void check_rows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.doc.substr(0, 300));
    const std::string parsed = row.parsed != "same" ? row.parsed : strip_position(row.text);
    const std::string event = row.event != "same" ? row.event : parsed;
    EXPECT_EQ(outcome(json::from_text<T>(row.doc)), row.text);
    EXPECT_EQ(outcome(json::from_bytes<T>(row.doc)), row.text);
    EXPECT_EQ(read_parsed<T>(row.doc), parsed);
    EXPECT_EQ(read_canonical<T>(row.doc), event);
  }
}

}  // namespace zun::model::tree_test
