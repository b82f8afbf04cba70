/*
 * Maps command names to slots in a fixed table through a length-bucketed index, and routes calls
 * to their handlers. `invoke_handler` finds the handler, moves the call into a `CommandContext`
 * and spawns `run_handler` on the runtime. `run_handler` makes sure the call gets an answer even
 * when the handler throws or returns silently. `CommandReply` shares one-shot state among its
 * copies, so only the first answer reaches the sink. `RawBody` owns an upload's file descriptor
 * and reads it by offset. `CommandContext` parses JSON arguments lazily, on first use.
 */
#include "desktop/commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "base/async/runtime.h"
#include "base/utf8.h"

namespace zun::desktop {
namespace {

// Names outside these bounds are rejected by `find_command` without scanning any bucket.
constexpr std::size_t kMinName = 5, kMaxName = 23;

// Table indices grouped by name length: kByLength[kStart[n] .. kStart[n + 1]) have length n.
struct LengthIndex {
  // Holds table indices ordered by name length. The static_assert below also fails if the count no
  // longer fits the 8-bit start offsets.
  std::array<std::uint8_t, kCommandCount> by_length{};
  // Has kMaxName + 2 entries, so `start[n + 1]` is still valid for n = kMaxName.
  std::array<std::uint8_t, kMaxName + 2> start{};
};

// A counting sort done at compile time: for each length from 0 to 23 it appends the indices of
// names of that length. Longer names are never placed, which the first static_assert catches.
constexpr LengthIndex make_index() {
  LengthIndex index;
  std::size_t at = 0;
  for (std::size_t n = 0; n <= kMaxName; ++n) {
    index.start[n] = static_cast<std::uint8_t>(at);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
      if (kCommandNames[i].size() == n) index.by_length[at++] = static_cast<std::uint8_t>(i);
    }
  }
  index.start[kMaxName + 1] = static_cast<std::uint8_t>(at);
  return index;
}

constexpr LengthIndex kIndex = make_index();
static_assert(kIndex.start[kMaxName + 1] == kCommandCount, "every name is 5 to 23 bytes long");
static_assert(kIndex.start[22] == kIndex.start[20], "no name has 20 or 21 bytes");

}  // namespace

// Lengths 20 and 21 are rejected early because their buckets are empty. Inside a bucket every name
// has the same length as the input, so memcmp over n bytes is a full comparison. The result is the
// table index.
std::optional<std::size_t> find_command(std::string_view name) {
  const std::size_t n = name.size();
  if (n < kMinName || n > kMaxName || n == 20 || n == 21) return std::nullopt;
  for (std::size_t at = kIndex.start[n]; at < kIndex.start[n + 1]; ++at) {
    const std::size_t i = kIndex.by_length[at];
    if (std::memcmp(kCommandNames[i].data(), name.data(), n) == 0) return i;
  }
  return std::nullopt;
}

// --- RawBody ---

RawBody::RawBody(int fd, std::uint64_t size, std::vector<std::pair<std::string, std::string>> headers)
    : fd_(fd), size_(size), headers_(std::move(headers)) {}

// The moved-from object gets fd -1, so its destructor leaves the descriptor open for the new
// owner.
RawBody::RawBody(RawBody&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)), headers_(std::move(other.headers_)) {}

// The object closes its own descriptor before taking the other one. The self-move check keeps it
// from closing the descriptor it would then keep.
RawBody& RawBody::operator=(RawBody&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    headers_ = std::move(other.headers_);
  }
  return *this;
}

RawBody::~RawBody() {
  if (fd_ >= 0) ::close(fd_);
}

// Header names compare exactly, including case, and the first match wins.
std::optional<std::string_view> RawBody::header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

// Returns 0 when there is no descriptor, when the offset is at or past the size, or when the
// buffer is empty. pread leaves the file offset alone, so reads by offset can share the
// descriptor. It retries on EINTR, and a result may be shorter than requested.
Result<std::size_t, TextError> RawBody::read_at(std::uint64_t offset, std::span<char> out) const {
  if (fd_ < 0 || offset >= size_ || out.empty()) return std::size_t{0};
  for (;;) {
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(fmt::format("reading the upload failed: {}", std::strerror(errno)));
  }
}

// Loops because reads may be short. A zero-byte read before `size_` is reached means the file is
// shorter than declared: with size 10, reads of 6 and then 0 give "ended early".
Result<std::string, TextError> RawBody::read_all() const {
  std::string out(size_, '\0');
  std::uint64_t at = 0;
  while (at < size_) {
    auto n = read_at(at, std::span<char>(out.data() + at, out.size() - at));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return fail("the upload ended early");
    at += *n;
  }
  return out;
}

// Cuts the text at the first byte that is not valid UTF-8 before encoding it. If encoding still
// fails, the result is the empty JSON string "".
std::string json_text(std::string_view text) {
  auto written = json::to_string(std::string(text.substr(0, utf8::valid_prefix(text))));
  return written ? std::move(*written) : std::string("\"\"");
}

// --- CommandReply ---

struct CommandReply::State {
  Sink sink;
  std::atomic<bool> answered{false};
  // When the last copy of a reply goes away unanswered, the sink still gets exactly one failure.
  ~State() {
    if (!answered.exchange(true) && sink) sink(false, json_text("the command ended without an answer"));
  }
};

CommandReply::CommandReply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

// The exchange lets only the first answer through; later answers, and replies without state, are
// dropped.
void CommandReply::answer(bool ok, std::string json) const {
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(ok, std::move(json));
}

bool CommandReply::answered() const { return state_ && state_->answered.load(); }

void CommandReply::fail_text(std::string_view text) const { fail_json(json_text(text)); }

void CommandReply::fail(const model::CommandError& error) const { fail_json(model::command_error_json(error)); }

// --- CommandContext ---

std::string CommandContext::state_missing(std::string_view parameter) const {
  return fmt::format("state not managed for field `{}` on command `{}`", parameter, call_.name);
}

model::ArgumentError bytes_payload_error(std::string_view command, std::string_view key) {
  return model::ArgumentError{
      std::string(key), std::string(command),
      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)};
}

// A raw-body call carries no keyed arguments, so any lookup reports an error against `first_key`.
// Text is parsed once and cached in `parsed_`. Empty text counts as "{}", and a non-object value
// is replaced by an empty object, so its keys simply read as missing.
Result<model::CommandArguments, model::ArgumentError> CommandContext::arguments(std::string_view first_key) {
  if (std::holds_alternative<RawBody>(call_.args)) return std::unexpected(bytes_payload_error(call_.name, first_key));
  if (!parsed_) {
    const std::string& text = std::get<std::string>(call_.args);
    auto value = json::parse(text.empty() ? std::string_view("{}") : std::string_view(text));
    if (!value) {
      return std::unexpected(
          model::ArgumentError{std::string(first_key), call_.name, std::move(value.error().message)});
    }
    parsed_ = value->as_object() != nullptr ? std::move(*value) : json::Value(json::Object{});
  }
  return model::CommandArguments(call_.name, *parsed_);
}

// --- handlers and dispatch ---

bool CommandHandlers::add(std::string_view name, CommandHandler handler) {
  // Only names from the fixed table are accepted; adding one again replaces its handler.
  const auto index = find_command(name);
  if (!index) return false;
  table_[*index] = handler;
  return true;
}

// Test handlers use names outside the table and are searched in insertion order, so the first
// duplicate wins.
void CommandHandlers::add_test(std::string_view name, CommandHandler handler) {
  test_.emplace_back(std::string(name), handler);
}

// The table is searched first, so a test handler registered under a table name is never returned.
CommandHandler CommandHandlers::find(std::string_view name) const {
  if (const auto index = find_command(name)) return table_[*index];
  for (const auto& [test_name, handler] : test_) {
    if (test_name == name) return handler;
  }
  return nullptr;
}

std::vector<std::string_view> CommandHandlers::registered() const {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    if (table_[i] != nullptr) out.push_back(kCommandNames[i]);
  }
  return out;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

namespace {

// The task edge: one answer whatever the handler does.
boost::asio::awaitable<void> run_handler(CommandHandler handler, std::unique_ptr<CommandContext> context) {
  // The reply copy shares state with the context's reply, so it can still answer after the handler
  // is done. When the handler has already answered, the fallback answers below are dropped.
  const CommandReply reply = context->reply();
  try {
    co_await handler(*context);
  } catch (const std::exception& error) {
    reply.fail_text(fmt::format("the command failed: {}", error.what()));
  } catch (...) {
    reply.fail_text("the command failed");
  }
  if (!reply.answered()) reply.fail_text("the command ended without an answer");
}

}  // namespace

// Returns false and leaves `call` untouched when no handler exists. Otherwise `call` is moved
// from, and true means the handler was spawned, not that it has finished.
bool invoke_handler(const CommandHandlers& handlers, Registry& registry, async::Runtime& runtime, CommandCall& call) {
  const CommandHandler handler = handlers.find(call.name);
  if (handler == nullptr) return false;
  auto context = std::make_unique<CommandContext>(std::move(call), registry);
  runtime.spawn(run_handler(handler, std::move(context)));
  return true;
}

}  // namespace zun::desktop
