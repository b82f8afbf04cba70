#pragma once
// The chat-state commands: snapshot, history and messages, activity signals, and the
// rest of the chat state as their files join.

#include "desktop/commands.h"

namespace zun::desktop {

void add_state_commands(CommandHandlers& handlers);

// get_snapshot, list_messages, send_message, retry_message, discard_message,
// edit_message, delete_message, send_typing, set_away (messages.cpp).
void add_message_commands(CommandHandlers& handlers);

}  // namespace zun::desktop
