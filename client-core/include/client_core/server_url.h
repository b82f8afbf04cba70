#pragma once
// The chat server's base URL from what the user typed (rules in base/url), failing with
// InvalidServerUrl and the parser's or the rule's text.

#include <string>
#include <string_view>

#include "base/error.h"
#include "model/client_error.h"

namespace zun::client_core {

Result<std::string, model::ClientError> normalize_server_url(std::string_view input);

}  // namespace zun::client_core
