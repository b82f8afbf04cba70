/*
 * Builds the HTTP client from client settings and wraps it as the REST API. Each call forms an
 * http::Request from base_url_ plus a path and passes it through exchange. exchange adds the
 * bearer token, checks every header value, sends the request, and turns transport failures and
 * non-2xx statuses into ClientError. Callers get the body text, a byte count or a decoded model.
 * Free helpers build request paths and map model methods to http methods.
 */
#include "client_core/rest.h"

#include <fmt/format.h>

namespace zun::client_core {

RestResult<http::Client> make_http_client(const model::ClientSettings& settings) {
  http::ClientOptions options;
  // An empty setting falls back to the core's own name and version.
  options.user_agent = settings.user_agent.empty()
                           ? model::user_agent_for(model::kClientCoreName, model::kClientCoreVersion)
                           : settings.user_agent;
  options.request_timeout = settings.request_timeout;
  options.connect_timeout = settings.connect_timeout;
  options.extra_ca_pem = settings.extra_ca_pem;
  auto client = http::Client::create(std::move(options));
  if (!client) return std::unexpected(ClientError::network(client.error().message));
  return std::move(*client);
}

// Header values are checked after Authorization is added, so a token that fails the check also
// stops the request; nothing is sent when any value fails.
boost::asio::awaitable<RestResult<http::Response>> Rest::exchange(http::Request request) const {
  if (token_) request.headers.push_back({"Authorization", "Bearer " + token_->expose(), true});
  for (const auto& h : request.headers) {
    if (!model::is_valid_header_value(h.value)) co_return std::unexpected(ClientError::network("invalid header value"));
  }
  auto answer = co_await http_.send(std::move(request));
  if (!answer) co_return std::unexpected(ClientError::from_transport(answer.error()));
  // Any status outside 200..299, such as 304 or 404, has its body parsed into an API error.
  if (answer->status < 200 || answer->status > 299) {
    co_return std::unexpected(ClientError::api(model::ApiError::from_response_body(answer->status, answer->body)));
  }
  co_return std::move(*answer);
}

boost::asio::awaitable<RestResult<std::string>> Rest::request(http::Method method, std::string path,
                                                              std::optional<std::string> body) const {
  http::Request req;
  req.method = method;
  // The path is appended as given, with its leading slash, as in base_url_ + "/v1/users/@me".
  req.url = base_url_ + path;
  // Content-Type is set only when there is a body, so requests without a body carry no JSON
  // header.
  if (body) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = std::move(body);
  }
  auto answer = co_await exchange(std::move(req));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::move(answer->body);
}

boost::asio::awaitable<RestResult<std::string>> Rest::put_image_bytes(std::string path,
                                                                      std::optional<ImageUpload> image) const {
  http::Request req;
  req.url = base_url_ + path;
  // An image replaces the current one with a PUT under the longer upload timeout; no image sends a
  // DELETE to the same path.
  if (image) {
    req.method = http::Method::Put;
    req.headers.push_back({"Content-Type", image->content_type});
    req.body = std::move(image->bytes);  // its length goes out as Content-Length
    req.timeout = kImageUploadTimeout;
  } else {
    req.method = http::Method::Delete;
  }
  auto answer = co_await exchange(std::move(req));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::move(answer->body);
}

boost::asio::awaitable<RestResult<model::VoiceState>> Rest::update_own_voice_state(model::Snowflake guild,
                                                                                   OwnVoiceStateUpdate update) const {
  std::string path = fmt::format("/v1/guilds/{}/voice-states/@me", guild.get());
  std::optional<OwnVoiceStateUpdate> body(std::move(update));
  // PATCH with the update as the JSON body; request_json decodes the answer as model::VoiceState.
  co_return co_await request_json<model::VoiceState>(http::Method::Patch, std::move(path), std::move(body));
}

boost::asio::awaitable<RestResult<std::string>> Rest::upload(StreamedUpload upload) const {
  http::Request req;
  req.method = upload.method;
  req.url = base_url_ + upload.path;
  // The caller's headers come first and Content-Type is added after them; exchange later appends
  // Authorization behind both.
  req.headers = std::move(upload.headers);
  req.headers.push_back({"Content-Type", std::move(upload.content_type)});
  req.upload = std::move(upload.body);
  req.timeout = upload.timeout;
  auto answer = co_await exchange(std::move(req));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::move(answer->body);
}

boost::asio::awaitable<RestResult<std::uint64_t>> Rest::download(
    std::string path, http::BodySink sink, std::optional<std::chrono::milliseconds> timeout) const {
  http::Request req;
  req.url = base_url_ + path;
  // The response body goes to sink, so the result is only the byte count in body_bytes, not the
  // text.
  req.sink = std::move(sink);
  req.timeout = timeout;
  auto answer = co_await exchange(std::move(req));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return answer->body_bytes;
}

}  // namespace zun::client_core

namespace zun::client_core {

std::string_view user_image_path(UserImageKind kind) {
  // Any kind other than Banner maps to the avatar path.
  return kind == UserImageKind::Banner ? "/v1/users/@me/banner" : "/v1/users/@me/avatar";
}

boost::asio::awaitable<RestResult<model::User>> set_user_image(Rest rest, UserImageKind kind,
                                                               std::optional<ImageUpload> image) {
  std::string path(user_image_path(kind));
  co_return co_await rest.put_image<model::User>(std::move(path), std::move(image));
}

std::string messages_path(model::Snowflake channel, std::optional<model::Snowflake> before,
                          std::optional<model::Snowflake> after, std::optional<std::uint32_t> limit) {
  std::string path = fmt::format("/v1/channels/{}/messages", channel.get());
  // The first parameter is joined with '?' and each later one with '&'. Channel 7, before 5 and
  // limit 50 give /v1/channels/7/messages?before=5&limit=50.
  char sep = '?';
  auto add = [&](std::string_view key, std::uint64_t value) {
    path += fmt::format("{}{}={}", sep, key, value);
    sep = '&';
  };
  if (before) add("before", before->get());
  if (after) add("after", after->get());
  if (limit) add("limit", *limit);
  return path;
}

http::Method to_http_method(model::HttpMethod method) {
  switch (method) {
    case model::HttpMethod::Get:
      return http::Method::Get;
    case model::HttpMethod::Post:
      return http::Method::Post;
    case model::HttpMethod::Put:
      return http::Method::Put;
    case model::HttpMethod::Patch:
      return http::Method::Patch;
    case model::HttpMethod::Delete:
      return http::Method::Delete;
  }
  // Reached only for a value outside the listed enumerators, which falls back to GET.
  return http::Method::Get;
}

}  // namespace zun::client_core
