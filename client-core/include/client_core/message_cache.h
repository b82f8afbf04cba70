#pragma once
// The recent messages of one guild channel that the store keeps for the message list.

#include <deque>

#include "model/message.h"

namespace zun::client_core {

struct ChannelMessages {
  // Strictly ascending by id; a deque so that trimming from the front is cheap.
  std::deque<model::Message> messages;
  // True when `messages` reaches back to the channel's first message.
  bool complete = false;

  // Places the message by id: replaces one with the same id (false) or inserts it (true).
  bool insert_sorted(model::Message message);

  friend bool operator==(const ChannelMessages&, const ChannelMessages&) = default;
};

}  // namespace zun::client_core
