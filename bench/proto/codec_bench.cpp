// Encode and decode throughput of our codec beside libprotobuf's generated classes, on
// one mix of nested messages made from a fixed seed. Before timing, both sides must
// read each other's bytes back to the same messages. Reports MB/s, heap allocations per
// message, and our/libprotobuf ratios at the end.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "duzerev.pb.h"
#include "duzerev_protocol/duzerev.h"
#include "duzerev_protocol/test_schema.h"
#include "test_schema.pb.h"

namespace {

// Every global operator new call adds one; each benchmark reads it before its loop and divides the
// difference afterwards.
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Same counting allocator: a zero-size request becomes one byte so a null from malloc means real
// failure.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zun::bench {
namespace {

namespace t = duzerev::proto::test;
using duzerev::proto::Bytes;

// A fixed seed makes every run build the same corpus, so results compare across runs.
constexpr std::uint64_t kSeed = 0x5A554E2039ULL;
constexpr std::size_t kMessages = 2000;

// All random choices draw from one generator seeded with kSeed, in a fixed order. The same
// sequence of envelope() calls therefore yields the same messages, and adding or reordering any
// draw changes every later message.
class Maker {
 public:
  // pick(2) sets a field half the time, and pick(3) == 0 a third of the time. So lists and maps
  // each appear in about one envelope of three, and node in one of four.
  t::Envelope envelope() {
    t::Envelope e;
    e.sequence = static_cast<std::uint32_t>(rng_());
    e.sid = word(12);
    if (pick(2)) e.scalars = scalars();
    if (pick(3) == 0) {
      auto& l = e.lists.emplace();
      // n is drawn once in the init clause, giving 0 to 5 texts of 8 to 27 letters each.
      for (int i = 0, n = pick(6); i < n; ++i) l.texts.push_back(word(8 + pick(20)));
      for (int i = 0, n = pick(12); i < n; ++i) l.i32s.push_back(static_cast<std::int32_t>(pick(100000)));
      for (int i = 0, n = pick(4); i < n; ++i) l.leaves.push_back(leaf());
      for (int i = 0, n = pick(4); i < n; ++i) l.kinds.push_back(pick(9));
    }
    if (pick(3) == 0) {
      auto& m = e.maps.emplace();
      for (int i = 0, n = pick(4); i < n; ++i) m.attributes[word(6)] = word(16);
      // Keys drawn from 0 to 999 can repeat. A repeat overwrites, so the map may end with fewer
      // than n entries.
      for (int i = 0, n = pick(3); i < n; ++i) m.handles[static_cast<std::uint32_t>(pick(1000))] = leaf();
    }
    for (int i = 0, n = pick(5); i < n; ++i) {
      t::Choice c;
      c.name = word(10);
      c.tail = pick(50);
      // Each choice holds a Leaf or a Word, half each.
      if (pick(2)) c.value.emplace<t::Choice::Leaf>(leaf());
      else c.value.emplace<t::Choice::Word>(word(20));
      e.choices.push_back(std::move(c));
    }
    if (pick(4) == 0) e.node = node(3);
    // Half the envelopes carry More in the payload variant; the rest keep its default alternative.
    if (pick(2)) e.payload.emplace<t::Envelope::More>(scalars());
    return e;
  }

 private:
  // Returns 0 to n - 1 by modulo; n must be positive.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  std::string word(int n) {
    std::string s(static_cast<std::size_t>(n), 'a');
    for (auto& c : s) c = static_cast<char>('a' + pick(26));
    return s;
  }
  // The leaf text has 8 to 31 letters, and the number is below 2^20.
  t::Leaf leaf() { return t::Leaf{word(8 + pick(24)), pick(1 << 20)}; }
  t::Scalars scalars() {
    t::Scalars s;
    s.text = word(20 + pick(60));
    // Data is 0 to 31 bytes, all 0xAB.
    s.data.assign(static_cast<std::size_t>(pick(32)), 0xAB);
    // Ranges from -500 to 499, so negative values are encoded too.
    s.i32 = pick(1000) - 500;
    s.u32 = static_cast<std::uint32_t>(rng_());
    s.i64 = static_cast<std::int64_t>(rng_());
    s.u64 = rng_();
    // Multiples of 0.5 up to 49.5 are exact in float, so equality after a round trip does not
    // hinge on rounding.
    s.f32 = 0.5f * static_cast<float>(pick(100));
    s.flag = pick(2) == 1;
    s.color = pick(3);
    if (pick(2)) s.leaf = leaf();
    s.reason = pick(17);
    return s;
  }
  // A node of depth d > 0 always has one child and, half the time, a second. So depth 3 gives
  // between 4 and 15 nodes, and depth-0 nodes are leaves.
  t::Node node(int depth) {
    t::Node n;
    n.depth = depth;
    if (depth > 0) {
      n.child = node(depth - 1);
      if (pick(2)) n.children.push_back(node(depth - 1));
    }
    return n;
  }
  std::mt19937_64 rng_{kSeed};
};

// For each message, ours holds the generated value and wire holds our encoding of it. theirs holds
// libprotobuf's parse of the same bytes. total_bytes is the sum of all wire sizes.
struct Corpus {
  std::vector<Bytes> wire;
  std::size_t total_bytes = 0;
  std::vector<t::Envelope> ours;
  std::vector<::duzerev::test::Envelope> theirs;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "proto_codec_bench: %s\n", what.c_str());
  std::abort();
}

// Built once, on the first call, as a function-local static. Each message is encoded by us, parsed
// by libprotobuf, serialized again by libprotobuf, decoded by us and compared to the original. Any
// mismatch aborts before a benchmark runs.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    Maker maker;
    for (std::size_t i = 0; i < kMessages; ++i) {
      out.ours.push_back(maker.envelope());
      out.wire.push_back(duzerev::proto::encode_to_vec(out.ours.back()));
      out.total_bytes += out.wire.back().size();
      ::duzerev::test::Envelope theirs;
      if (!theirs.ParseFromArray(out.wire.back().data(), static_cast<int>(out.wire.back().size()))) {
        die("libprotobuf cannot read our message " + std::to_string(i));
      }
      const std::string back = theirs.SerializeAsString();
      t::Envelope again;
      duzerev::proto::DecodeError err;
      // The check compares decoded messages, not bytes, so the same message written with different
      // bytes still passes.
      if (!duzerev::proto::decode_into(std::span(reinterpret_cast<const std::uint8_t*>(back.data()), back.size()),
                                       again, err) ||
          !(again == out.ours.back())) {
        die("libprotobuf's bytes of message " + std::to_string(i) + " read back differently");
      }
      out.theirs.push_back(std::move(theirs));
    }
    return out;
  }();
  return c;
}

// Bytes per iteration are the whole corpus. allocs/msg divides the allocations since
// `allocations_before` by iterations times messages; for example, 12,000 allocations over 3
// iterations of 2,000 messages gives 2.0.
void finish(benchmark::State& state, std::uint64_t allocations_before) {
  const Corpus& c = corpus();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.total_bytes));
  state.counters["allocs/msg"] = static_cast<double>(g_allocations.load() - allocations_before) /
                                 static_cast<double>(state.iterations() * c.wire.size());
}

// Decodes through the descriptor-driven merge_message. A fresh Envelope per message keeps every
// decode starting from an empty message.
void BM_DecodeOurs(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    for (const Bytes& w : c.wire) {
      t::Envelope e;
      duzerev::proto::DecodeError err;
      if (!duzerev::proto::merge_message(t::Envelope::descriptor(), &e, w, err)) die("decode failed");
      // Keeps the compiler from dropping the decoded message as unused.
      benchmark::DoNotOptimize(e);
    }
  }
  finish(state, before);
}

// libprotobuf parses the very same wire buffers, so both decoders see identical input.
void BM_DecodeLibprotobuf(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    for (const Bytes& w : c.wire) {
      ::duzerev::test::Envelope e;
      if (!e.ParseFromArray(w.data(), static_cast<int>(w.size()))) die("parse failed");
      benchmark::DoNotOptimize(e);
    }
  }
  finish(state, before);
}

// Each call returns a new buffer, so its allocation counts toward allocs/msg.
void BM_EncodeOurs(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    for (const t::Envelope& e : c.ours) {
      Bytes out = duzerev::proto::encode_to_vec(e);
      benchmark::DoNotOptimize(out);
    }
  }
  finish(state, before);
}

// Serializes libprotobuf's parsed copies, which the corpus check proved equal to ours.
void BM_EncodeLibprotobuf(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    for (const auto& e : c.theirs) {
      std::string out = e.SerializeAsString();
      benchmark::DoNotOptimize(out);
    }
  }
  finish(state, before);
}

// ---- data packets: one carrying a 15,000-byte stream chunk, one a chat message ----

namespace p = duzerev::proto;

struct Packet {
  p::DataPacket ours;
  Bytes wire;
  ::duzerev::DataPacket theirs;
};

// The packets are built and checked once. Index 0 is the 15,000-byte stream chunk and index 1 the
// chat message; which must be 0 or 1.
const Packet& packet(std::int64_t which) {
  static const std::vector<Packet> packets = [] {
    std::vector<Packet> out(2);
    p::DataPacket chunk;
    chunk.participant_identity = "participant-identity-1";
    chunk.participant_sid = "PA_abcdefghijkl";
    chunk.sequence = 4711;
    auto& c = chunk.value.emplace<p::DataPacket::StreamChunk>();
    c.stream_id = "stream-0123456789";
    c.chunk_index = 42;
    c.content.resize(15000);
    // Each byte is i * 31 cut to 8 bits, so byte 9 is 279 - 256 = 23.
    for (std::size_t i = 0; i < c.content.size(); ++i) c.content[i] = static_cast<std::uint8_t>(i * 31);
    p::DataPacket chat;
    chat.participant_identity = "participant-identity-1";
    chat.participant_sid = "PA_abcdefghijkl";
    chat.sequence = 4712;
    auto& m = chat.value.emplace<p::DataPacket::ChatMessage>();
    m.id = "CM_0123456789abcdef";
    m.timestamp = 1'797'000'000'000;
    // The text includes multi-byte UTF-8 characters, so those pass through both codecs in the
    // check.
    m.message = "Merhaba, herkes burada mı? Toplantı birazdan başlıyor.";
    out[0].ours = std::move(chunk);
    out[1].ours = std::move(chat);
    // The same two-way check as the corpus: our bytes parsed by libprotobuf, its bytes decoded by
    // us, and the result compared with the original.
    for (Packet& pk : out) {
      pk.wire = p::encode_to_vec(pk.ours);
      if (!pk.theirs.ParseFromArray(pk.wire.data(), static_cast<int>(pk.wire.size()))) die("packet unreadable");
      const std::string back = pk.theirs.SerializeAsString();
      auto again = p::DataPacket{};
      p::DecodeError err;
      if (!p::decode_into(std::span(reinterpret_cast<const std::uint8_t*>(back.data()), back.size()), again, err) ||
          !(again == pk.ours)) {
        die("libprotobuf's packet bytes read back differently");
      }
    }
    return out;
  }();
  return packets[static_cast<std::size_t>(which)];
}

// One packet per iteration, so allocs/msg divides by iterations alone.
void packet_finish(benchmark::State& state, std::uint64_t allocations_before) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet(state.range(0)).wire.size()));
  state.counters["allocs/msg"] =
      static_cast<double>(g_allocations.load() - allocations_before) / static_cast<double>(state.iterations());
}

void BM_PacketDecodeOurs(benchmark::State& state) {
  const Packet& pk = packet(state.range(0));
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    p::DataPacket d;
    p::DecodeError err;
    // A fresh DataPacket per iteration, so every decode starts empty.
    if (!p::merge_message(p::DataPacket::descriptor(), &d, pk.wire, err)) die("decode failed");
    benchmark::DoNotOptimize(d);
  }
  packet_finish(state, before);
}

void BM_PacketDecodeLibprotobuf(benchmark::State& state) {
  const Packet& pk = packet(state.range(0));
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    ::duzerev::DataPacket d;
    if (!d.ParseFromArray(pk.wire.data(), static_cast<int>(pk.wire.size()))) die("parse failed");
    benchmark::DoNotOptimize(d);
  }
  packet_finish(state, before);
}

void BM_PacketEncodeOurs(benchmark::State& state) {
  const Packet& pk = packet(state.range(0));
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    // Each encode allocates a new buffer inside the timed loop.
    Bytes out = p::encode_to_vec(pk.ours);
    benchmark::DoNotOptimize(out);
  }
  packet_finish(state, before);
}

void BM_PacketEncodeLibprotobuf(benchmark::State& state) {
  const Packet& pk = packet(state.range(0));
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    // libprotobuf's side serializes the copy it parsed when the packet was built.
    std::string out = pk.theirs.SerializeAsString();
    benchmark::DoNotOptimize(out);
  }
  packet_finish(state, before);
}

// ---- signalling: a join response of 100 participants x 3 tracks, a trickle response,
// and an add-track request ----

struct Signal {
  p::SignalResponse ours;
  Bytes wire;
};

// which selects the track: 0 is the microphone, 1 the camera and 2 the screen. Only video tracks
// get layers and a codec entry.
p::TrackInfo track(int participant, int which) {
  p::TrackInfo t;
  t.sid = "TR_" + std::to_string(participant) + "_" + std::to_string(which);
  t.name = which == 0 ? "microphone" : which == 1 ? "camera" : "screen";
  t.type = which == 0 ? 0 : 1;
  t.source = which == 0 ? 2 : which == 1 ? 1 : 3;
  t.mime_type = which == 0 ? "audio/opus" : "video/vp8";
  // participant * 3 + which is unique per track; participant 4's screen gets "14".
  t.mid = std::to_string(participant * 3 + which);
  t.stream = which == 2 ? "screen" : "camera";
  if (which == 0) {
    t.audio_features = {0, 2, 3};
  } else {
    t.width = 1280;
    t.height = 720;
    t.simulcast = true;
    for (int q = 0; q < 3; ++q) {
      auto& l = t.layers.emplace_back();
      l.quality = q;
      // Each layer doubles the last: q = 2 gives 1280 x 720 at 600,000 bps.
      l.width = 320u << q;
      l.height = 180u << q;
      l.bitrate = 150'000u << q;
      // For example, participant 7's layer 2 gets ssrc 1,000,072.
      l.ssrc = static_cast<std::uint32_t>(1'000'000 + participant * 10 + q);
    }
    auto& c = t.codecs.emplace_back();
    c.mime_type = "video/vp8";
    c.mid = t.mid;
    // The codec entry carries a copy of the track's layers, so each layer appears twice on the
    // wire.
    c.layers = t.layers;
  }
  t.version.emplace().unix_micro = 1'797'000'000'000'000 + participant;
  return t;
}

// Every participant is identical apart from the index in its sid, identity and name, and each has
// three tracks.
p::ParticipantInfo participant(int i) {
  p::ParticipantInfo info;
  info.sid = "PA_" + std::to_string(100000 + i);
  info.identity = "user-" + std::to_string(i);
  info.name = "Kullanıcı " + std::to_string(i);
  info.state = 2;
  info.joined_at = 1'797'000'000;
  info.joined_at_ms = 1'797'000'000'000;
  info.version = 7;
  info.region = "eu-central";
  info.is_publisher = true;
  info.attributes = {{"role", "member"}, {"guild", "123456789012345678"}};
  auto& perm = info.permission.emplace();
  perm.can_subscribe = perm.can_publish = perm.can_publish_data = true;
  perm.can_publish_sources = {1, 2, 3, 4};
  info.capabilities = {1, 2};
  for (int t = 0; t < 3; ++t) info.tracks.push_back(track(i, t));
  return info;
}

// Index 0 is the join response and 1 the trickle response; which must be 0 or 1.
const Signal& signal(std::int64_t which) {
  static const std::vector<Signal> signals = [] {
    std::vector<Signal> out(2);
    p::JoinResponse join;
    auto& room = join.room.emplace();
    room.sid = "RM_abcdef";
    room.name = "voice-123456789012345678";
    room.turn_password = "turn-password";
    room.enabled_codecs = {p::Codec{"audio/opus", ""}, p::Codec{"video/vp8", ""}, p::Codec{"video/h264", ""}};
    // 101 counts the joining participant plus the 100 others below.
    room.num_participants = 101;
    join.participant = participant(0);
    for (int i = 1; i <= 100; ++i) join.other_participants.push_back(participant(i));
    join.server_version = "1.9.0";
    join.ice_servers.push_back(p::IceServer{{"turn:turn.example:3478?transport=udp", "turns:turn.example:443"},
                                            "1797000000:PA_100000",
                                            "credential"});
    join.subscriber_primary = true;
    join.server_region = "eu-central";
    join.ping_timeout = 15;
    join.ping_interval = 5;
    join.server_info.emplace().version = "1.9.0";
    out[0].ours.message.emplace<p::SignalResponse::Join>(std::move(join));
    p::TrickleRequest trickle;
    trickle.candidate_init =
        "{\"candidate\":\"candidate:842163049 1 udp 1677729535 203.0.113.7 52311 typ srflx raddr 10.0.0.5 rport "
        "52311 generation 0 ufrag F7gI network-cost 999\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}";
    trickle.target = 1;
    out[1].ours.message.emplace<p::SignalResponse::Trickle>(std::move(trickle));
    // The same two-way check applied to each signal response.
    for (Signal& sg : out) {
      sg.wire = p::encode_to_vec(sg.ours);
      ::duzerev::SignalResponse theirs;
      if (!theirs.ParseFromArray(sg.wire.data(), static_cast<int>(sg.wire.size()))) die("signal unreadable");
      const std::string back = theirs.SerializeAsString();
      p::SignalResponse again;
      p::DecodeError err;
      if (!p::decode_into(std::span(reinterpret_cast<const std::uint8_t*>(back.data()), back.size()), again, err) ||
          !(again == sg.ours)) {
        die("libprotobuf's signal bytes read back differently");
      }
    }
    return out;
  }();
  return signals[static_cast<std::size_t>(which)];
}

// Takes the byte size as an argument, so the add-track benches can share it with a different
// message type.
void signal_finish(benchmark::State& state, std::size_t bytes, std::uint64_t allocations_before) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["allocs/msg"] =
      static_cast<double>(g_allocations.load() - allocations_before) / static_cast<double>(state.iterations());
}

void BM_SignalDecodeOurs(benchmark::State& state) {
  const Signal& sg = signal(state.range(0));
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    p::SignalResponse r;
    p::DecodeError err;
    if (!p::merge_message(p::SignalResponse::descriptor(), &r, sg.wire, err)) die("decode failed");
    benchmark::DoNotOptimize(r);
  }
  signal_finish(state, sg.wire.size(), before);
}

void BM_SignalDecodeLibprotobuf(benchmark::State& state) {
  const Signal& sg = signal(state.range(0));
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    ::duzerev::SignalResponse r;
    if (!r.ParseFromArray(sg.wire.data(), static_cast<int>(sg.wire.size()))) die("parse failed");
    benchmark::DoNotOptimize(r);
  }
  signal_finish(state, sg.wire.size(), before);
}

struct AddTrack {
  p::SignalRequest ours;
  Bytes wire;
  ::duzerev::SignalRequest theirs;
};

// The add-track check is byte-for-byte: libprotobuf's re-serialization must equal our encoding
// exactly. That is stricter than the message comparison the other builders use.
const AddTrack& add_track() {
  static const AddTrack a = [] {
    AddTrack out;
    auto& r = out.ours.message.emplace<p::SignalRequest::AddTrack>();
    r.cid = "camera-5f0c1f6e-2b7e-4c41-9d0e-3c2a1b0f9e8d";
    r.name = "camera";
    r.type = 1;
    r.width = 1280;
    r.height = 720;
    r.source = 1;
    for (int q = 0; q < 3; ++q) {
      auto& l = r.layers.emplace_back();
      l.quality = q;
      l.width = 320u << q;
      l.height = 180u << q;
      l.bitrate = 150'000u << q;
    }
    // Two simulcast codecs, each copying the request's cid and all three layers.
    for (const char* codec : {"vp8", "h264"}) {
      auto& c = r.simulcast_codecs.emplace_back();
      c.codec = codec;
      c.cid = r.cid;
      c.layers = r.layers;
    }
    r.encryption = 1;
    r.stream = "camera";
    r.packet_trailer_features = {0, 1};
    out.wire = p::encode_to_vec(out.ours);
    if (!out.theirs.ParseFromArray(out.wire.data(), static_cast<int>(out.wire.size()))) die("request unreadable");
    if (out.theirs.SerializeAsString() != std::string(out.wire.begin(), out.wire.end())) {
      die("libprotobuf writes the add-track request differently");
    }
    return out;
  }();
  return a;
}

void BM_AddTrackEncodeOurs(benchmark::State& state) {
  const AddTrack& a = add_track();
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    Bytes out = p::encode_to_vec(a.ours);
    benchmark::DoNotOptimize(out);
  }
  signal_finish(state, a.wire.size(), before);
}

void BM_AddTrackEncodeLibprotobuf(benchmark::State& state) {
  const AddTrack& a = add_track();
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    std::string out = a.theirs.SerializeAsString();
    benchmark::DoNotOptimize(out);
  }
  signal_finish(state, a.wire.size(), before);
}

// Argument 0: the join response; 1: the trickle response.
BENCHMARK(BM_SignalDecodeOurs)->Arg(0)->Arg(1);
// Both signal decoders run on the same argument values, so their results pair up by name.
BENCHMARK(BM_SignalDecodeLibprotobuf)->Arg(0)->Arg(1);
BENCHMARK(BM_AddTrackEncodeOurs);
BENCHMARK(BM_AddTrackEncodeLibprotobuf);

// Argument 0: the 15,000-byte chunk; 1: the chat message.
BENCHMARK(BM_PacketDecodeOurs)->Arg(0)->Arg(1);
BENCHMARK(BM_PacketDecodeLibprotobuf)->Arg(0)->Arg(1);
BENCHMARK(BM_PacketEncodeOurs)->Arg(0)->Arg(1);
BENCHMARK(BM_PacketEncodeLibprotobuf)->Arg(0)->Arg(1);

// The whole-corpus benches take no argument; one iteration processes all 2,000 messages.
BENCHMARK(BM_DecodeOurs);
BENCHMARK(BM_DecodeLibprotobuf);
BENCHMARK(BM_EncodeOurs);
BENCHMARK(BM_EncodeLibprotobuf);

// Prints the usual table, then our throughput relative to libprotobuf's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // After the normal table, each run's bytes_per_second is stored under its full name, argument
  // suffix included.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
  }
  // A pair is skipped if either side did not run (for example, filtered out) or libprotobuf's rate
  // is zero.
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [&](const std::string& ours, const std::string& theirs) {
      if (!rates_.count(ours) || !rates_.count(theirs) || rates_[theirs] == 0) return;
      // ours.c_str() + 3 drops the "BM_" prefix, so "BM_DecodeOurs" prints as "DecodeOurs".
      std::printf("%-24s ours %.1f MB/s, libprotobuf %.1f MB/s, ratio %.2fx\n", ours.c_str() + 3, rates_[ours] / 1e6,
                  rates_[theirs] / 1e6, rates_[ours] / rates_[theirs]);
    };
    std::printf("\ncorpus: %zu messages, %zu bytes\n", corpus().wire.size(), corpus().total_bytes);
    ratio("BM_DecodeOurs", "BM_DecodeLibprotobuf");
    ratio("BM_EncodeOurs", "BM_EncodeLibprotobuf");
    // Builds names such as "BM_PacketDecodeOurs/0" to match the suffixed run names that ReportRuns
    // stored.
    for (const char* arg : {"/0", "/1"}) {
      for (const char* op : {"Decode", "Encode"}) {
        ratio(std::string("BM_Packet") + op + "Ours" + arg, std::string("BM_Packet") + op + "Libprotobuf" + arg);
      }
    }
    std::printf("(packet /0: a 15,000-byte stream chunk, %zu bytes; /1: a chat message, %zu bytes)\n",
                packet(0).wire.size(), packet(1).wire.size());
    ratio("BM_SignalDecodeOurs/0", "BM_SignalDecodeLibprotobuf/0");
    ratio("BM_SignalDecodeOurs/1", "BM_SignalDecodeLibprotobuf/1");
    ratio("BM_AddTrackEncodeOurs", "BM_AddTrackEncodeLibprotobuf");
    std::printf(
        "(signal /0: a join response of 100 participants x 3 tracks, %zu bytes; /1: a trickle response, "
        "%zu bytes; add-track request %zu bytes)\n",
        signal(0).wire.size(), signal(1).wire.size(), add_track().wire.size());
  }

 private:
  // Keyed by run name as reported, for example "BM_PacketEncodeLibprotobuf/1".
  std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace zun::bench

// Calling corpus() before running makes its build and check happen outside every timed region and
// abort early on a mismatch.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zun::bench::corpus();
  zun::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
