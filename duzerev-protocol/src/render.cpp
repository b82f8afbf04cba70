// The diagnostic form used in log lines: `Name { field: value, .. }` in declared order;
// absent messages and optional scalars as None / Some(..), oneofs as
// Some(Variant(payload)), enumeration numbers by name when they name a value. Fields
// marked secret show only "<redacted>".

#include <optional>

#include "base/json/codec.h"
#include "base/json/error.h"
#include "scalar.h"

namespace zun::duzerev::proto {

using detail::box_at;
using detail::TypeTag;
using detail::with_scalar;

namespace {

// Shown in place of a whole field, or of a oneof payload, whose descriptor is marked secret.
constexpr std::string_view kRedacted = "<redacted>";

template <class T>
void render_value(std::string& out, const T& v, const EnumDesc* e) {
  // Strings are quoted using the JSON text rules, and bytes print as a decimal list, so {1, 255}
  // renders as [1, 255].
  if constexpr (std::is_same_v<T, std::string>) {
    json::append_quoted_text(out, v);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out += ", ";
      out += std::to_string(v[i]);
    }
    out += ']';
  } else if constexpr (std::is_same_v<T, float>) {
    json::detail::append_found_float(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    // An int32 with an enumeration prints its name when one exists, and otherwise the bare number.
    if (e) {
      render_enum_to(out, *e, v);
    } else {
      out += std::to_string(v);
    }
  } else {
    out += std::to_string(v);
  }
}

// One value of any kind; messages are given by pointer to the struct itself.
void render_any(std::string& out, Kind k, const MessageDesc* md, const EnumDesc* e, const void* v) {
  // Message kinds need md to be set; every other kind dispatches on its member type.
  if (k == Kind::Message) {
    render_to(out, *md, v);
    return;
  }
  with_scalar(k, [&]<class T>(TypeTag<T>) { render_value(out, *static_cast<const T*>(v), e); });
}

void render_field(std::string& out, const FieldDesc& f, const void* m) {
  // Redaction applies before the label is looked at, so even the None or Some form is hidden.
  if (f.secret) {
    out += kRedacted;
    return;
  }
  switch (f.label) {
    case Label::Singular:
      // Singular fields are scalar only, since message fields use Label::Message, so no message
      // descriptor is passed.
      render_any(out, f.kind, nullptr, f.enumeration, m);
      return;
    case Label::Optional:
      with_scalar(f.kind, [&]<class T>(TypeTag<T>) {
        const auto& v = *static_cast<const std::optional<T>*>(m);
        if (!v) {
          out += "None";
          return;
        }
        out += "Some(";
        render_value(out, *v, f.enumeration);
        out += ')';
      });
      return;
    case Label::Message: {
      const void* held = box_at(m)->raw;
      if (!held) {
        out += "None";
        return;
      }
      out += "Some(";
      render_to(out, *f.message, held);
      out += ')';
      return;
    }
    case Label::Repeated:
      out += '[';
      if (f.kind == Kind::Message) {
        const std::size_t n = f.message->list_size(m);
        for (std::size_t i = 0; i < n; ++i) {
          if (i != 0) out += ", ";
          render_to(out, *f.message, f.message->list_at(m, i));
        }
      } else {
        with_scalar(f.kind, [&]<class T>(TypeTag<T>) {
          const auto& list = *static_cast<const std::vector<T>*>(m);
          for (std::size_t i = 0; i < list.size(); ++i) {
            if (i != 0) out += ", ";
            // The cast gives a plain value; for std::vector<bool> an element is a proxy rather
            // than a bool.
            render_value(out, static_cast<T>(list[i]), f.enumeration);
          }
        });
      }
      out += ']';
      return;
    case Label::Map: {
      // The callback is a plain function, so its state travels through ctx; first prevents a comma
      // before the first entry.
      struct Ctx {
        std::string& out;
        const FieldDesc& f;
        bool first;
      } ctx{out, f, true};
      out += '{';
      f.map->for_each(m, &ctx, [](void* c, const void* k, const void* v) {
        auto& x = *static_cast<Ctx*>(c);
        if (!x.first) x.out += ", ";
        x.first = false;
        // Keys are never rendered as enumeration names.
        render_any(x.out, x.f.key_kind, nullptr, nullptr, k);
        x.out += ": ";
        render_any(x.out, x.f.kind, x.f.message, x.f.enumeration, v);
      });
      out += '}';
      return;
    }
    case Label::Oneof: {
      const std::size_t index = f.oneof->index(m);
      if (index == 0) {
        out += "None";
        return;
      }
      const VariantDesc& var = f.variants[index - 1];
      out += "Some(";
      out += var.name;
      out += '(';
      // For a secret variant the variant's name is still shown; only its payload is hidden.
      if (var.secret) {
        out += kRedacted;
      } else {
        render_any(out, var.kind, var.message, var.enumeration, f.oneof->get(const_cast<void*>(m)));
      }
      out += "))";
      return;
    }
  }
}

}  // namespace

// A number with no name prints as decimal, so an unknown 17 renders as "17".
void render_enum_to(std::string& out, const EnumDesc& e, std::int32_t number) {
  if (const std::string_view* name = e.find(number)) {
    out += *name;
  } else {
    out += std::to_string(number);
  }
}

// A message with no fields renders as its bare name. Fields render in declaration order, not in
// encode_order.
void render_to(std::string& out, const MessageDesc& d, const void* msg) {
  out += d.name;
  if (d.field_count == 0) return;
  out += " { ";
  const char* base = static_cast<const char*>(msg);
  for (std::uint32_t i = 0; i < d.field_count; ++i) {
    const FieldDesc& f = d.fields[i];
    if (i != 0) out += ", ";
    out += f.name;
    out += ": ";
    render_field(out, f, base + f.offset);
  }
  out += " }";
}

}  // namespace zun::duzerev::proto
