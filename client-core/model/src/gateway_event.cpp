/*
 * Converts between a raw gateway event (type name t, parsed data d) and the typed Event variant.
 * event_from_raw looks up the kind, and with_event_alternative turns the runtime index into a
 * compile-time one so each payload's own codec is chosen statically. Type names that are not
 * recognised become UnknownEvent and keep the name instead of failing. The codecs read through
 * RawEvent, write {"t":name,"d":payload}, refuse to write UnknownEvent, and print a readable debug
 * form.
 */
#include "model/gateway_event.h"

#include <utility>

namespace zun::model {
namespace {

// The fold over || stops at the first index equal to the runtime one and calls fn once; an index
// past the variant's size matches nothing and returns false.
template <class Fn>
bool with_event_alternative(std::size_t index, Fn&& fn) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I && (ok = fn(std::integral_constant<std::size_t, I>{}), true)) || ...);
    return ok;
  }
  (std::make_index_sequence<std::variant_size_v<Event>>{});
}

}  // namespace

json::Result<Event> event_from_raw(RawEvent raw) {
  const auto kind = find_event_kind(raw.t);
  if (!kind) return Event(UnknownEvent{std::move(raw.t)});
  // A placeholder that stays only when the kind maps to the UnknownEvent alternative, which then
  // carries an empty event_type.
  json::Result<Event> result = Event(UnknownEvent{});
  with_event_alternative(static_cast<std::size_t>(*kind), [&](auto i) {
    using Alt = std::variant_alternative_t<decltype(i)::value, Event>;
    if constexpr (!std::is_same_v<Alt, UnknownEvent>) {
      auto payload = json::from_parsed<typename Alt::Payload>(raw.d);
      if (payload) {
        result = Event(std::in_place_index<decltype(i)::value>, Alt{std::move(*payload)});
      } else {
        // A payload that does not fit its kind makes the whole event fail, unlike an unknown type
        // name.
        result = std::unexpected(std::move(payload.error()));
      }
    }
    return true;
  });
  return result;
}

}  // namespace zun::model

namespace zun::json {

using model::Event;

bool Codec<Event>::read(TextReader& r, Event& out) {
  model::RawEvent raw;
  if (!Codec<model::RawEvent>::read(r, raw)) return false;
  auto event = model::event_from_raw(std::move(raw));
  // The text reader takes the whole value error; the value reader below takes only its message.
  if (!event) return r.fail_with_value_error(event.error());
  out = std::move(*event);
  return true;
}

bool Codec<Event>::read(ValueReader& r, const Value& v, Event& out) {
  model::RawEvent raw;
  if (!Codec<model::RawEvent>::read(r, v, raw)) return false;
  auto event = model::event_from_raw(std::move(raw));
  if (!event) return r.fail(std::move(event.error().message));
  out = std::move(*event);
  return true;
}

void Codec<Event>::write(Writer& w, const Event& v) {
  model::with_event_alternative(v.index(), [&](auto i) {
    using Alt = std::variant_alternative_t<decltype(i)::value, Event>;
    if constexpr (std::is_same_v<Alt, model::UnknownEvent>) {
      // UnknownEvent has no payload codec, so writing one marks the writer failed with a fixed
      // message.
      w.fail(std::string(model::kUnknownEventWriteError));
    } else {
      auto scope = w.begin_object();
      w.key(scope, "t");
      w.string(Alt::name());
      w.key(scope, "d");
      Codec<typename Alt::Payload>::write(w, std::get<decltype(i)::value>(v).payload);
      w.end_object(scope);
    }
    return true;
  });
}

void Codec<Event>::debug(std::string& out, const Event& v) {
  model::with_event_alternative(v.index(), [&](auto i) {
    using Alt = std::variant_alternative_t<decltype(i)::value, Event>;
    // The output looks like Name(payload), or Name { event_type: "x" } for an unknown event.
    out += model::kEventKindNames[decltype(i)::value];
    if constexpr (std::is_same_v<Alt, model::UnknownEvent>) {
      out += " { event_type: ";
      append_quoted_text(out, std::get<decltype(i)::value>(v).event_type);
      out += " }";
    } else {
      out += "(";
      Codec<typename Alt::Payload>::debug(out, std::get<decltype(i)::value>(v).payload);
      out += ")";
    }
    return true;
  });
}

}  // namespace zun::json
