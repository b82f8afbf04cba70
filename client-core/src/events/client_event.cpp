/*
 * Writes a client event as JSON text, or returns the writer's error.
 */
#include "client_core/client_event.h"

namespace zun::client_core {

json::Result<std::string> client_event_json(const ClientEvent& event) { return json::try_to_string(event); }

}  // namespace zun::client_core
