// Raw-body operations: an attachment streamed from its source with progress events, the
// profile update, and the user's and guilds' pictures.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "client_core/client.h"
#include "model/percent_encoding.h"

namespace zun::client_core {
namespace {

// Milliseconds; negative: no override.
std::atomic<std::int64_t> g_limit_override{-1};

}  // namespace

// A negative duration is stored as 0 ms and no limit as -1 (no override). Example: -5 ms becomes
// 0, which upload_attachment then uses as the limit.
void set_upload_time_limit_override(std::optional<std::chrono::milliseconds> limit) {
  g_limit_override.store(limit ? std::max<std::int64_t>(limit->count(), 0) : -1);
}

// Allows 60 s plus one second per whole chunk of the upload. Example: 3 chunks plus one byte gives
// 63 s.
std::chrono::milliseconds upload_time_limit(std::uint64_t total) {
  return std::chrono::seconds(60 + total / ProgressBody::kChunkSize);
}

// step_ is one percent of the total, at least one byte: a 10 000-byte upload reports every 100
// bytes, a 50-byte one every byte.
ProgressBody::ProgressBody(std::shared_ptr<ClientInner> client, std::string upload_id, std::uint64_t total, ReadAt read)
    : client_(std::move(client)),
      upload_id_(std::move(upload_id)),
      total_(total),
      step_(std::max<std::uint64_t>(total / 100, 1)),
      read_(std::move(read)) {}

// Fills out with up to the least of the bytes left, kChunkSize and capacity, looping over short
// reads. A closed body, a read error or a source that ends early each return an error.
std::expected<std::size_t, std::string> ProgressBody::next(char* out, std::size_t capacity) {
  if (closed_.load()) return std::unexpected(std::string("the upload was closed"));
  const std::uint64_t left = total_ - sent_;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({left, kChunkSize, capacity}));
  std::size_t got = 0;
  while (got < want) {
    // The reader gets the absolute offset into the source, so each call continues where the
    // previous chunk stopped.
    auto n = read_(sent_ + got, std::span<char>(out + got, want - got));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return std::unexpected(std::string("the file ended early"));
    got += *n;
  }
  // With nothing left, 0 is returned as the end of the body and no event is sent.
  if (got == 0) return std::size_t{0};
  sent_ += got;
  // Reports on reaching the total, or once at least step_ more bytes were sent since the last
  // report. Example: total 10 000, step 100, reports at 0 to 64 bytes, none; at 128 bytes, one,
  // and last_reported_ becomes 128.
  if (sent_ == total_ || sent_ >= last_reported_ + step_) {
    last_reported_ = sent_;
    // Without a client the upload still runs but emits no progress.
    if (client_) client_->emit(ClientEvent{model::UploadProgressPayload{upload_id_, sent_, total_}});
  }
  return got;
}

boost::asio::awaitable<RestResult<model::Attachment>> Rest::upload_attachment(
    model::Snowflake channel, std::string filename, std::string content_type, std::uint64_t total,
    std::chrono::milliseconds limit, std::shared_ptr<ProgressBody> body) const {
  StreamedUpload upload;
  upload.path = fmt::format("/v1/channels/{}/attachments", channel.get());
  upload.content_type = std::move(content_type);
  // The filename is percent-encoded so any characters fit in a header value.
  upload.headers.push_back({"X-Filename", model::percent_encode_path_segment(filename)});
  upload.body.size = total;
  upload.body.chunk_size = ProgressBody::kChunkSize;
  // The lambda shares ownership of the body, so it stays alive as long as the transport keeps the
  // callback.
  upload.body.read = [body](char* out, std::size_t capacity) { return body->next(out, capacity); };
  upload.timeout = limit;
  auto answer = co_await this->upload(std::move(upload));
  // Whatever the transport still asks for after the answer is refused: no late events.
  body->close();
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // The answer body is decoded into the stored attachment record.
  co_return decode<model::Attachment>(*answer);
}

boost::asio::awaitable<RestResult<model::User>> Rest::update_me(model::UpdateMeRequest request) const {
  std::optional<model::UpdateMeRequest> body(std::move(request));
  co_return co_await request_json<model::User>(http::Method::Patch, "/v1/users/@me", std::move(body));
}

std::string guild_image_path(model::Snowflake guild, GuildImageKind kind) {
  // Icon selects the icon path; every other kind selects banner.
  return fmt::format("/v1/guilds/{}/{}", guild.get(), kind == GuildImageKind::Icon ? "icon" : "banner");
}

boost::asio::awaitable<RestResult<model::Attachment>> ClientInner::upload_attachment(
    model::Snowflake channel, std::string filename, std::string content_type, std::string upload_id,
    std::uint64_t total, ProgressBody::ReadAt read) {
  auto session = rest();
  if (!session) co_return std::unexpected(std::move(session.error()));
  const Rest rest = std::move(session->first);
  // The limit comes from the upload's size unless an override of 0 or more is set, and then the
  // override wins.
  std::chrono::milliseconds limit = upload_time_limit(total);
  if (const auto forced = g_limit_override.load(); forced >= 0) limit = std::chrono::milliseconds(forced);
  // shared_from_this requires this ClientInner to be owned by a shared_ptr; the body keeps the
  // client alive to emit progress.
  auto body = std::make_shared<ProgressBody>(shared_from_this(), std::move(upload_id), total, std::move(read));
  co_return co_await rest.upload_attachment(channel, std::move(filename), std::move(content_type), total, limit,
                                            std::move(body));
}

boost::asio::awaitable<RestResult<model::User>> ClientInner::update_me(model::UpdateMeRequest request) {
  auto session = rest();
  if (!session) co_return std::unexpected(std::move(session.error()));
  const Rest rest = std::move(session->first);
  co_return co_await rest.update_me(std::move(request));
}

boost::asio::awaitable<RestResult<model::User>> ClientInner::set_user_image(UserImageKind kind,
                                                                            std::optional<ImageUpload> image) {
  auto session = rest();
  if (!session) co_return std::unexpected(std::move(session.error()));
  // The session's handle is passed on to the free set_user_image, which sends or removes the
  // picture.
  co_return co_await client_core::set_user_image(std::move(session->first), kind, std::move(image));
}

boost::asio::awaitable<RestResult<model::Guild>> ClientInner::set_guild_image(model::Snowflake guild,
                                                                              GuildImageKind kind,
                                                                              std::optional<ImageUpload> image) {
  auto session = rest();
  if (!session) co_return std::unexpected(std::move(session.error()));
  const Rest rest = std::move(session->first);
  // The image, or none, goes to the guild's icon or banner path through put_image.
  co_return co_await rest.put_image<model::Guild>(guild_image_path(guild, kind), std::move(image));
}

}  // namespace zun::client_core
