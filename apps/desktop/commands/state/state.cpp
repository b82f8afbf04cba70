/*
 * Registers the chat-state commands, which are today those of messages.cpp.
 */
#include "state/state.h"

namespace zun::desktop {

void add_state_commands(CommandHandlers& handlers) { add_message_commands(handlers); }

}  // namespace zun::desktop
