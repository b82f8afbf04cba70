#pragma once
// The REST layer: one Rest value per operation (base URL, token, the shared HTTP client)
// and the generic requests every endpoint operation is built from. It never retries, never
// waits on a rate limit and never logs; every failure comes back as a ClientError.
//
//   auto http = zun::client_core::make_http_client(settings);            // once per Client
//   zun::client_core::Rest rest(base_url, zun::Secret<>(token), *http);
//   auto me = co_await rest.request_json<model::User>(http::Method::Get, "/v1/users/@me");

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/http/client.h"
#include "base/json/json.h"
#include "base/log.h"
#include "model/client_error.h"
#include "model/client_identification.h"
#include "model/guild.h"
#include "model/message.h"
#include "model/requests.h"
#include "model/snowflake.h"
#include "model/user.h"
#include "model/voice_state.h"

namespace zun::client_core {

using model::ClientError;

template <class T>
using RestResult = Result<T, ClientError>;

// The HTTP client of a Client: user agent, time-outs and the test CA from the settings.
// An empty user agent in the settings takes the client core's own.
RestResult<http::Client> make_http_client(const model::ClientSettings& settings);

inline constexpr std::chrono::seconds kImageUploadTimeout{120};

struct ImageUpload {
  std::string content_type;  // as the page gave it
  std::string bytes;
};

enum class UserImageKind { Avatar, Banner };
enum class GuildImageKind { Icon, Banner };

class ClientInner;

// An attachment's request body: the file read in 65,536-byte chunks from its source (never
// whole in memory), with an "uploadProgress" event whenever a chunk is handed on and the
// count has moved by a hundredth of the file since the last event, and always for the last.
class ProgressBody {
 public:
  static constexpr std::size_t kChunkSize = 65536;
  // Fills `out` from `offset`; the count read, 0 only at the end of the source.
  using ReadAt = std::function<std::expected<std::size_t, std::string>(std::uint64_t offset, std::span<char> out)>;

  ProgressBody(std::shared_ptr<ClientInner> client, std::string upload_id, std::uint64_t total, ReadAt read);

  // The next chunk written into `out`; 0 when the file is done.
  std::expected<std::size_t, std::string> next(char* out, std::size_t capacity);
  // After this no chunk is handed out and no event published.
  void close() { closed_.store(true); }

  std::uint64_t total() const { return total_; }
  std::uint64_t step() const { return step_; }
  std::uint64_t sent() const { return sent_; }

 private:
  std::shared_ptr<ClientInner> client_;
  std::string upload_id_;
  std::uint64_t total_ = 0;
  std::uint64_t step_ = 1;
  std::uint64_t sent_ = 0;
  std::uint64_t last_reported_ = 0;
  ReadAt read_;
  std::atomic<bool> closed_{false};
};

// 60 s plus one second for every whole 65,536 bytes.
std::chrono::milliseconds upload_time_limit(std::uint64_t total);

// The signed-in user's own voice state; absent fields are left out of the body.
struct OwnVoiceStateUpdate {
  std::optional<bool> self_mute;
  std::optional<bool> self_deaf;
  std::optional<std::vector<model::Snowflake>> watching;
  std::optional<bool> away;
  std::optional<model::Snowflake> connection_id;

  friend bool operator==(const OwnVoiceStateUpdate&, const OwnVoiceStateUpdate&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("OwnVoiceStateUpdate", field<&OwnVoiceStateUpdate::self_mute>("selfMute").omit_when_absent(),
                  field<&OwnVoiceStateUpdate::self_deaf>("selfDeaf").omit_when_absent(),
                  field<&OwnVoiceStateUpdate::watching>("watching").omit_when_absent(),
                  field<&OwnVoiceStateUpdate::away>("away").omit_when_absent(),
                  field<&OwnVoiceStateUpdate::connection_id>("connectionId").omit_when_absent());
  }
};

// A streamed request body (attachments): sent in chunks with progress.
struct StreamedUpload {
  http::Method method = http::Method::Post;
  std::string path;
  std::string content_type;
  std::vector<http::Header> headers;  // further headers (checked like every other)
  http::UploadBody body;
  std::optional<std::chrono::milliseconds> timeout;
};

class Rest {
 public:
  Rest(std::string base_url, std::optional<Secret<std::string>> token, http::Client http)
      : base_url_(std::move(base_url)), token_(std::move(token)), http_(std::move(http)) {}

  const std::string& base_url() const { return base_url_; }
  bool has_token() const { return token_.has_value(); }
  const http::Client& http() const { return http_; }

  // The whole body of a 2xx answer (possibly empty).
  boost::asio::awaitable<RestResult<std::string>> request(http::Method method, std::string path,
                                                          std::optional<std::string> body = std::nullopt) const;

  // The answer read as T with the strict reader; the body record (when given) written as JSON.
  template <class T, class B = std::monostate>
  boost::asio::awaitable<RestResult<T>> request_json(http::Method method, std::string path,
                                                     std::optional<B> body = std::nullopt) const {
    auto encoded = encode_body(body);
    if (!encoded) co_return std::unexpected(std::move(encoded.error()));
    auto bytes = co_await request(method, std::move(path), std::move(*encoded));
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    co_return decode<T>(*bytes);
  }

  // Success or failure only; the answer's body is dropped.
  template <class B = std::monostate>
  boost::asio::awaitable<RestResult<void>> send(http::Method method, std::string path,
                                                std::optional<B> body = std::nullopt) const {
    auto encoded = encode_body(body);
    if (!encoded) co_return std::unexpected(std::move(encoded.error()));
    auto bytes = co_await request(method, std::move(path), std::move(*encoded));
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    co_return RestResult<void>{};
  }

  // PUT of an image (its content type unchanged, 120 s) or, without one, DELETE.
  template <class T>
  boost::asio::awaitable<RestResult<T>> put_image(std::string path, std::optional<ImageUpload> image) const {
    auto bytes = co_await put_image_bytes(std::move(path), std::move(image));
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    co_return decode<T>(*bytes);
  }

  boost::asio::awaitable<RestResult<model::VoiceState>> update_own_voice_state(model::Snowflake guild,
                                                                               OwnVoiceStateUpdate update) const;

  // Message endpoints. GET of one page of history (query as messages_path writes it); PATCH
  // of a message's text, answered with the message; DELETE of a message and POST of the
  // typing signal, both without a body and with the answer's body dropped.
  boost::asio::awaitable<RestResult<std::vector<model::Message>>> list_messages(
      model::Snowflake channel, std::optional<model::Snowflake> before, std::optional<model::Snowflake> after,
      std::optional<std::uint32_t> limit) const;
  boost::asio::awaitable<RestResult<model::Message>> edit_message(model::Snowflake channel, model::Snowflake message,
                                                                  model::EditMessageRequest body) const;
  boost::asio::awaitable<RestResult<void>> delete_message(model::Snowflake channel, model::Snowflake message) const;
  boost::asio::awaitable<RestResult<void>> send_typing(model::Snowflake channel) const;

  // A body streamed from a source with progress; the answer's body whole.
  boost::asio::awaitable<RestResult<std::string>> upload(StreamedUpload upload) const;

  // POST "/v1/channels/{}/attachments" with the body streamed and the name in X-Filename.
  boost::asio::awaitable<RestResult<model::Attachment>> upload_attachment(model::Snowflake channel,
                                                                          std::string filename,
                                                                          std::string content_type, std::uint64_t total,
                                                                          std::chrono::milliseconds limit,
                                                                          std::shared_ptr<ProgressBody> body) const;

  // PATCH "/v1/users/@me": only the given keys.
  boost::asio::awaitable<RestResult<model::User>> update_me(model::UpdateMeRequest request) const;

  // A 2xx answer's body handed to `sink` as it arrives; the byte count on success.
  boost::asio::awaitable<RestResult<std::uint64_t>> download(
      std::string path, http::BodySink sink, std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

  template <class T>
  static RestResult<T> decode(std::string_view bytes) {
    auto value = json::from_text<T>(bytes);
    if (!value) return std::unexpected(ClientError::protocol(value.error().to_string()));
    return std::move(*value);
  }

 private:
  template <class B>
  static RestResult<std::optional<std::string>> encode_body(const std::optional<B>& body) {
    if constexpr (std::is_same_v<B, std::monostate>) {
      return std::optional<std::string>();
    } else {
      if (!body) return std::optional<std::string>();
      auto text = json::try_to_string(*body);
      if (!text) return std::unexpected(ClientError::protocol(text.error().to_string()));
      return std::optional<std::string>(std::move(*text));
    }
  }

  boost::asio::awaitable<RestResult<std::string>> put_image_bytes(std::string path,
                                                                  std::optional<ImageUpload> image) const;
  // Adds the Authorization header, checks every header, sends; non-2xx becomes Api.
  boost::asio::awaitable<RestResult<http::Response>> exchange(http::Request request) const;

  std::string base_url_;
  std::optional<Secret<std::string>> token_;
  http::Client http_;
};

}  // namespace zun::client_core

namespace zun::client_core {

// "/v1/users/@me/avatar" or "/v1/users/@me/banner".
std::string_view user_image_path(UserImageKind kind);

// Puts (or, without an image, removes) the signed-in user's avatar or banner; the answer
// is the updated user.
boost::asio::awaitable<RestResult<model::User>> set_user_image(Rest rest, UserImageKind kind,
                                                               std::optional<ImageUpload> image);

// "/v1/guilds/{}/icon" or "/v1/guilds/{}/banner".
std::string guild_image_path(model::Snowflake guild, GuildImageKind kind);

// "/v1/channels/{}/messages" with "before", "after" and "limit" in that order, each only
// when given: ?after=90&limit=50.
std::string messages_path(model::Snowflake channel, std::optional<model::Snowflake> before,
                          std::optional<model::Snowflake> after, std::optional<std::uint32_t> limit);

// The page commands' method (model::RestRequest) as the HTTP client names it.
http::Method to_http_method(model::HttpMethod method);

}  // namespace zun::client_core
