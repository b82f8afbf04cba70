// Negotiation against a second libwebrtc peer (@roamhq/wrtc in a Node child).

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <rtc_base/fake_network.h>

#include "base/async/runtime.h"
#include "base/json/json.h"
#include "native.h"

// posix_spawnp is given this process's environment, so the child inherits it.
extern char** environ;

namespace {

using namespace zun::libwebrtc;
namespace async = zun::async;

// Escapes only quotes, backslashes, CR and LF, which is enough to carry SDP text in a JSON string;
// other bytes are copied as they are.
std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

// The Node peer speaking JSON lines over two pipes.
class NodePeer {
 public:
  NodePeer() {
    const std::string dir = ZUN_WRTC_PEER_DIR;
    // If the peer's package is missing, or a pipe or the spawn fails, the object stays not ready
    // and the tests skip.
    if (!std::filesystem::exists(dir + "/node_modules/@roamhq/wrtc")) return;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads requests from in[0] as its stdin and writes replies to out[1] as its stdout,
    // and it closes the parent's ends.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = dir + "/peer.mjs";
    char* argv[] = {const_cast<char*>("node"), script.data(), nullptr};
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that each pipe reaches end of file once the far side
    // closes.
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~NodePeer() {
    // Closing the request stream first gives the child end of input before waitpid waits for it to
    // exit.
    if (to_) fclose(to_);
    if (from_) fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return pid_ > 0 && to_ && from_; }

  // Sends one line and reads one reply line; a reply that does not parse fails the test and yields
  // an empty Value.
  zun::json::Value request(const std::string& line) {
    fputs((line + "\n").c_str(), to_);
    fflush(to_);
    std::string reply;
    int c;
    while ((c = fgetc(from_)) != EOF && c != '\n') reply += static_cast<char>(c);
    auto value = zun::json::parse(reply);
    EXPECT_TRUE(value.has_value()) << reply;
    return value ? *value : zun::json::Value();
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// Returns "" when the key is missing or not a string, so tests check for emptiness and print the
// "error" member.
std::string text_of(const zun::json::Value& v, std::string_view key) {
  auto* member = v.find(key);
  auto* text = member ? member->as_string() : nullptr;
  return text ? *text : std::string();
}

template <class T>
T run(async::Runtime& rt, boost::asio::awaitable<T> task) {
  // Blocks until the coroutine finishes on rt and returns its value.
  return std::move(*rt.block_on(std::move(task)));
}

struct Ours {
  // Declared first, so the runtime is destroyed after the destructor has closed the connection and
  // released the factory.
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .name = "interop"}};
  std::shared_ptr<PeerConnectionFactory> factory;
  std::optional<PeerConnection> pc;
  Ours() {
    auto network = std::make_unique<rtc::FakeNetworkManager>();
    network->AddInterface(rtc::SocketAddress("127.0.0.1", 0));
    // A loopback-only network through a fake manager, with both factory switches off.
    factory = create_factory_with_network(false, false, std::move(network));
    pc.emplace(factory->create_peer_connection({}).value());
  }
  ~Ours() {
    pc->close();
    pc.reset();
    factory.reset();
  }
};

TEST(Interop, OurOfferAnsweredByTheOtherPeer) {
  NodePeer node;
  // Skips rather than fails when the Node peer cannot start.
  if (!node.ready()) GTEST_SKIP() << "npm ci in webrtc-bridge/tests/rtc/wrtc-peer first";
  Ours ours;
  ASSERT_TRUE(ours.pc->add_transceiver_for_media(MediaType::Audio, RtpTransceiverDirection::SendRecv));
  ASSERT_TRUE(ours.pc->add_transceiver_for_media(MediaType::Video, RtpTransceiverDirection::RecvOnly));
  auto offer = run(ours.rt, ours.pc->create_offer({}));
  ASSERT_TRUE(offer);
  auto offer_text = offer->to_string();
  ASSERT_TRUE(run(ours.rt, ours.pc->set_local_description(std::move(*offer))));
  // Our offer, already set locally, goes out as JSON text; the reply carries either "sdp" or
  // "error".
  auto reply = node.request("{\"op\":\"answer\",\"sdp\":" + json_text(offer_text) + "}");
  auto answer = text_of(reply, "sdp");
  ASSERT_FALSE(answer.empty()) << text_of(reply, "error");
  EXPECT_NE(answer.find("opus/48000/2"), std::string::npos);
  auto parsed = SessionDescription::parse(answer, SdpType::Answer);
  ASSERT_TRUE(parsed);
  auto set = run(ours.rt, ours.pc->set_remote_description(std::move(*parsed)));
  ASSERT_TRUE(set) << set.error().to_string();
  // Applying their answer completes the exchange, so the state returns to Stable.
  EXPECT_EQ(ours.pc->signaling_state(), SignalingState::Stable);
}

TEST(Interop, TheirOfferAnsweredByUs) {
  NodePeer node;
  if (!node.ready()) GTEST_SKIP() << "npm ci in webrtc-bridge/tests/rtc/wrtc-peer first";
  Ours ours;
  // Here they offer; we set their offer as remote, answer it, and send our answer back for them to
  // apply.
  auto offer = text_of(node.request("{\"op\":\"offer\"}"), "sdp");
  ASSERT_FALSE(offer.empty());
  // Their offer carries retransmission, redundancy and FEC formats and header extensions.
  for (auto part : {"rtx/90000", "red/90000", "ulpfec/90000", "a=extmap:"}) {
    EXPECT_NE(offer.find(part), std::string::npos) << part;
  }
  auto parsed = SessionDescription::parse(offer, SdpType::Offer);
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(run(ours.rt, ours.pc->set_remote_description(std::move(*parsed))));
  auto answer = run(ours.rt, ours.pc->create_answer({}));
  ASSERT_TRUE(answer);
  auto answer_text = answer->to_string();
  ASSERT_TRUE(run(ours.rt, ours.pc->set_local_description(std::move(*answer))));
  EXPECT_NE(answer_text.find("opus/48000/2"), std::string::npos);
  EXPECT_NE(answer_text.find("rtx/90000"), std::string::npos);
  auto reply = node.request("{\"op\":\"remote\",\"type\":\"answer\",\"sdp\":" + json_text(answer_text) + "}");
  EXPECT_EQ(text_of(reply, "state"), "stable") << text_of(reply, "error");
  // Applying their offer is expected to leave our side with two transceivers.
  EXPECT_EQ(ours.pc->transceivers().size(), 2u);
}

}  // namespace
