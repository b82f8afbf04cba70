// The join request records as byte-exact rows, and the envelope that carries a join
// request plain or gzip-framed, whichever is shorter.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "../common/table.h"
#include "../common/wire.h"
#include "duzerev_protocol/codec.h"
#include "duzerev_protocol/duzerev.h"
#include "duzerev_protocol/join_request.h"

namespace zun::duzerev::proto::test {
namespace {

using namespace proto::testing;

using Any = std::variant<JoinRequest, ClientInfo, JoinSettings, JoinRequestEnvelope>;
using EncodeRow = table::EncodeRow<Any>;
using table::check;

// Same helpers as in the records table: a varint field and a text field.
Wire u(std::uint32_t number, std::uint64_t v) { return cat({key(number, 0), varint(v)}); }
Wire s(std::uint32_t number, std::string_view t) { return field(number, text(t)); }

// What this client sends: both flags from the connect options, the rest at its values.
JoinSettings flags(bool auto_subscribe, bool adaptive_stream) {
  JoinSettings j;
  j.auto_subscribe = auto_subscribe;
  j.adaptive_stream = adaptive_stream;
  return j;
}

// Fixed client details; the "this client" row pins their exact bytes, with the two capabilities
// packed in field 13.
ClientInfo this_client() {
  ClientInfo c;
  c.sdk = static_cast<std::int32_t>(SdkKind::Cpp);
  c.version = "0.4.1";
  c.protocol = 17;
  c.os = "linux";
  c.os_version = "6.1.0-18-amd64";
  c.device_model = "x86_64";
  c.capabilities = {static_cast<std::int32_t>(ClientCapability::CapPacketTrailer),
                    static_cast<std::int32_t>(ClientCapability::CapCompressionDeflateRaw)};
  return c;
}

TEST(JoinRequestTest, RecordsEncodeToTheirBytes) {
  JoinSettings bool_3_false;
  // bool_3 has presence, so false is still written, 0x18 0x00, unlike auto_subscribe false.
  bool_3_false.bool_3 = false;
  JoinSettings all;
  all.auto_subscribe = true;
  all.bool_3 = true;
  all.bool_4 = true;
  // bool_5 false is written too, as 0x28 0x00, after the true flags.
  all.bool_5 = false;
  ClientInfo capabilities;
  capabilities.capabilities = {1, 2};
  ClientInfo negative;
  // Field 12 key 0x60 followed by the ten-byte varint of -1.
  negative.client_protocol = -1;
  JoinRequest settings_only;
  settings_only.settings = flags(true, true);
  JoinRequest client_and_settings;
  client_and_settings.client_info = capabilities;
  // Settings with both flags false are still present, so they appear as field 2 with length 0.
  client_and_settings.settings = flags(false, false);
  JoinRequest reconnect;
  reconnect.reconnect = true;
  reconnect.reconnect_reason = static_cast<std::int32_t>(ReconnectReason::RrSignalDisconnected);
  reconnect.sid = "PA_1";
  // The zero and empty last fields of the offer are not written; only type and sdp appear in field
  // 6.
  reconnect.offer = SessionDescription{"offer", "v=0", 0, {}};
  JoinRequestEnvelope gz;
  gz.compression = kJoinRequestGzip;
  // The envelope stores join_request as opaque bytes, so encoding does not check that they form a
  // gzip stream.
  gz.join_request = {0x1F, 0x8B};

  const std::vector<EncodeRow> rows = {
      {"both flags true", flags(true, true), bytes({0x08, 0x01, 0x10, 0x01})},
      {"flags false", flags(false, false), {}},
      {"bool_3 present false", bool_3_false, bytes({0x18, 0x00})},
      {"every field", all, bytes({0x08, 0x01, 0x18, 0x01, 0x20, 0x01, 0x28, 0x00})},
      {"capabilities 1, 2", capabilities, bytes({0x6A, 0x02, 0x01, 0x02})},
      {"client_protocol -1", negative, bytes({0x60, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"this client", this_client(),
       cat({u(1, 10), s(2, "0.4.1"), u(3, 17), s(4, "linux"), s(5, "6.1.0-18-amd64"), s(6, "x86_64"),
            bytes({0x6A, 0x02, 0x01, 0x02})})},
      {"settings inside a join request", settings_only, bytes({0x12, 0x04, 0x08, 0x01, 0x10, 0x01})},
      {"client info and empty settings", client_and_settings, bytes({0x0A, 0x04, 0x6A, 0x02, 0x01, 0x02, 0x12, 0x00})},
      {"reconnection", reconnect, cat({field(6, cat({s(1, "offer"), s(2, "v=0")})), u(7, 1), u(8, 1), s(9, "PA_1")})},
      {"envelope compression 0, empty", JoinRequestEnvelope{}, {}},
      {"envelope gzip", gz, bytes({0x08, 0x01, 0x12, 0x02, 0x1F, 0x8B})},
  };
  for (const auto& row : rows) check(row);
}

// `gzip -d` over a file holding the bytes; nullopt when the tool refuses them.
std::optional<Bytes> gzip_tool_inflate(const Bytes& packed) {
  // A folder unique to this process, so parallel test runs do not share the file.
  const auto dir = std::filesystem::temp_directory_path() / ("zun-join-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "join.gz";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  }
  std::optional<Bytes> result;
  // std::system returns 0 only if gzip succeeded; gzip -d replaces join.gz with join, and its
  // error text is discarded.
  if (std::system(("gzip -d '" + file.string() + "' 2>/dev/null").c_str()) == 0) {
    std::ifstream in(dir / "join", std::ios::binary);
    result = Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The folder is removed whether or not inflation worked.
  std::filesystem::remove_all(dir);
  return result;
}

TEST(JoinRequestTest, AJoinWithAnOfferTravelsGzipped) {
  JoinRequest join;
  join.client_info = this_client();
  join.settings = flags(true, true);
  std::string sdp = "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  // Six near-identical media sections give gzip enough repetition to beat the plain encoding.
  for (int mid = 0; mid < 6; ++mid) {
    sdp += "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126\r\nc=IN IP4 0.0.0.0\r\na=mid:" + std::to_string(mid) +
           "\r\na=sendrecv\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n";
  }
  join.offer = SessionDescription{"offer", sdp, 0, {}};
  const Bytes plain = encode_to_vec(join);

  // The envelope keeps whichever of plain and gzip is shorter; here gzip wins.
  const JoinRequestEnvelope envelope = make_join_request_envelope(join);
  EXPECT_EQ(envelope.compression, kJoinRequestGzip);
  EXPECT_LT(envelope.join_request.size(), plain.size());
  const auto inflated = gzip_tool_inflate(envelope.join_request);
  ASSERT_TRUE(inflated.has_value());
  // The inflated bytes equal the plain encoding, so the gzip stream holds exactly the encoded
  // JoinRequest.
  EXPECT_EQ(*inflated, plain);
  auto back = decode<JoinRequest>(*inflated);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, join);

  // On the wire: compression 1, then the stream.
  const Bytes wire = encode_to_vec(envelope);
  // 0x08 0x01 is field 1 as a varint with value 1, the gzip compression.
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 2), bytes({0x08, 0x01}));
  auto read = decode<JoinRequestEnvelope>(wire);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->join_request, envelope.join_request);
}

TEST(JoinRequestTest, AJoinThatDoesNotShrinkGoesPlain) {
  JoinRequest join;
  join.client_info = this_client();
  join.settings = flags(true, false);
  // Without an offer the record is short, so gzip framing would make it longer.
  const Bytes plain = encode_to_vec(join);
  const JoinRequestEnvelope envelope = make_join_request_envelope(join);
  EXPECT_EQ(envelope.compression, kJoinRequestPlain);
  EXPECT_EQ(envelope.join_request, plain);
  // Plain compression is not written, so the envelope is field 2 alone.
  EXPECT_EQ(encode_to_vec(envelope), cat({field(2, plain)}));

  // An empty join request stays empty: the envelope writes nothing at all.
  const JoinRequestEnvelope empty = make_join_request_envelope(JoinRequest{});
  EXPECT_EQ(empty.compression, kJoinRequestPlain);
  // An empty request encodes to nothing, so field 2 is also omitted and the envelope has no bytes.
  EXPECT_TRUE(encode_to_vec(empty).empty());
}

}  // namespace
}  // namespace zun::duzerev::proto::test
