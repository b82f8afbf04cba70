/*
 * Names wire types, formats decode errors, and finds enumeration names and field slots by number.
 * Both lookups work the same way: a number inside the dense range indexes an array directly, and
 * any other number is found by binary search over an array sorted by number. EnumDesc holds only
 * one of the two forms, chosen by its dense flag. MessageDesc tries its dense table first and
 * falls back to its sorted table.
 */
#include <algorithm>

#include "duzerev_protocol/message.h"

namespace zun::duzerev::proto {

std::string_view wire_type_name(WireType t) {
  switch (t) {
    case WireType::Varint:
      return "Varint";
    case WireType::SixtyFourBit:
      return "SixtyFourBit";
    case WireType::LengthDelimited:
      return "LengthDelimited";
    case WireType::StartGroup:
      return "StartGroup";
    case WireType::EndGroup:
      return "EndGroup";
    case WireType::ThirtyTwoBit:
      return "ThirtyTwoBit";
  }
  // Reached only for a value outside the listed enumerators, which is then named as Varint.
  return "Varint";
}

std::string DecodeError::to_string() const {
  std::string out = "failed to decode Protobuf message: ";
  // Pairs print in stack order, so the stack {Leaf,name},{Choice,value} gives "Leaf.name:
  // Choice.value: " ahead of the description.
  for (const auto& [message, field] : stack) {
    out += message;
    out += '.';
    out += field;
    out += ": ";
  }
  out += description;
  return out;
}

const std::string_view* EnumDesc::find(std::int32_t number) const {
  if (dense) {
    // In the dense form, entry i has number i, so a negative number or one at or past count has no
    // name.
    if (number < 0 || static_cast<std::uint32_t>(number) >= count) return nullptr;
    return &values[number].name;
  }
  const EnumValueDesc* end = values + count;
  // The sparse form requires values to be sorted ascending by number; lower_bound returns the
  // first entry not below the number, which must then match exactly.
  const EnumValueDesc* it =
      std::lower_bound(values, end, number, [](const EnumValueDesc& v, std::int32_t n) { return v.number < n; });
  return it != end && it->number == number ? &it->name : nullptr;
}

Slot MessageDesc::lookup(std::uint32_t number) const {
  // A number below dense_size indexes dense with no search. Any other number is searched in
  // sorted, and a miss returns the empty Slot{0,0}.
  if (number < dense_size) return dense[number];
  const NumberSlot* end = sorted + sorted_size;
  const NumberSlot* it =
      std::lower_bound(sorted, end, number, [](const NumberSlot& s, std::uint32_t n) { return s.number < n; });
  return it != end && it->number == number ? it->slot : Slot{0, 0};
}

}  // namespace zun::duzerev::proto
