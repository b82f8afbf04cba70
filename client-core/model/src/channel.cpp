/*
 * Reads an OverwriteTarget from JSON text or from a parsed value tree. Anything but an object goes
 * to the generic tagged codec. An object is read by hand so that "type" and "id" may come in
 * either order: an id met first is held and decoded once the tag is known. A repeated type or id
 * fails at once, and a missing one fails after the whole object is read.
 */
#include "model/channel.h"

#include <string>

namespace zun::json {

namespace {

using model::OverwriteTarget;
using model::OverwriteTargetKind;
using model::Snowflake;
using Generic = TaggedCodec<OverwriteTarget>;

OverwriteTarget make_target(int tag, Snowflake id) {
  // Tag 0 gives a role target; any other tag gives a member.
  return tag == 0 ? OverwriteTarget::role(id) : OverwriteTarget::member(id);
}

// The tag's value: a string, or the single-key object form of the enumeration.
bool read_tag(TextReader& r, int& tag) {
  // The object form is decoded by the enumeration's own codec, and its value is taken as the tag.
  if (r.peek() == '{') {
    OverwriteTargetKind kind{};
    if (!Codec<OverwriteTargetKind>::read(r, kind)) return false;
    tag = static_cast<int>(kind);
    return true;
  }
  std::string unknown;
  return detail::read_tag_text(r, Generic::names, -1, tag, unknown);
}

bool read_tag(ValueReader& r, const Value& v, int& tag) {
  if (v.as_object() != nullptr) {
    OverwriteTargetKind kind{};
    if (!Codec<OverwriteTargetKind>::read(r, v, kind)) return false;
    tag = static_cast<int>(kind);
    return true;
  }
  std::string unknown;
  return detail::read_tag_value(r, v, Generic::names, -1, tag, unknown);
}

// An "id" met before "type" is held and read by the buffered rules once the tag is known.
bool read_held_id(ValueReader& r, const Value& held, Snowflake& id) {
  // The caller's mode is saved and put back, so only this one decode runs under the buffered
  // rules.
  const ValueMode mode = r.mode();
  r.set_mode(ValueMode::Buffered);
  const bool ok = Codec<Snowflake>::read(r, held, id);
  r.set_mode(mode);
  return ok;
}

}  // namespace

bool Codec<OverwriteTarget>::read(TextReader& r, OverwriteTarget& out) {
  if (r.peek() != '{') return Generic::read(r, out);
  if (!r.enter()) return false;
  r.bump();
  // -1 means the type has not been read yet; any tag of 0 or more means it has.
  int tag = -1;
  bool have_id = false;
  bool pending = false;
  Value held;
  Snowflake id{};
  bool first = true;
  for (;;) {
    bool has = false;
    std::string_view key;
    if (!r.map_next_key(first, has, key)) return false;
    if (!has) break;
    if (key == "type") {
      if (tag >= 0) return r.fail_here(message::duplicate_field("type"));
      if (!r.map_colon() || !read_tag(r, tag)) return false;
      // For {"id":"7","type":…} the id is first stored in held; at this point the tag is known, so
      // held is decoded to 7.
      if (pending) {
        pending = false;
        // A buffered ValueReader decodes the held tree, and its error is moved into r so the
        // failure reports through the text reader.
        ValueReader vr(ValueMode::Buffered);
        if (!read_held_id(vr, held, id)) return r.fail_with_value_error(vr.take_error());
      }
    } else if (key == "id") {
      if (have_id) return r.fail_here(message::duplicate_field("id"));
      have_id = true;
      if (!r.map_colon()) return false;
      if (tag >= 0) {
        if (!Codec<Snowflake>::read(r, id)) return false;
      } else {
        if (!read_value_tree(r, held, /*sorted=*/false)) return false;
        pending = true;
      }
    } else {
      // Keys other than type and id are skipped whole.
      if (!r.map_colon() || !r.skip_value()) return false;
    }
  }
  // The missing-key checks run after the closing brace is consumed, so the whole object has been
  // read first.
  r.bump();  // '}'
  if (tag < 0) return r.fail_here(message::missing_field("type"));
  if (!have_id) return r.fail_here(message::missing_field("id"));
  r.leave();
  out = make_target(tag, id);
  return true;
}

bool Codec<OverwriteTarget>::read(ValueReader& r, const Value& v, OverwriteTarget& out) {
  const auto* members = v.as_object();
  if (members == nullptr) return Generic::read(r, v, out);
  int tag = -1;
  bool have_id = false;
  const Value* held = nullptr;
  Snowflake id{};
  // Here keys other than type and id are ignored without any check.
  for (const auto& [key, item] : *members) {
    if (key == "type") {
      if (tag >= 0) return r.fail(message::duplicate_field("type"));
      if (!read_tag(r, item, tag)) return false;
      if (held != nullptr) {
        if (!read_held_id(r, *held, id)) return false;
        held = nullptr;
      }
    } else if (key == "id") {
      if (have_id) return r.fail(message::duplicate_field("id"));
      have_id = true;
      if (tag >= 0) {
        if (!Codec<Snowflake>::read(r, item, id)) return false;
      } else {
        // held points into v's members, so it stays valid only while v does.
        held = &item;
      }
    }
  }
  if (tag < 0) return r.fail(message::missing_field("type"));
  if (!have_id) return r.fail(message::missing_field("id"));
  out = make_target(tag, id);
  return true;
}

}  // namespace zun::json
