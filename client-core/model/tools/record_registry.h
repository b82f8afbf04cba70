#pragma once
// The record types that `zun-model decode` knows, by the type names of the records.
// Each entry reads one document (a REST answer body, through the bytes reader) and gives
// either the record written back as compact JSON, its diagnostic form, or the error's
// display text. The golden tests run every fixture through these same functions.

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/json.h"

namespace zun::model::tools {

// Success: the output text; failure: the error's display text.
using DecodeResult = zun::Result<std::string, std::string>;

struct RecordEntry {
  std::string_view name;
  DecodeResult (*decode)(std::string_view document);        // written back, compact
  DecodeResult (*decode_debug)(std::string_view document);  // diagnostic form
};

template <class T>
DecodeResult decode_written(std::string_view document) {
  auto read = json::from_bytes<T>(document);
  if (!read) return std::unexpected(read.error().to_string());
  auto written = json::try_to_string(*read);
  if (!written) return std::unexpected(written.error().to_string());
  return std::move(*written);
}

template <class T>
DecodeResult decode_debug(std::string_view document) {
  auto read = json::from_bytes<T>(document);
  if (!read) return std::unexpected(read.error().to_string());
  return json::debug_string(*read);
}

template <class T>
constexpr RecordEntry record_entry(std::string_view name) {
  return RecordEntry{name, &decode_written<T>, &decode_debug<T>};
}

std::span<const RecordEntry> record_entries();

// nullptr for a name that is not registered.
const RecordEntry* find_record(std::string_view name);

}  // namespace zun::model::tools
