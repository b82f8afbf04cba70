#pragma once
// Where one user stands in the voice channels of one guild.

#include <optional>
#include <vector>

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
};

}  // namespace zun::model
