// Our codec against libprotobuf's generated classes of the same schema: random messages
// cross over in both directions and come back equal, and our generated tables say what
// the .proto descriptors say.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "duzerev.pb.h"
#include "duzerev_protocol/codec.h"
#include "duzerev_protocol/test_schema.h"
#include "test_schema.pb.h"
#include "zun_options.pb.h"

namespace zun::duzerev::proto::test {
namespace {

namespace pb = google::protobuf;

// Fills a libprotobuf message with random values of every field, nesting up to depth.
class Filler {
 public:
  // big_bytes: bytes fields now and then carry up to that many bytes (data-stream chunks).
  // max_list: lists hold up to that many elements.
  explicit Filler(std::uint32_t seed, std::size_t big_bytes = 0, std::uint64_t max_list = 3)
      : rng_(seed), big_bytes_(big_bytes), max_list_(max_list) {}

  // Each field is skipped one time in three. A oneof that already holds a member keeps it half the
  // time, because setting another member through reflection replaces it. Message fields stop at
  // depth 0, but maps still get entries, and the message-typed values in those entries then stay
  // empty at depth -1.
  void fill(pb::Message& m, int depth) {
    const pb::Descriptor* d = m.GetDescriptor();
    const pb::Reflection* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const pb::FieldDescriptor* f = d->field(i);
      if (pick(3) == 0) continue;
      if (f->real_containing_oneof() && r->HasOneof(m, f->real_containing_oneof()) && pick(2) == 0) continue;
      if (f->type() == pb::FieldDescriptor::TYPE_MESSAGE && depth <= 0 && !f->is_map()) continue;
      if (f->is_repeated()) {
        // Between 0 and max_list_ elements, both ends included.
        const int n = static_cast<int>(pick(max_list_ + 1));
        for (int k = 0; k < n; ++k) add(m, r, f, depth);
      } else {
        set(m, r, f, depth);
      }
    }
  }

 private:
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  std::uint64_t bits() {
    // Four equally likely shapes: zero, a small number, the complement of a small number, and a
    // full 64-bit draw. The complement is negative once read as signed and stays negative after
    // the 32-bit casts in set and add.
    switch (pick(4)) {
      case 0:
        return 0;
      case 1:
        return pick(300);
      case 2:
        return ~pick(300);  // negative as signed
      default:
        return rng_();
    }
  }
  std::string text() {
    // A fixed pool: empty, multi-byte UTF-8, a newline and double quotes.
    static const std::vector<std::string> pool = {"", "a", "päivää", "\xF0\x9F\x8E\x89", "k", "line\nbreak", "\"q\""};
    return pool[pick(pool.size())];
  }
  std::string blob() {
    // Usually 0 to 4 bytes. When big_bytes_ is set, one draw in four picks a length up to
    // big_bytes_ inclusive. Every byte is random.
    std::string b(big_bytes_ > 0 && pick(4) == 0 ? pick(big_bytes_ + 1) : pick(5), '\0');
    for (auto& c : b) c = static_cast<char>(pick(256));
    return b;
  }
  float real() {
    // A fixed set with -0.0, a tiny value, a near-maximum value, and 0.1, which has no exact float
    // form. No NaN is among them.
    const float values[] = {0.0f, -0.0f, 1.5f, -2.25f, 1e-30f, 3.4e38f, 0.1f};
    return values[pick(7)];
  }
  int enum_number(const pb::FieldDescriptor* f) {
    // One time in four the number is any 32-bit value, usually one the enum does not declare;
    // otherwise it is a declared value's number.
    if (pick(4) == 0) return static_cast<int>(static_cast<std::int32_t>(bits()));  // unknown numbers too
    return f->enum_type()->value(static_cast<int>(pick(f->enum_type()->value_count())))->number();
  }

  void set(pb::Message& m, const pb::Reflection* r, const pb::FieldDescriptor* f, int depth) {
    switch (f->cpp_type()) {
      case pb::FieldDescriptor::CPPTYPE_INT32:
        return r->SetInt32(&m, f, static_cast<std::int32_t>(bits()));
      case pb::FieldDescriptor::CPPTYPE_UINT32:
        return r->SetUInt32(&m, f, static_cast<std::uint32_t>(bits()));
      case pb::FieldDescriptor::CPPTYPE_INT64:
        return r->SetInt64(&m, f, static_cast<std::int64_t>(bits()));
      case pb::FieldDescriptor::CPPTYPE_UINT64:
        return r->SetUInt64(&m, f, bits());
      case pb::FieldDescriptor::CPPTYPE_FLOAT: {
        // An implicit-presence -0.0 is not written by us (it equals the default);
        // libprotobuf keeps its sign. Elsewhere -0.0 travels both ways.
        const float v = real();
        // -0.0f == 0.0f holds, so both zeros become +0.0 here.
        return r->SetFloat(&m, f, !f->has_presence() && v == 0.0f ? 0.0f : v);
      }
      case pb::FieldDescriptor::CPPTYPE_BOOL:
        return r->SetBool(&m, f, pick(2) == 1);
      case pb::FieldDescriptor::CPPTYPE_ENUM:
        return r->SetEnumValue(&m, f, enum_number(f));
      case pb::FieldDescriptor::CPPTYPE_STRING:
        // CPPTYPE_STRING serves both string and bytes fields, and only TYPE_STRING draws from the
        // text pool.
        return r->SetString(&m, f, f->type() == pb::FieldDescriptor::TYPE_STRING ? text() : blob());
      case pb::FieldDescriptor::CPPTYPE_MESSAGE:
        // MutableMessage makes the field present even if fill then sets nothing, so present but
        // empty submessages are generated too.
        return fill(*r->MutableMessage(&m, f), depth - 1);
      // Any other C++ type, double among them, is left unset.
      default:
        return;
    }
  }
  // Same dispatch as set, for one new repeated element; floats go in as drawn, -0.0 included.
  void add(pb::Message& m, const pb::Reflection* r, const pb::FieldDescriptor* f, int depth) {
    switch (f->cpp_type()) {
      case pb::FieldDescriptor::CPPTYPE_INT32:
        return r->AddInt32(&m, f, static_cast<std::int32_t>(bits()));
      case pb::FieldDescriptor::CPPTYPE_UINT32:
        return r->AddUInt32(&m, f, static_cast<std::uint32_t>(bits()));
      case pb::FieldDescriptor::CPPTYPE_INT64:
        return r->AddInt64(&m, f, static_cast<std::int64_t>(bits()));
      case pb::FieldDescriptor::CPPTYPE_UINT64:
        return r->AddUInt64(&m, f, bits());
      case pb::FieldDescriptor::CPPTYPE_FLOAT:
        return r->AddFloat(&m, f, real());
      case pb::FieldDescriptor::CPPTYPE_BOOL:
        return r->AddBool(&m, f, pick(2) == 1);
      case pb::FieldDescriptor::CPPTYPE_ENUM:
        return r->AddEnumValue(&m, f, enum_number(f));
      case pb::FieldDescriptor::CPPTYPE_STRING:
        return r->AddString(&m, f, f->type() == pb::FieldDescriptor::TYPE_STRING ? text() : blob());
      case pb::FieldDescriptor::CPPTYPE_MESSAGE:
        // For a map field this adds one entry message, and fill draws its key and value like any
        // other fields, so keys may repeat.
        return fill(*r->AddMessage(&m, f), depth - 1);
      default:
        return;
    }
  }

  // Seeded per Filler, so a given seed rebuilds the same message for the same descriptor on a
  // given build.
  std::mt19937_64 rng_;
  // A value of 0 keeps every bytes field at 0 to 4 bytes.
  std::size_t big_bytes_;
  std::uint64_t max_list_;
};

// For each seed, libprotobuf serializes a random message and we decode it, re-encode it and check
// the measured length. libprotobuf then parses our bytes and must match its own reading, and its
// re-serialization must decode to a value equal to our first.
template <class Ours, class Theirs>
void cross_over(std::uint32_t seeds, int depth) {
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    Theirs original;
    Filler(seed).fill(original, depth);
    const std::string their_bytes = original.SerializeAsString();
    // Reflection may add map entries with equal keys; libprotobuf's own reading of its
    // bytes (the last entry wins) is the reference.
    Theirs reference;
    ASSERT_TRUE(reference.ParseFromString(their_bytes));

    auto ours = decode<Ours>(std::span(reinterpret_cast<const std::uint8_t*>(their_bytes.data()), their_bytes.size()));
    ASSERT_TRUE(ours.has_value()) << ours.error().to_string();
    const Bytes our_bytes = encode_to_vec(*ours);
    ASSERT_EQ(our_bytes.size(), encoded_len(*ours));

    Theirs reparsed;
    ASSERT_TRUE(reparsed.ParseFromArray(our_bytes.data(), static_cast<int>(our_bytes.size())));
    std::string diff;
    pb::util::MessageDifferencer differ;
    differ.ReportDifferencesToString(&diff);
    EXPECT_TRUE(differ.Compare(reference, reparsed)) << diff << "\n" << render(*ours);

    const std::string again = reparsed.SerializeAsString();
    auto ours_again = decode<Ours>(std::span(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()));
    ASSERT_TRUE(ours_again.has_value()) << ours_again.error().to_string();
    // Equality after a second crossing shows that neither side's encoding lost or altered
    // anything.
    EXPECT_EQ(*ours_again, *ours);
  }
}

TEST(DifferentialTest, RandomMessagesCrossOverBothWays) {
  // Node nests into itself through Inner, so it gets the deepest nesting.
  cross_over<Envelope, ::duzerev::test::Envelope>(400, 4);
  cross_over<Node, ::duzerev::test::Node>(200, 6);
  cross_over<Lists, ::duzerev::test::Lists>(200, 2);
  cross_over<Maps, ::duzerev::test::Maps>(200, 2);
}

// Every protocol message through the generic face of our codec: libprotobuf's bytes
// decode, re-encode to the measured length, parse back in libprotobuf to an equal
// message, and that one's bytes decode to the same rendering and bytes again.
void cross_over_generic(const MessageDesc& ours, const pb::Descriptor* theirs, std::uint32_t seeds, int depth,
                        std::size_t big_bytes, std::uint64_t max_list = 3) {
  SCOPED_TRACE(theirs->full_name());
  // The generated factory's prototype gives New() instances of the type the descriptor names.
  const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(theirs);
  ASSERT_NE(prototype, nullptr);
  // Owns one instance of our type-erased message, created by the descriptor on construction and
  // destroyed by it at scope end. Copies are deleted so that destroy runs once for each create.
  struct Held {
    const MessageDesc& d;
    void* p;
    explicit Held(const MessageDesc& desc) : d(desc), p(desc.create()) {}
    ~Held() { d.destroy(p); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
  };
  // A view over a string's bytes, so the string must outlive it. At the second merge the
  // serialized temporary lives until the end of that full expression, which keeps the view valid
  // through the call.
  auto span_of = [](const std::string& b) {
    return std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  };
  std::size_t largest = 0;
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    std::unique_ptr<pb::Message> original(prototype->New());
    Filler(seed, big_bytes, max_list).fill(*original, depth);
    const std::string their_bytes = original->SerializeAsString();
    // Tracks the biggest message generated, so the check after the loop can tell that large chunks
    // really occurred.
    largest = std::max(largest, their_bytes.size());
    std::unique_ptr<pb::Message> reference(prototype->New());
    ASSERT_TRUE(reference->ParseFromString(their_bytes));

    // A fresh instance for each seed, so merging acts as a plain decode.
    Held first(ours);
    DecodeError err;
    ASSERT_TRUE(merge_message(ours, first.p, span_of(their_bytes), err)) << err.to_string();
    Bytes our_bytes;
    // encode_fields appends to the empty buffer, giving the message's fields without an outer key
    // or length.
    encode_fields(ours, first.p, our_bytes);
    ASSERT_EQ(our_bytes.size(), encoded_len(ours, first.p));

    std::unique_ptr<pb::Message> reparsed(prototype->New());
    ASSERT_TRUE(reparsed->ParseFromArray(our_bytes.data(), static_cast<int>(our_bytes.size())));
    std::string diff;
    pb::util::MessageDifferencer differ;
    differ.ReportDifferencesToString(&diff);
    std::string shown;
    // Rendered before the comparison so that a failure can show our view of the message.
    render_to(shown, ours, first.p);
    ASSERT_TRUE(differ.Compare(*reference, *reparsed)) << diff << "\n" << shown;

    Held second(ours);
    // libprotobuf's own serialization of what it parsed from us must decode to the same rendering
    // and re-encode to the same bytes we wrote first.
    ASSERT_TRUE(merge_message(ours, second.p, span_of(reparsed->SerializeAsString()), err)) << err.to_string();
    std::string shown_again;
    render_to(shown_again, ours, second.p);
    EXPECT_EQ(shown_again, shown);
    Bytes again;
    encode_fields(ours, second.p, again);
    EXPECT_EQ(again, our_bytes);
  }
  if (big_bytes > 0) {
    // At least one seed must exceed half the limit: with 15000, that means a message over 7500
    // bytes.
    EXPECT_GT(largest, big_bytes / 2);
  }
}

TEST(DifferentialTest, EveryProtocolMessageCrossesOverBothWays) {
  // Our generated list for the file holding TrackType must match that file's messages one to one,
  // by index.
  const pb::FileDescriptor* file = ::duzerev::TrackType_descriptor()->file();
  const auto messages = proto::desc::file_duzerev_messages();
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(file->message_type_count()));
  for (int i = 0; i < file->message_type_count(); ++i) {
    // 60 seeds, depth 4, no large blobs, and up to 3 elements per list.
    cross_over_generic(*messages[i], file->message_type(i), 60, 4, 0);
  }
}

TEST(DifferentialTest, DataPacketsWithLargeChunksCrossOver) {
  // Bytes fields now and then reach 15000 bytes over 300 seeds.
  cross_over_generic(DataPacket::descriptor(), ::duzerev::DataPacket::descriptor(), 300, 4, 15000);
  cross_over_generic(EncryptedPacketPayload::descriptor(), ::duzerev::EncryptedPacketPayload::descriptor(), 300, 4,
                     15000);
}

TEST(DifferentialTest, ParticipantsWithManyTracksCrossOver) {
  // Longer lists of up to 12, 20 and 40 elements, at shallower depth for the larger types.
  cross_over_generic(ParticipantInfo::descriptor(), ::duzerev::ParticipantInfo::descriptor(), 40, 4, 0, 12);
  cross_over_generic(TrackInfo::descriptor(), ::duzerev::TrackInfo::descriptor(), 60, 3, 0, 20);
  cross_over_generic(Room::descriptor(), ::duzerev::Room::descriptor(), 60, 3, 0, 40);
}

// The signalling envelopes and their largest payloads, with more seeds and longer lists.
TEST(DifferentialTest, SignalMessagesCrossOver) {
  cross_over_generic(SignalRequest::descriptor(), ::duzerev::SignalRequest::descriptor(), 600, 5, 0);
  cross_over_generic(SignalResponse::descriptor(), ::duzerev::SignalResponse::descriptor(), 600, 5, 0);
  // The large responses get fewer seeds but lists of up to 10 and 6 elements.
  cross_over_generic(JoinResponse::descriptor(), ::duzerev::JoinResponse::descriptor(), 40, 4, 0, 10);
  cross_over_generic(SyncState::descriptor(), ::duzerev::SyncState::descriptor(), 100, 4, 0, 6);
  cross_over_generic(JoinRequest::descriptor(), ::duzerev::JoinRequest::descriptor(), 200, 5, 0);
}

// Without oneofs and maps both sides write the same fields in the same order, so the
// bytes themselves must agree.
template <class Ours, class Theirs>
void same_bytes(std::uint32_t seeds) {
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    Theirs theirs;
    // Depth 2, with the default list length and no large blobs.
    Filler(seed).fill(theirs, 2);
    const std::string their_bytes = theirs.SerializeAsString();
    auto ours = decode<Ours>(std::span(reinterpret_cast<const std::uint8_t*>(their_bytes.data()), their_bytes.size()));
    ASSERT_TRUE(ours.has_value()) << ours.error().to_string();
    const Bytes our_bytes = encode_to_vec(*ours);
    // Compared as strings, so a mismatch prints both byte runs.
    EXPECT_EQ(std::string(our_bytes.begin(), our_bytes.end()), their_bytes) << render(*ours);
  }
}

TEST(DifferentialTest, SameBytesAsLibprotobufWhereTheOrderIsTheSame) {
  same_bytes<Lists, ::duzerev::test::Lists>(300);
  same_bytes<Optionals, ::duzerev::test::Optionals>(300);
  same_bytes<Scalars, ::duzerev::test::Scalars>(300);
}

TEST(DifferentialTest, OurEncodingOfEdgeValuesParsesInLibprotobuf) {
  Scalars s;
  // Negative int32 and enum values go out sign-extended to ten bytes and the 64-bit extremes at
  // full width. -0.0f is not written at all, and the empty leaf goes out as a present field of
  // length zero. libprotobuf must read each one back.
  s.i32 = -1;
  s.reason = -1;
  s.u64 = ~0ULL;
  s.i64 = INT64_MIN;
  s.f32 = -0.0f;
  s.leaf.emplace();
  const Bytes wire = encode_to_vec(s);
  ::duzerev::test::Scalars theirs;
  ASSERT_TRUE(theirs.ParseFromArray(wire.data(), static_cast<int>(wire.size())));
  EXPECT_EQ(theirs.i32(), -1);
  EXPECT_EQ(static_cast<int>(theirs.reason()), -1);
  EXPECT_EQ(theirs.u64(), ~0ULL);
  EXPECT_EQ(theirs.i64(), INT64_MIN);
  EXPECT_TRUE(theirs.has_leaf());
}

// ---- tables against descriptors ----

std::string camel(const std::string& snake) {
  // Converts snake case to UpperCamel: underscores are dropped, the first letter and each letter
  // after an underscore are upper-cased, and the rest are lower-cased. "OTHER_LEAF" and
  // "other_leaf" both give "OtherLeaf".
  std::string out;
  bool up = true;
  for (const char c : snake) {
    if (c == '_') {
      up = true;
      continue;
    }
    out += static_cast<char>(up ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    up = false;
  }
  return out;
}

// Maps descriptor field types to our Kind; every type not listed falls to Message.
Kind kind_of(const pb::FieldDescriptor* f) {
  switch (f->type()) {
    case pb::FieldDescriptor::TYPE_INT32:
      return Kind::Int32;
    case pb::FieldDescriptor::TYPE_UINT32:
      return Kind::Uint32;
    case pb::FieldDescriptor::TYPE_INT64:
      return Kind::Int64;
    case pb::FieldDescriptor::TYPE_UINT64:
      return Kind::Uint64;
    case pb::FieldDescriptor::TYPE_FLOAT:
      return Kind::Float;
    case pb::FieldDescriptor::TYPE_BOOL:
      return Kind::Bool;
    case pb::FieldDescriptor::TYPE_ENUM:
      return Kind::Enum;
    case pb::FieldDescriptor::TYPE_STRING:
      return Kind::String;
    case pb::FieldDescriptor::TYPE_BYTES:
      return Kind::ByteArray;
    default:
      return Kind::Message;
  }
}

void check_enum(const EnumDesc& ours, const pb::EnumDescriptor* e) {
  SCOPED_TRACE(e->full_name());
  EXPECT_EQ(ours.name, e->name());
  ASSERT_EQ(ours.count, static_cast<std::uint32_t>(e->value_count()));
  // The expected value prefix is the enum name in upper snake case plus '_'. An underscore goes
  // before each capital after the first, so TrackType gives TRACK_TYPE_.
  std::string prefix;
  for (std::size_t i = 0; i < e->name().size(); ++i) {
    const char c = e->name()[i];
    if (i > 0 && std::isupper(static_cast<unsigned char>(c))) prefix += '_';
    prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  prefix += '_';
  for (int i = 0; i < e->value_count(); ++i) {
    const pb::EnumValueDescriptor* v = e->value(i);
    ASSERT_TRUE(v->name().starts_with(prefix)) << v->name();
    // find returns null for a number the table lacks. The stored name must be the camel form of
    // what follows the prefix, so a value COLOR_BLUE would be checked against Blue.
    ASSERT_NE(ours.find(v->number()), nullptr) << v->name();
    EXPECT_EQ(*ours.find(v->number()), camel(v->name().substr(prefix.size())));
  }
}

// Checks the kind and, for message and enum values, that the referenced table carries the
// descriptor's type name.
void check_value(const FieldDesc& f, const pb::FieldDescriptor* value) {
  EXPECT_EQ(f.kind, kind_of(value));
  if (value->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
    ASSERT_NE(f.message, nullptr);
    EXPECT_EQ(f.message->name, value->message_type()->name());
  }
  if (value->type() == pb::FieldDescriptor::TYPE_ENUM) {
    ASSERT_NE(f.enumeration, nullptr);
    EXPECT_EQ(f.enumeration->name, value->enum_type()->name());
  }
}

// Walks descriptor fields in declaration order alongside our fields array. A oneof takes one entry
// at its first member, and later members are skipped only while they follow directly, so this
// relies on each oneof's members being declared together.
void check_message(const MessageDesc& ours, const pb::Descriptor* d) {
  SCOPED_TRACE(d->full_name());
  EXPECT_EQ(ours.name, d->name());
  std::uint32_t member = 0;
  const pb::OneofDescriptor* last_oneof = nullptr;
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* fd = d->field(i);
    const pb::OneofDescriptor* o = fd->real_containing_oneof();
    if (o && o == last_oneof) continue;
    ASSERT_LT(member, ours.field_count);
    const FieldDesc& f = ours.fields[member++];
    if (o) {
      last_oneof = o;
      EXPECT_EQ(f.label, Label::Oneof);
      EXPECT_EQ(f.name, o->name());
      ASSERT_EQ(f.variant_count, static_cast<std::uint32_t>(o->field_count()));
      for (int j = 0; j < o->field_count(); ++j) {
        const VariantDesc& v = f.variants[j];
        const pb::FieldDescriptor* vf = o->field(j);
        EXPECT_EQ(v.number, static_cast<std::uint32_t>(vf->number()));
        EXPECT_EQ(v.field_name, vf->name());
        EXPECT_EQ(v.name, camel(vf->name()));
        EXPECT_EQ(v.kind, kind_of(vf));
        EXPECT_EQ(v.secret, vf->options().GetExtension(::zun::secret));
        const Slot slot = ours.lookup(v.number);
        // member was already incremented, so lookup's field index counts from 1, and 0 is left for
        // numbers with no field.
        EXPECT_EQ(slot.field, member);
        EXPECT_EQ(slot.variant, j);
      }
      continue;
    }
    EXPECT_EQ(f.name, fd->name());
    EXPECT_EQ(f.number, static_cast<std::uint32_t>(fd->number()));
    EXPECT_EQ(f.secret, fd->options().GetExtension(::zun::secret));
    EXPECT_EQ(ours.lookup(f.number).field, member);
    if (fd->is_map()) {
      EXPECT_EQ(f.label, Label::Map);
      EXPECT_EQ(f.key_kind, kind_of(fd->message_type()->field(0)));
      check_value(f, fd->message_type()->field(1));
    } else {
      // Repeated covers lists, since maps were handled above. A singular message field is Message
      // even with the optional keyword, and only scalar fields split into Optional and Singular.
      const Label want = fd->is_repeated()                                 ? Label::Repeated
                         : fd->type() == pb::FieldDescriptor::TYPE_MESSAGE ? Label::Message
                         : fd->has_optional_keyword()                      ? Label::Optional
                                                                           : Label::Singular;
      EXPECT_EQ(f.label, want);
      check_value(f, fd);
    }
  }
  EXPECT_EQ(member, ours.field_count);
  // Encoding order: ascending by number, a oneof at its lowest.
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < ours.field_count; ++i) {
    // encode_order holds indices into fields, and a oneof ranks by its lowest variant number. The
    // numbers must strictly rise, which also rules out any field appearing twice.
    const FieldDesc& f = ours.fields[ours.encode_order[i]];
    std::uint32_t number = f.number;
    if (f.label == Label::Oneof) {
      number = UINT32_MAX;
      for (std::uint32_t j = 0; j < f.variant_count; ++j) number = std::min(number, f.variants[j].number);
    }
    EXPECT_GT(number, previous);
    previous = number;
  }
  // Unused numbers lead nowhere.
  for (std::uint32_t n = 1; n < 300; ++n) {
    if (!d->FindFieldByNumber(static_cast<int>(n))) {
      EXPECT_EQ(ours.lookup(n).field, 0) << n;
    }
  }
}

TEST(DifferentialTest, GeneratedTablesMatchTheProtoDescriptors) {
  const pb::DescriptorPool* pool = pb::DescriptorPool::generated_pool();
  struct File {
    std::span<const MessageDesc* const> messages;
    std::span<const EnumDesc* const> enums;
    const pb::FileDescriptor* file;
  };
  // Both the protocol file and the test schema file are checked.
  const File files[] = {
      {proto::desc::file_duzerev_messages(), proto::desc::file_duzerev_enums(),
       ::duzerev::TrackType_descriptor()->file()},
      {desc::file_test_schema_messages(), desc::file_test_schema_enums(),
       ::duzerev::test::Envelope::descriptor()->file()},
  };
  for (const File& f : files) {
    ASSERT_NE(pool->FindFileByName(f.file->name()), nullptr);
    ASSERT_EQ(f.messages.size(), static_cast<std::size_t>(f.file->message_type_count()));
    ASSERT_EQ(f.enums.size(), static_cast<std::size_t>(f.file->enum_type_count()));
    // Our lists must follow each file's declaration order, because entries are matched by index.
    for (int i = 0; i < f.file->message_type_count(); ++i) check_message(*f.messages[i], f.file->message_type(i));
    for (int i = 0; i < f.file->enum_type_count(); ++i) check_enum(*f.enums[i], f.file->enum_type(i));
  }
}

}  // namespace
}  // namespace zun::duzerev::proto::test
