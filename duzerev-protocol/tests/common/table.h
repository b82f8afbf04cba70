#pragma once
// Byte-exact tables over a variant of message types: each row's value (or expected
// value) names the type it checks.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "duzerev_protocol/codec.h"
#include "wire.h"

namespace zun::duzerev::proto::table {

using testing::Wire;

inline const std::string kPrefix = "failed to decode Protobuf message: ";

// encode -> bytes, decode -> equal value (or the same rendering and bytes for a NaN).
template <class Any>
struct EncodeRow {
  std::string name;
  Any value;
  Wire bytes;
  std::string rendering = {};  // checked when set
  // NaN never equals itself: compared through the rendering. -0.0 is not written and
  // comes back as 0.0: compared with ==, which holds, but renders differently.
  enum Float { Plain, Nan, MinusZero } special = Plain;
};

template <class Any>
void check(const EncodeRow<Any>& row) {
  SCOPED_TRACE(row.name);
  std::visit(
      [&]<class M>(const M& value) {
        const Bytes wire = encode_to_vec(value);
        EXPECT_EQ(wire, row.bytes);
        EXPECT_EQ(encoded_len(value), row.bytes.size());
        EXPECT_EQ(wire.capacity(), wire.size());
        auto back = decode<M>(row.bytes);
        ASSERT_TRUE(back.has_value()) << back.error().to_string();
        if (row.special != EncodeRow<Any>::Nan) {
          EXPECT_EQ(*back, value) << render(*back);
        }
        if (row.special != EncodeRow<Any>::MinusZero) {
          EXPECT_EQ(render(*back), render(value));
        }
        EXPECT_EQ(encode_to_vec(*back), row.bytes);
        if (!row.rendering.empty()) {
          EXPECT_EQ(render(value), row.rendering);
        }
      },
      row.value);
}

// input -> value (and the re-encoding when set), or input -> error text.
template <class Any>
struct DecodeRow {
  std::string name;
  Any expected;  // its type is the type decoded
  Wire input;
  Wire reencoded = {};
  std::string error = {};  // a failing row
};

template <class Any>
void check(const DecodeRow<Any>& row) {
  SCOPED_TRACE(row.name);
  std::visit(
      [&]<class M>(const M& expected) {
        auto got = decode<M>(row.input);
        if (!row.error.empty()) {
          ASSERT_FALSE(got.has_value()) << render(*got);
          EXPECT_EQ(got.error().to_string(), kPrefix + row.error);
          return;
        }
        ASSERT_TRUE(got.has_value()) << got.error().to_string();
        EXPECT_EQ(*got, expected) << render(*got);
        if (!row.reencoded.empty()) {
          EXPECT_EQ(encode_to_vec(*got), row.reencoded);
        }
      },
      row.expected);
}

}  // namespace zun::duzerev::proto::table
