/*
 * Reads and writes gateway frames, which pair an operation "op" with its payload "d". Reading
 * accepts an object with its keys in any order, or a two-element array [op, payload]. When "d"
 * comes before "op", its raw text is held back and parsed once the operation is known. Operations
 * without a payload take null or an omitted "d". with_op maps the runtime operation to a
 * compile-time variant index so each payload codec is picked statically. Writing always emits the
 * compact object form, with "op" first and "d" only for operations with a payload.
 */
#include "model/gateway_frame.h"

#include <utility>

#include <fmt/format.h>

namespace zun::model {
namespace {

constexpr std::string_view kFrameExpecting = "adjacently tagged enum GatewayMessage";

template <class Fn>
bool with_op(GatewayOp op, Fn&& fn) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    (void)((static_cast<std::size_t>(op) == I && (ok = fn(std::integral_constant<std::size_t, I>{}), true)) || ...);
    return ok;
  }
  (std::make_index_sequence<std::variant_size_v<GatewayMessage>>{});
}

// True for operations whose variant alternative carries no payload.
template <std::size_t I>
constexpr bool kIsUnit = !has_payload(static_cast<GatewayOp>(I));

// A payload is an object (no array form), or null for the operations without one.
bool read_payload(json::TextReader& r, GatewayOp op, GatewayMessage& out) {
  return with_op(op, [&](auto i) {
    constexpr std::size_t I = decltype(i)::value;
    using Payload = std::variant_alternative_t<I, GatewayMessage>;
    const std::string_view name = kGatewayOpDiagnosticNames[I];
    if constexpr (kIsUnit<I>) {
      // Only the literal null is accepted: the 'n' is consumed and the rest must spell "ull".
      if (r.peek() == 'n') {
        r.bump();
        if (!r.parse_ident("ull")) return false;
        out.emplace<I>();
        return true;
      }
      return r.peek_invalid_type(fmt::format("unit variant GatewayMessage::{}", name));
    } else {
      if (r.peek() != '{') return r.peek_invalid_type(fmt::format("struct variant GatewayMessage::{}", name));
      return json::Codec<Payload>::read(r, out.emplace<I>());
    }
  });
}

// A payload met before its operation, kept as its text: read it by the same reader with one
// level of nesting already spent, and report its failure where the frame reading stands.
bool read_kept_payload(json::TextReader& r, std::string_view kept, GatewayOp op, GatewayMessage& out) {
  // Positions and offsets in the inner reader are relative to the kept text, not the frame.
  json::TextReader inner(kept);
  if (!inner.enter() || !read_payload(inner, op, out)) return r.fail_with_value_error(inner.take_error());
  return true;
}

bool read_object_form(json::TextReader& r, std::string_view text, GatewayMessage& out) {
  std::optional<GatewayOp> op;
  bool have_payload = false;
  // The payload's text while its operation is still to come; a value's text is never
  // empty, so empty means none is waiting.
  std::string_view kept;
  bool first = true;
  for (;;) {
    bool has = false;
    std::string_view key;
    // has turns false when the closing '}' is reached, which is then left for the bump below.
    if (!r.map_next_key(first, has, key)) return false;
    if (!has) break;
    if (key == "op") {
      // A second "op" is rejected even when it names the same operation.
      if (op) return r.fail_here(json::message::duplicate_field("op"));
      if (!r.map_colon()) return false;
      GatewayOp read_op{};
      if (!json::Codec<GatewayOp>::read(r, read_op)) return false;
      op = read_op;
      // The operation has just arrived and a payload is waiting, so it is parsed now with that
      // operation's codec.
      if (!kept.empty()) {
        if (!read_kept_payload(r, kept, *op, out)) return false;
        kept = {};
      }
    } else if (key == "d") {
      if (have_payload) return r.fail_here(json::message::duplicate_field("d"));
      have_payload = true;
      if (!r.map_colon()) return false;
      if (op) {
        if (!read_payload(r, *op, out)) return false;
      } else {
        // peek skips leading white space, so start lands on the value's first byte and kept covers
        // exactly the value.
        r.peek();
        const std::size_t start = r.offset();
        if (!r.skip_value()) return false;
        // Offsets are into the whole frame text, which read_gateway_message passes in alongside
        // the reader.
        kept = text.substr(start, r.offset() - start);
      }
    } else {
      // Unknown keys are skipped, value and all.
      if (!r.map_colon() || !r.skip_value()) return false;
    }
  }
  r.bump();  // '}'
  if (!op) return r.fail_here(json::message::missing_field("op"));
  if (!have_payload) {
    // A missing "d" is an error only for operations with a payload; unit operations get their
    // alternative emplaced here.
    if (has_payload(*op)) return r.fail_here(json::message::missing_field("d"));
    with_op(*op, [&](auto i) {
      constexpr std::size_t I = decltype(i)::value;
      if constexpr (kIsUnit<I>) out.emplace<I>();
      return true;
    });
  }
  return true;
}

bool read_array_form(json::TextReader& r, GatewayMessage& out) {
  bool first = true;
  bool has = false;
  if (!r.seq_next(first, has)) return false;
  // An empty array reports a length of 0 with the expected shape.
  if (!has) {
    r.bump();
    return r.fail_here(json::message::invalid_length(0, kFrameExpecting));
  }
  int index = -1;
  std::string unknown;
  if (!json::detail::read_tag_text(r, kGatewayOpNames, -1, index, unknown)) return false;
  if (!r.seq_next(first, has)) return false;
  // [op] alone reports a length of 1.
  if (!has) {
    r.bump();
    return r.fail_here(json::message::invalid_length(1, kFrameExpecting));
  }
  if (!read_payload(r, static_cast<GatewayOp>(index), out)) return false;
  return r.end_seq();
}

}  // namespace

json::Result<GatewayMessage> read_gateway_message(std::string_view text) {
  json::TextReader r(text);
  GatewayMessage out;
  bool ok = false;
  // Only an object or an array starts a frame; anything else is an invalid-type error at the first
  // character.
  const int c = r.peek();
  if (c == '{' || c == '[') {
    // enter counts one nesting level for the frame and leave gives it back, so payload depth is
    // measured from inside the frame.
    if (r.enter()) {
      r.bump();
      ok = c == '{' ? read_object_form(r, text, out) : read_array_form(r, out);
      r.leave();
    }
  } else {
    ok = r.peek_invalid_type(kFrameExpecting);
  }
  // Both a reading failure and a failing finish return the reader's recorded error.
  if (!ok || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

json::Result<std::string> write_gateway_message(const GatewayMessage& message) {
  std::string text;
  json::Writer w(text, json::Layout::Compact);
  auto scope = w.begin_object();
  w.key(scope, "op");
  // The variant index doubles as the operation index into kGatewayOpNames.
  w.string(kGatewayOpNames[message.index()]);
  with_op(gateway_op(message), [&](auto i) {
    constexpr std::size_t I = decltype(i)::value;
    if constexpr (!kIsUnit<I>) {
      w.key(scope, "d");
      json::Codec<std::variant_alternative_t<I, GatewayMessage>>::write(w, std::get<I>(message));
    }
    return true;
  });
  w.end_object(scope);
  // A failure inside a payload codec shows up only here, after the object is closed.
  if (w.failed()) return std::unexpected(w.take_error());
  return text;
}

std::string gateway_message_diagnostic(const GatewayMessage& message) {
  std::string out;
  with_op(gateway_op(message), [&](auto i) {
    constexpr std::size_t I = decltype(i)::value;
    const std::string_view name = kGatewayOpDiagnosticNames[I];
    if constexpr (kIsUnit<I>) {
      out += name;
    } else {
      json::RecordCodec<std::variant_alternative_t<I, GatewayMessage>>::debug_named(out, std::get<I>(message), name);
    }
    return true;
  });
  return out;
}

}  // namespace zun::model
