// The message cache operations of the store.

#include <algorithm>

#include "client_core/store.h"

namespace zun::client_core {
namespace {

// The first message whose id is not below `id`.
template <class Messages>
auto lower_bound_id(Messages& messages, model::Snowflake id) {
  return std::lower_bound(messages.begin(), messages.end(), id,
                          [](const model::Message& m, model::Snowflake value) { return m.id < value; });
}

}  // namespace

// Keeps `messages` sorted ascending by id. It returns false when the id was already present; that
// entry is overwritten in place and the count does not change.
bool ChannelMessages::insert_sorted(model::Message message) {
  auto it = lower_bound_id(messages, message.id);
  if (it != messages.end() && it->id == message.id) {
    *it = std::move(message);
    return false;
  }
  messages.insert(it, std::move(message));
  return true;
}

void Store::trim(ChannelMessages& entry) const {
  // A cache at or under the limit is left as it is.
  if (entry.messages.size() <= message_limit_) return;
  // Drops the oldest messages (the lowest ids, at the front). Example: a limit of 3 with 5 cached
  // erases the first 2.
  entry.messages.erase(entry.messages.begin(),
                       entry.messages.begin() + static_cast<std::ptrdiff_t>(entry.messages.size() - message_limit_));
  // Older history has just been dropped, so the cache can no longer claim to hold everything back
  // to the channel's start.
  entry.complete = false;
}

void Store::ensure_message_cache(model::Snowflake channel_id) {
  // Only channels in the guild index get a cache. try_emplace leaves an existing cache unchanged.
  if (!channel_guilds_.contains(channel_id)) return;
  message_caches_.try_emplace(channel_id);
}

// Answers a history request from the cache, or returns nullopt when the cache cannot be sure of
// the full answer. `limit` messages older than `before` are taken, or the newest `limit` messages
// when `before` is absent.
std::optional<std::vector<model::Message>> Store::cached_messages(model::Snowflake channel_id,
                                                                  std::optional<model::Snowflake> before,
                                                                  std::size_t limit) const {
  auto it = message_caches_.find(channel_id);
  if (it == message_caches_.end()) return std::nullopt;
  const auto& messages = it->second.messages;
  const bool complete = it->second.complete;
  const std::size_t n = messages.size();
  // `d` counts the messages older than `before`; without `before` it is all of them.
  std::size_t d = n;
  if (before) {
    if (n == 0) {
      // A complete but empty cache answers that there is no history at all.
      if (complete) return std::vector<model::Message>{};
      return std::nullopt;
    }
    // When the cache is not complete, the cache cannot know what lies before its oldest message.
    if (!complete && *before <= messages.front().id) return std::nullopt;
    // Example: ids 10, 20, 30, 40 with before = 35 give d = 3. With limit 2, ids 20 and 30 are
    // returned.
    d = static_cast<std::size_t>(lower_bound_id(messages, *before) - messages.begin());
  }
  // Enough older messages are cached, so the last `limit` of them answer the request whether or
  // not the cache is complete.
  if (d >= limit) {
    return std::vector<model::Message>(messages.begin() + static_cast<std::ptrdiff_t>(d - limit),
                                       messages.begin() + static_cast<std::ptrdiff_t>(d));
  }
  // Fewer than `limit` were found; only a complete cache may return that short slice.
  if (!complete) return std::nullopt;
  return std::vector<model::Message>(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(d));
}

void Store::store_message_page(model::Snowflake channel_id, std::optional<model::Snowflake> before, std::size_t limit,
                               const std::vector<model::Message>& page) {
  if (!channel_guilds_.contains(channel_id)) return;
  // A newest page creates the cache if it is missing, but only for an indexed channel.
  if (!before) {
    auto& entry = message_caches_[channel_id];
    for (const auto& message : page) entry.insert_sorted(message);
    // A page shorter than what was asked means the server had nothing older, so the cache now
    // reaches the channel's start.
    if (page.size() < limit) entry.complete = true;
    trim(entry);
    return;
  }
  auto it = message_caches_.find(channel_id);
  if (it == message_caches_.end()) return;
  auto& entry = it->second;
  const std::size_t n = entry.messages.size();
  // An older page is merged only when it joins the cached run and fits.
  if (n == 0 || *before < entry.messages.front().id || message_limit_ < n + page.size()) return;
  for (const auto& message : page) entry.insert_sorted(message);
  if (page.size() < limit) entry.complete = true;
}

bool Store::cache_message(model::Message message) {
  // Messages only enter channels that already have a cache. Live messages never open a new one.
  if (message_caches_.empty()) return false;
  auto it = message_caches_.find(message.channel_id);
  if (it == message_caches_.end()) return false;
  // The result is true only for an id that was not cached before.
  const bool added = it->second.insert_sorted(std::move(message));
  trim(it->second);
  return added;
}

void Store::drop_message_cache(model::Snowflake channel_id) { message_caches_.erase(channel_id); }

void Store::apply_message_update(const model::Message& message) {
  auto it = message_caches_.find(message.channel_id);
  if (it == message_caches_.end()) return;
  auto& messages = it->second.messages;
  auto found = lower_bound_id(messages, message.id);
  // An update for a message that is not cached is ignored; it does not insert one.
  if (found != messages.end() && found->id == message.id) *found = message;
}

void Store::apply_message_delete(const model::MessageDelete& deleted) {
  auto it = message_caches_.find(deleted.channel_id);
  if (it == message_caches_.end()) return;
  auto& messages = it->second.messages;
  auto found = lower_bound_id(messages, deleted.id);
  // Deleting does not change `complete`.
  if (found != messages.end() && found->id == deleted.id) messages.erase(found);
}

}  // namespace zun::client_core
