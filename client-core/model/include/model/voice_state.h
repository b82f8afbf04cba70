/*
 * A voice state is a value type compared member by member and mapped to camelCase JSON keys by its
 * record. The flags, watching and away are marked defaulted, while guildId, userId, channelId and
 * movedBy are not.
 */
#pragma once
// Where one user stands in the voice channels of one guild.

#include <optional>
#include <vector>

#include "base/json/record.h"
#include "model/snowflake.h"

namespace zun::model {

struct VoiceState {
  Snowflake guild_id{};
  Snowflake user_id{};
  std::optional<Snowflake> channel_id;  // absent: in no voice channel of the guild
  bool self_mute = false;
  bool self_deaf = false;
  bool server_mute = false;
  bool server_deaf = false;
  bool streaming = false;
  std::vector<Snowflake> watching;
  bool away = false;
  std::optional<Snowflake> moved_by;
  std::optional<Snowflake> connection_id;

  friend bool operator==(const VoiceState&, const VoiceState&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    // connectionId alone adds omit_when_absent to defaulted; channelId and movedBy, though
    // optional too, carry neither mark, so the three optional ids are handled differently.
    return record("VoiceState", field<&VoiceState::guild_id>("guildId"), field<&VoiceState::user_id>("userId"),
                  field<&VoiceState::channel_id>("channelId"), field<&VoiceState::self_mute>("selfMute").defaulted(),
                  field<&VoiceState::self_deaf>("selfDeaf").defaulted(),
                  field<&VoiceState::server_mute>("serverMute").defaulted(),
                  field<&VoiceState::server_deaf>("serverDeaf").defaulted(),
                  field<&VoiceState::streaming>("streaming").defaulted(),
                  field<&VoiceState::watching>("watching").defaulted(), field<&VoiceState::away>("away").defaulted(),
                  field<&VoiceState::moved_by>("movedBy"),
                  field<&VoiceState::connection_id>("connectionId").defaulted().omit_when_absent());
  }
};

}  // namespace zun::model
