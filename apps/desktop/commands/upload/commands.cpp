// upload_attachment, update_me and set_image.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "client_core/client.h"
#include "upload/upload.h"

namespace zun::desktop {
namespace {

using model::ClientError;
using model::CommandError;

// Used when a request carries no usable x-content-type header.
constexpr std::string_view kDefaultContentType = "application/octet-stream";

// Writes a reply record as JSON; unlike a plain reply, a failure to serialise becomes a protocol
// ClientError instead of a null answer.
template <class T>
void reply_record(CommandContext& context, const T& record) {
  auto text = json::to_string(record);
  if (!text) return context.reply().fail(CommandError(ClientError::protocol(text.error().to_string())));
  context.reply().ok(std::move(*text));
}

// The file is the raw body and its parameters are x-* headers: x-channel-id is required,
// x-filename defaults to "file" and is percent-decoded, x-content-type falls back to octet-stream,
// x-upload-id to empty.
boost::asio::awaitable<void> upload_attachment(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  // A call without a raw body, such as a JSON call, has nothing to upload, so it fails.
  const RawBody* body = context.raw_body();
  if (body == nullptr)
    co_return context.reply().fail(CommandError(ClientError::protocol("upload: expected a raw body")));
  std::optional<std::uint64_t> channel;
  // A missing or unreadable header and one that is not plain decimal, such as "12a", all fail the
  // same way below.
  if (auto text = upload::readable_header(*body, "x-channel-id")) channel = upload::parse_id(*text);
  if (!channel) co_return context.reply().fail(CommandError(ClientError::protocol("upload: x-channel-id")));
  std::string filename = "file";
  if (auto text = upload::readable_header(*body, "x-filename")) filename = upload::decode_filename(*text);
  std::string content_type(kDefaultContentType);
  // An empty content type is treated like a missing one.
  if (auto text = upload::readable_header(*body, "x-content-type"); text && !text->empty()) content_type = *text;
  std::string upload_id(upload::readable_header(*body, "x-upload-id").value_or(""));
  // The file stays in the bridge's spool file; the request reads it chunk by chunk.
  client_core::ProgressBody::ReadAt read = [body](std::uint64_t offset,
                                                  std::span<char> out) -> std::expected<std::size_t, std::string> {
    // The reader holds body by pointer, so it may only be called while the context's raw body
    // exists; read errors are turned into strings for the core.
    auto n = body->read_at(offset, out);
    if (!n) return std::unexpected(n.error().to_string());
    return *n;
  };
  // body->size() gives the core the total length up front, since it reads the body by offset
  // rather than all at once.
  auto attachment =
      co_await (**client)->upload_attachment(model::Snowflake(*channel), std::move(filename), std::move(content_type),
                                             std::move(upload_id), body->size(), std::move(read));
  if (!attachment) co_return context.reply().fail(CommandError(attachment.error()));
  reply_record(context, *attachment);
}

// Reads one JSON argument, request, as an UpdateMeRequest and replies with the user record the
// core returns.
boost::asio::awaitable<void> update_me(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  auto args = context.arguments("request");
  if (!args) co_return context.reply().fail(args.error());
  auto request = args->required<model::UpdateMeRequest>("request");
  if (!request) co_return context.reply().fail(request.error());
  auto user = co_await (**client)->update_me(std::move(*request));
  if (!user) co_return context.reply().fail(CommandError(user.error()));
  reply_record(context, *user);
}

// avatar and banner change the current user; icon and guild-banner change a guild.
enum class ImageTarget { Avatar, Banner, Icon, GuildBanner };

// Matches the exact, case-sensitive x-kind text; anything else gives nullopt, which set_image
// reports as a protocol error.
std::optional<ImageTarget> image_target(std::string_view kind) {
  if (kind == "avatar") return ImageTarget::Avatar;
  if (kind == "banner") return ImageTarget::Banner;
  if (kind == "icon") return ImageTarget::Icon;
  if (kind == "guild-banner") return ImageTarget::GuildBanner;
  return std::nullopt;
}

// Headers are read from context.headers() rather than from the body, so the kind and guild are
// found even when no bytes came.
boost::asio::awaitable<void> set_image(CommandContext& context) {
  auto client = context.state<client_core::Client>("client");
  if (!client) co_return context.reply().fail_text(client.error());
  const RawBody* body = context.raw_body();
  std::optional<client_core::ImageUpload> image;
  // A raw body of zero bytes counts as no picture and leaves image empty.
  if (body != nullptr && body->size() > 0) {
    auto bytes = body->read_all();
    // A failed read of the body's bytes is reported as a storage error, not a protocol one.
    if (!bytes) co_return context.reply().fail(CommandError(ClientError::storage(bytes.error().to_string())));
    std::string content_type(upload::readable_header(*body, "x-content-type").value_or(kDefaultContentType));
    image = client_core::ImageUpload{std::move(content_type), std::move(*bytes)};
  }
  // JSON sent in place of the bytes is no picture: the headers still say which to remove.
  const auto& headers = context.headers();
  std::optional<ImageTarget> target;
  if (auto kind = upload::readable_header(headers, "x-kind")) target = image_target(*kind);
  if (!target) co_return context.reply().fail(CommandError(ClientError::protocol("image: x-kind")));
  // User images need no id and return before x-guild-id is looked at; guild images need it.
  if (*target == ImageTarget::Avatar || *target == ImageTarget::Banner) {
    const auto kind =
        *target == ImageTarget::Avatar ? client_core::UserImageKind::Avatar : client_core::UserImageKind::Banner;
    auto user = co_await (**client)->set_user_image(kind, std::move(image));
    if (!user) co_return context.reply().fail(CommandError(user.error()));
    co_return reply_record(context, *user);
  }
  std::optional<std::uint64_t> guild;
  if (auto text = upload::readable_header(headers, "x-guild-id")) guild = upload::parse_id(*text);
  if (!guild) co_return context.reply().fail(CommandError(ClientError::protocol("image: x-guild-id")));
  const auto kind =
      *target == ImageTarget::Icon ? client_core::GuildImageKind::Icon : client_core::GuildImageKind::Banner;
  auto updated = co_await (**client)->set_guild_image(model::Snowflake(*guild), kind, std::move(image));
  if (!updated) co_return context.reply().fail(CommandError(updated.error()));
  reply_record(context, *updated);
}

#ifdef ZUN_TEST_HOOKS
// {ms}: every upload's time limit from now on; null restores the computed one.
boost::asio::awaitable<void> test_upload_limit(CommandContext& context) {
  auto args = context.arguments("ms");
  if (!args) co_return context.reply().fail(args.error());
  // An absent or null ms gives an empty optional, which clears the override; a number is converted
  // to signed milliseconds.
  auto ms = args->optional<std::uint64_t>("ms");
  if (!ms) co_return context.reply().fail(ms.error());
  client_core::set_upload_time_limit_override(
      *ms ? std::optional(std::chrono::milliseconds(static_cast<std::int64_t>(**ms))) : std::nullopt);
  context.reply().ok("null");
}
#endif

}  // namespace

// The test hook exists, and is registered through add_test, only in builds that define
// ZUN_TEST_HOOKS.
void add_upload_commands(CommandHandlers& handlers) {
  handlers.add("upload_attachment", upload_attachment);
  handlers.add("update_me", update_me);
  handlers.add("set_image", set_image);
#ifdef ZUN_TEST_HOOKS
  handlers.add_test("zun_test_upload_limit", test_upload_limit);
#endif
}

}  // namespace zun::desktop
