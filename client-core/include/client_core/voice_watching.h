#pragma once
// The voice side's watched streams as the away flag needs them: the flag lives in the
// voice side's state beside the watched-streams map, under the voice lock, and the own
// watched-stream state that the voice side sends to the server carries it.

#include <memory>

namespace zun::client_core {

class VoiceWatching {
 public:
  struct AwaySwap {
    bool was_away = false;
    bool watching = false;  // at least one stream is watched
  };

  virtual ~VoiceWatching() = default;
  // Under the voice lock: stores `away`; the old flag and whether anything is watched.
  virtual AwaySwap swap_away(bool away) = 0;
  virtual bool away() const = 0;
  // Sends the own watched-stream state from a task of its own; returns at once. Does
  // nothing unless a user is signed in and in a guild's voice channel.
  virtual void sync_watching() = 0;
};

// Until the real voice side is attached: the flag only, nothing is ever watched.
std::shared_ptr<VoiceWatching> make_unwatched_voice();

}  // namespace zun::client_core
