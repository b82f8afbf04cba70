// Throughput of reading a 5 MB guildCreate frame (the largest frame a session gets) into the
// model, in MB/s, and of nlohmann-json parsing the same text into its tree.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>

#include "model/gateway_frame.h"

namespace {

// A guild of many members with their presences and a few hundred channels and roles.
std::string guild_create_frame(std::size_t target_bytes) {
  // Channels and roles have fixed counts, so only the member and presence lists grow to reach the
  // requested size.
  std::string members, presences, channels, roles;
  // Channel ids run 1000 to 1299, and names and positions follow the index, so every frame built
  // has the same channel list.
  for (int i = 0; i < 300; ++i) {
    if (i) channels += ',';
    channels += fmt::format(
        R"({{"id":"{}","guildId":"10","kind":"text","name":"kanal-{}","topic":"Konu {} için sohbet","position":{}}})",
        1000 + i, i, i, i);
  }
  for (int i = 0; i < 100; ++i) {
    if (i) roles += ',';
    // Role ids 5000 to 5099 are the ones the members below refer to; permissions set bit i % 40
    // plus the two low bits, e.g. i = 5 gives 32 | 3 = 35.
    roles += fmt::format(
        R"({{"id":"{}","guildId":"10","name":"rol-{}","color":{},"position":{},"permissions":"{}","hoist":false,"mentionable":true}})",
        5000 + i, i, i * 977, i, (1ull << (i % 40)) | 3);
  }
  std::size_t i = 0;
  // The size is checked before each member, so the lists end just past target_bytes and the
  // envelope adds a little more on top.
  while (members.size() + presences.size() + channels.size() + roles.size() < target_bytes) {
    // Member ids count up from a fixed 18-digit base, so each one is unique within the frame.
    const std::uint64_t id = 100000000000000000ull + i;
    if (i) {
      members += ',';
      presences += ',';
    }
    // Both role ids fall in 5000..5099: for i = 13 they are 5013 and 5091.
    members += fmt::format(
        R"({{"member":{{"userId":"{}","guildId":"10","joinedAt":{},"nick":"takma ad {}","roleIds":["{}","{}"]}},"user":{{"id":"{}","username":"kullanici{}","displayName":"Kullanıcı {}"}}}})",
        id, 1700000000 + i, i, 5000 + i % 100, 5000 + (i * 7) % 100, id, i, i);
    // i % 3 is zero for every third member, which gets idle; all other members are online.
    presences += fmt::format(R"({{"userId":"{}","status":"{}"}})", id, i % 3 ? "online" : "idle");
    ++i;
  }
  // The doubled braces are fmt escapes; the four lists are spliced into the dispatch envelope in
  // this order.
  return fmt::format(
      R"({{"op":"dispatch","d":{{"seq":1,"event":{{"t":"guildCreate","d":{{"guild":{{"id":"10","name":"Büyük sunucu","ownerId":"1","plan":"community"}},"channels":[{}],"roles":[{}],"members":[{}],"voiceStates":[],"permissions":"8","channelPermissions":[],"presences":[{}],"presenceVersion":9}}}}}}}})",
      channels, roles, members, presences);
}

const std::string& frame() {
  // Built once on the first call, with 5 << 20 = 5,242,880 bytes as the target, and then shared,
  // so both benchmarks read the same text and the build cost stays out of the timed loops.
  static const std::string text = guild_create_frame(5u << 20);
  return text;
}

void BM_FrameReader(benchmark::State& state) {
  const std::string& text = frame();
  {
    // An untimed read comes first: if the frame does not read, the benchmark reports the error
    // instead of timing failures.
    auto once = zun::model::read_gateway_message(text);
    if (!once) {
      state.SkipWithError(once.error().to_string().c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto message = zun::model::read_gateway_message(text);
    benchmark::DoNotOptimize(message);
  }
  // Bytes per iteration times iterations lets the report show throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Reported in decimal megabytes, so a frame just over the 5 MiB target shows as about 5.2.
  state.counters["frame_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_FrameReader)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = frame();
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
