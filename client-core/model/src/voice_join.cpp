#include "model/voice_join.h"

#include <limits>

#include "base/json/json.h"

namespace zun::model {

namespace {

// Digits only, no leading zero unless the number is 0, fitting 64 bits.
std::optional<std::uint64_t> plain_decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string ice_candidate_json(const IceCandidateJson& candidate) {
  // The candidate's texts come from the media engine as ASCII; a write that fails gives
  // an empty text, which no reader takes for a candidate.
  return json::to_string(candidate).value_or(std::string());
}

std::optional<Snowflake> room_guild_id(std::string_view room) {
  constexpr std::string_view kPrefix = "v_";
  if (!room.starts_with(kPrefix)) {
    return std::nullopt;
  }
  room.remove_prefix(kPrefix.size());
  const auto separator = room.find('_');
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  const auto guild = plain_decimal(room.substr(0, separator));
  if (!guild || !plain_decimal(room.substr(separator + 1))) {
    return std::nullopt;
  }
  return Snowflake(*guild);
}

void remember_voice_connection(OwnVoiceConnections& own, std::optional<Snowflake> connection_id) {
  own.current = connection_id;
  if (!connection_id) {
    return;
  }
  while (own.history.size() >= OwnVoiceConnections::kHistoryLimit) {
    own.history.pop_front();
  }
  own.history.push_back(*connection_id);
}

}  // namespace zun::model
