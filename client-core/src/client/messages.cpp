// Messages that already exist, a channel's history, and the activity signals (typing,
// away): the client's operations and the REST endpoints they use.

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "client_core/client.h"

namespace zun::client_core {

namespace {

namespace asio = boost::asio;

// Used when the caller gives no limit; kMaxPageLimit caps it, and list_messages clamps the result
// to 1..kMaxPageLimit.
constexpr std::uint32_t kDefaultPageLimit = 50;
constexpr std::uint32_t kMaxPageLimit = 100;

// Path of a single message, shared by the edit and delete endpoints.
std::string message_path(model::Snowflake channel, model::Snowflake message) {
  return fmt::format("/v1/channels/{}/messages/{}", channel.get(), message.get());
}

// Voice watcher that only remembers the away flag. swap_away reports watching as false, so
// set_away never reaches sync_watching through it.
class UnwatchedVoice final : public VoiceWatching {
 public:
  // exchange stores the new flag and returns the old one atomically, so two concurrent calls each
  // see a distinct previous value.
  AwaySwap swap_away(bool away) override { return {away_.exchange(away), false}; }
  bool away() const override { return away_.load(); }
  void sync_watching() override {}

 private:
  std::atomic<bool> away_{false};
};

}  // namespace

// Returns a fresh UnwatchedVoice on every call, with away starting false.
std::shared_ptr<VoiceWatching> make_unwatched_voice() { return std::make_shared<UnwatchedVoice>(); }

// ------------------------------------------------------------------ REST endpoints

asio::awaitable<RestResult<std::vector<model::Message>>> Rest::list_messages(model::Snowflake channel,
                                                                             std::optional<model::Snowflake> before,
                                                                             std::optional<model::Snowflake> after,
                                                                             std::optional<std::uint32_t> limit) const {
  // before, after and limit are passed on for messages_path to turn into the request path.
  std::string path = messages_path(channel, before, after, limit);
  co_return co_await request_json<std::vector<model::Message>>(http::Method::Get, std::move(path));
}

asio::awaitable<RestResult<model::Message>> Rest::edit_message(model::Snowflake channel, model::Snowflake message,
                                                               model::EditMessageRequest body) const {
  // request_json takes its body as an optional, so the request is wrapped before sending.
  std::optional<model::EditMessageRequest> payload(std::move(body));
  std::string path = message_path(channel, message);
  co_return co_await request_json<model::Message, model::EditMessageRequest>(http::Method::Patch, std::move(path),
                                                                             std::move(payload));
}

asio::awaitable<RestResult<void>> Rest::delete_message(model::Snowflake channel, model::Snowflake message) const {
  std::string path = message_path(channel, message);
  co_return co_await send(http::Method::Delete, std::move(path));
}

asio::awaitable<RestResult<void>> Rest::send_typing(model::Snowflake channel) const {
  std::string path = fmt::format("/v1/channels/{}/typing", channel.get());
  co_return co_await send(http::Method::Post, std::move(path));
}

// ------------------------------------------------------------------ the client's operations

asio::awaitable<RestResult<std::vector<model::Message>>> ClientInner::list_messages(
    model::Snowflake channel_id, std::optional<model::Snowflake> before, std::optional<std::uint32_t> limit) {
  // The limit is clamped before the cache and the server see it: none gives 50, 500 gives 100, and
  // 0 gives 1.
  const std::uint32_t effective = std::clamp(limit.value_or(kDefaultPageLimit), 1u, kMaxPageLimit);
  // The store is asked first under its read lock; a page it can already serve is returned with no
  // request.
  auto cached = read_store([&](const Store& store) { return store.cached_messages(channel_id, before, effective); });
  if (cached) co_return std::move(*cached);

  // rest() yields the session's REST handle paired with that session's generation, or the error
  // when there is no usable session.
  auto handle = rest();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  Rest rest_handle = std::move(handle->first);
  const std::uint64_t generation = handle->second;
  // Only for the newest page (no before cursor) is the channel's message cache prepared before the
  // request, under the session's generation.
  if (!before) write_store(generation, [&](Store& store) { store.ensure_message_cache(channel_id); });

  // after is never sent from here; paging goes backwards through before only.
  auto page = co_await rest_handle.list_messages(channel_id, before, std::nullopt, effective);
  if (!page) co_return std::unexpected(std::move(page.error()));
  // Recorded only into the session the request was made for: after a sign-out or another
  // sign-in the store's generation differs and the page stays out of it.
  if (current_generation() == generation) {
    write_store(generation, [&](Store& store) { store.store_message_page(channel_id, before, effective, *page); });
  }
  // The page goes to the caller even when the session changed and it was kept out of the store.
  co_return std::move(*page);
}

asio::awaitable<RestResult<void>> ClientInner::edit_message(model::Snowflake channel_id, model::Snowflake message_id,
                                                            std::string content) {
  // Content is checked locally first; a refused text returns its error and no request goes out.
  if (auto refused = model::check_message_content(content)) co_return std::unexpected(std::move(*refused));
  auto handle = rest();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  Rest rest_handle = std::move(handle->first);
  model::EditMessageRequest body{std::move(content)};
  auto edited = co_await rest_handle.edit_message(channel_id, message_id, std::move(body));
  // The edited message the server sends back is dropped; callers learn only success or the error.
  if (!edited) co_return std::unexpected(std::move(edited.error()));
  co_return RestResult<void>{};
}

asio::awaitable<RestResult<void>> ClientInner::delete_message(model::Snowflake channel_id,
                                                              model::Snowflake message_id) {
  auto handle = rest();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  Rest rest_handle = std::move(handle->first);
  // The server's result is returned as it stands; the store is not touched here.
  co_return co_await rest_handle.delete_message(channel_id, message_id);
}

asio::awaitable<RestResult<void>> ClientInner::send_typing(model::Snowflake channel_id) {
  auto handle = rest();
  if (!handle) co_return std::unexpected(std::move(handle.error()));
  Rest rest_handle = std::move(handle->first);
  // The configured interval is converted to the async clock's duration so it compares with the
  // times stored per channel.
  const auto interval = std::chrono::duration_cast<async::Clock::duration>(settings_.typing_interval);
  const bool due =
      typing_sent_at_.with_lock([&](std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point>& sent) {
        // An injected clock, when set, takes the place of the steady clock, so throttling can be
        // driven by hand.
        const auto now = clock_ ? clock_->now() : async::steady_clock().now();
        const auto it = sent.find(channel_id.get());
        if (it != sent.end()) {
          // A stored time later than now counts as zero elapsed, so the channel stays throttled.
          // Example: interval 5 s, last signal at t=10 s, now t=13 s gives 3 s elapsed, so nothing
          // is sent.
          const auto elapsed = now > it->second ? now - it->second : async::Clock::duration::zero();
          if (elapsed < interval) return false;
        }
        // Written before the request: a failed signal throttles like a sent one.
        sent[channel_id.get()] = now;
        return true;
      });
  // A throttled signal reports success without any request.
  if (!due) co_return RestResult<void>{};
  co_return co_await rest_handle.send_typing(channel_id);
}

// The away flag is swapped first; sync_watching runs only when the flag really changed and the
// watcher says it is watching. Example: false to true while watching syncs, and true to true
// returns at once.
void ClientInner::set_away(bool away) {
  const auto swapped = watching_->swap_away(away);
  if (swapped.was_away == away || !swapped.watching) return;
  watching_->sync_watching();
}

}  // namespace zun::client_core
