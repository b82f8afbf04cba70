#pragma once
// The chat service's error body and the plan limits its "key" can name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"

namespace zun::model {

// One rejected request field.
struct FieldError {
  std::string field;
  std::string message;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("FieldError", json::field<&FieldError::field>("field"), json::field<&FieldError::message>("message"));
  }
  friend bool operator==(const FieldError&, const FieldError&) = default;
};

// "key" stays plain text: a limit name this client does not know still reads,
// and only the error mapping decides what it means.
struct ErrorBody {
  std::uint32_t code = 0;
  std::string message;
  std::optional<std::uint64_t> retry_after_ms;
  std::optional<std::string> key;
  std::vector<FieldError> errors;

  // Written for the page: extras only when present, nothing as null.
  static constexpr auto json_record() {
    using namespace zun::json;
    return record("ErrorBody", field<&ErrorBody::code>("code"), field<&ErrorBody::message>("message"),
                  field<&ErrorBody::retry_after_ms>("retryAfterMs").defaulted().omit_when_absent(),
                  field<&ErrorBody::key>("key").defaulted().omit_when_absent(),
                  field<&ErrorBody::errors>("errors").defaulted().omit_when_empty());
  }
  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

enum class LimitKey : std::uint8_t {
  MaxMembers,
  MaxConcurrentVoice,
  MaxVoiceBitrateKbps,
  MaxMusicBitrateKbps,
  MaxStreamResolution,
  MaxStreamFps,
  MaxConcurrentStreams,
  MaxFileSizeBytes,
  StorageQuotaBytes,
  MaxBots,
  CustomEmojiSlots,
  AuditLogRetentionDays,
  VanityInvite,
};

// JSON and display texts, in declaration order (lower snake case, unlike other names).
inline constexpr std::array<std::string_view, 13> kLimitKeyNames = {
    "max_members",
    "max_concurrent_voice",
    "max_voice_bitrate_kbps",
    "max_music_bitrate_kbps",
    "max_stream_resolution",
    "max_stream_fps",
    "max_concurrent_streams",
    "max_file_size_bytes",
    "storage_quota_bytes",
    "max_bots",
    "custom_emoji_slots",
    "audit_log_retention_days",
    "vanity_invite",
};

// Diagnostic names, in declaration order.
inline constexpr std::array<std::string_view, 13> kLimitKeyDiagnosticNames = {
    "MaxMembers",       "MaxConcurrentVoice",    "MaxVoiceBitrateKbps", "MaxMusicBitrateKbps", "MaxStreamResolution",
    "MaxStreamFps",     "MaxConcurrentStreams",  "MaxFileSizeBytes",    "StorageQuotaBytes",   "MaxBots",
    "CustomEmojiSlots", "AuditLogRetentionDays", "VanityInvite",
};

inline constexpr std::string_view limit_key_name(LimitKey key) { return kLimitKeyNames[static_cast<std::size_t>(key)]; }

// Exact, case-sensitive match; no catch-all.
inline constexpr std::optional<LimitKey> parse_limit_key(std::string_view text) {
  for (std::size_t i = 0; i < kLimitKeyNames.size(); ++i) {
    if (kLimitKeyNames[i] == text) return static_cast<LimitKey>(i);
  }
  return std::nullopt;
}

}  // namespace zun::model
