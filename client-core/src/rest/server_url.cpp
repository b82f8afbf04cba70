/*
 * Normalizes a server URL with the base url library and turns its failure into an
 * invalid_server_url client error carrying the same message.
 */
#include "client_core/server_url.h"

#include "base/url/url.h"

namespace zun::client_core {

Result<std::string, model::ClientError> normalize_server_url(std::string_view input) {
  auto url = url::normalize_server_url(input);
  if (!url) return std::unexpected(model::ClientError::invalid_server_url(url.error().message));
  return std::move(*url);
}

}  // namespace zun::client_core
