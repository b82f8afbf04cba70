#pragma once
// Messages on their way to the server. Each entry waits in the queue under its nonce until
// the server or the gateway's echo confirms it; failures the server may outgrow are retried
// with back-off, the others move to a bounded failed list the page can retry or discard.
//
// A plain value guarded by the client's outbox mutex: no I/O, no waiting, no events.
// At most one entry per channel is eligible at a time, so a channel's messages go out in
// queue order while other channels are not held back.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "model/client_error.h"
#include "model/snowflake.h"

namespace zun::client_core {

inline constexpr std::size_t kMaxAttachments = 10;
inline constexpr std::size_t kMaxFailed = 100;

struct OutboxEntry {
  using Clock = std::chrono::steady_clock;

  std::string nonce;
  std::string content;
  std::vector<std::uint64_t> attachment_ids;
  Clock::time_point next_attempt{};
  std::uint64_t channel_id = 0;
  std::uint32_t attempt = 0;
  bool in_flight = false;

  friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;
};

class Outbox {
 public:
  using Clock = OutboxEntry::Clock;
  using Duration = std::chrono::nanoseconds;

  Outbox(Duration retry_base, Duration retry_max) : retry_base_(retry_base), retry_max_(retry_max) {}

  // The session generation whose messages the outbox holds; 0 while signed out. An entry
  // is queued only for the generation the outbox serves, so a message accepted just as a
  // session ends can never be posted by the next session.
  std::uint64_t generation() const { return generation_; }
  void set_generation(std::uint64_t generation) { generation_ = generation; }

  // False (nothing queued) when `generation` is not the one the outbox serves.
  bool enqueue(OutboxEntry entry, std::uint64_t generation);
  std::vector<OutboxEntry> take_due(Clock::time_point now);
  std::optional<Clock::time_point> next_wake() const;
  void schedule_retry(const std::string& nonce, Clock::time_point now, std::optional<Duration> retry_after);
  std::optional<OutboxEntry> give_up(const std::string& nonce);
  std::optional<OutboxEntry> remove(const std::string& nonce);
  // Clears the in-flight mark of a copy whose outcome was dropped; the entry waits again.
  void release(const std::string& nonce);
  bool retry_failed(const std::string& nonce, Clock::time_point now);
  bool discard_failed(const std::string& nonce);
  void make_all_due(Clock::time_point now);
  // Empties the failed list without a word, then hands out every queue entry in order.
  std::vector<OutboxEntry> drain();

  const std::deque<OutboxEntry>& queue() const { return queue_; }
  const std::deque<OutboxEntry>& failed() const { return failed_; }

 private:
  std::deque<OutboxEntry>::iterator find_queued(const std::string& nonce);
  // Indices of eligible entries: the first queue entry of each channel.
  std::vector<std::size_t> eligible() const;

  std::deque<OutboxEntry> queue_;
  std::deque<OutboxEntry> failed_;
  Duration retry_base_;
  Duration retry_max_;
  std::uint64_t generation_ = 0;
};

// Whether the sender tries a failed post again: transport failures, time-outs, rate limits,
// server errors and request time-outs (statuses 408 and 5xx without an error body).
bool is_retryable(const model::ClientError& error);

// The body of POST "/v1/channels/{}/messages".
struct SendMessageBody {
  std::string content;
  std::optional<std::string> nonce;
  std::vector<model::Snowflake> attachment_ids;

  friend bool operator==(const SendMessageBody&, const SendMessageBody&) = default;

  static constexpr auto json_record() {
    using namespace zun::json;
    return record("SendMessageBody", field<&SendMessageBody::content>("content"),
                  field<&SendMessageBody::nonce>("nonce"),
                  field<&SendMessageBody::attachment_ids>("attachmentIds").defaulted().omit_when_empty());
  }
};

}  // namespace zun::client_core
