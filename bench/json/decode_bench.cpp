// Decode throughput of the record reader beside two general-purpose parsers, on a
// message list and a ready-sized guild snapshot made from a fixed seed. Before timing,
// every decoder must give back exactly the structs the documents were written from.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "corpus.h"
#include "decoders.h"

namespace zun::bench {
namespace {

// Fixed seed so that every run builds the same documents; with the two byte floors below it makes
// the corpus reproducible.
constexpr std::uint64_t kSeed = 0x5A554E2024ULL;
// 1 << 20 is 1,048,576 bytes, the floor the messages document grows to; the benchmark names below
// call it 1MB.
constexpr std::size_t kMessagesBytes = 1 << 20;
// 2 << 20 is 2,097,152 bytes, the snapshot document's floor, named 2MB in the benchmarks.
constexpr std::size_t kSnapshotBytes = 2 << 20;

// The input followed by the padding the on-demand parser reads past the end.
struct PaddedInput {
  std::string buffer;
  std::string_view view;
  explicit PaddedInput(std::string_view bytes) : buffer(bytes) {
    buffer.append(kSimdjsonPadding, '\0');
    // The view is taken only after the append, because growing the string can move its storage. It
    // covers just the original bytes, so decoders see the true length while the zero padding stays
    // readable behind it.
    view = std::string_view(buffer.data(), bytes.size());
  }
};

// Aborts rather than returning, so a decoder that disagrees stops the program before any timing is
// reported.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "json_decode_bench: %s\n", what.c_str());
  std::abort();
}

template <class T>
void check_equal(std::string_view decoder, std::string_view doc, bool ok, const T& got, const T& want) {
  // ok is checked first: a failed decode can leave got partly filled, and comparing it would only
  // report a misleading difference.
  if (!ok) die(std::string(decoder) + " failed to decode the " + std::string(doc) + " document");
  if (got == want) return;
  std::string where;
  // Chosen at compile time: vectors take this branch, the snapshot (no size()) the else branch. A
  // length mismatch, e.g. 999 records against 1000, is reported as counts; equal lengths are
  // scanned for the first record that differs, printed with both debug strings.
  if constexpr (requires { got.size(); }) {
    if (got.size() != want.size()) {
      where = ": " + std::to_string(got.size()) + " records, wanted " + std::to_string(want.size());
    } else {
      for (std::size_t i = 0; i < got.size(); ++i) {
        if (!(got[i] == want[i])) {
          where = ": first difference at record " + std::to_string(i) + "\n  got:  " + json::debug_string(got[i]) +
                  "\n  want: " + json::debug_string(want[i]);
          break;
        }
      }
    }
  } else {
    where = "\n  got:  " + json::debug_string(got.guild) + "\n  want: " + json::debug_string(want.guild);
  }
  die(std::string(decoder) + " decoded the " + std::string(doc) + " document differently" + where);
}

template <class T>
void check_ours(std::string_view doc, std::string_view bytes, const T& want) {
  // zun::json reports its own error text, so its failure message is built here and check_equal is
  // then told the decode succeeded.
  auto got = json::from_bytes<T>(bytes);
  if (!got) die("zun::json failed on the " + std::string(doc) + " document: " + got.error().to_string());
  check_equal("zun::json", doc, true, *got, want);
}

struct Decoders {
  std::unique_ptr<SimdjsonDecoder> simdjson = make_simdjson_decoder();
  // Stays null unless main finds AVX2 on an x86_64 CPU; every loop over the two decoders skips a
  // null one.
  std::unique_ptr<SimdjsonDecoder> simdjson_avx2;  // only where the CPU has AVX2
};

// zun::json and nlohmann get the unpadded strings, the simdjson decoders the padded views. Each
// comparison starts from a freshly made output, so nothing carries over between decoders.
void verify(const Corpus& c, const PaddedInput& messages, const PaddedInput& snapshot, Decoders& d) {
  check_ours("messages", c.messages_json, c.messages);
  check_ours("snapshot", c.snapshot_json, c.snapshot);
  {
    std::vector<model::Message> got;
    check_equal("nlohmann", "messages", nlohmann_messages(c.messages_json, got), got, c.messages);
    model::GuildSnapshot snap;
    check_equal("nlohmann", "snapshot", nlohmann_snapshot(c.snapshot_json, snap), snap, c.snapshot);
  }
  for (SimdjsonDecoder* s : {d.simdjson.get(), d.simdjson_avx2.get()}) {
    if (!s) continue;
    const std::string name = "simdjson/" + std::string(s->kernel());
    std::vector<model::Message> got;
    check_equal(name, "messages", s->messages(messages.view, got), got, c.messages);
    model::GuildSnapshot snap;
    check_equal(name, "snapshot", s->snapshot(snapshot.view, snap), snap, c.snapshot);
  }
}

void add(const std::string& name, std::size_t bytes, std::function<bool()> decode) {
  // The byte count and the decode callable are captured by value, so the registered benchmark owns
  // them after add returns.
  benchmark::RegisterBenchmark(name.c_str(), [bytes, decode = std::move(decode)](benchmark::State& state) {
    for (auto _ : state) {
      // A failed decode marks the run as errored and leaves the loop, so a broken decoder cannot
      // post a time.
      if (!decode()) {
        state.SkipWithError("decode failed");
        break;
      }
    }
    // Throughput is iterations times document size; e.g. 250 iterations over 1,048,576 bytes count
    // 262,144,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  })->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace zun::bench

int main(int argc, char** argv) {
  using namespace zun;
  using namespace zun::bench;

  // Initialize removes the library's own flags from argv; anything still left is unrecognized and
  // ends the program with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Static storage lets the lambdas below use messages.view and snapshot.view without capturing
  // them, and keeps every document alive while the registered benchmarks run.
  static const Corpus corpus = make_corpus(kSeed, kMessagesBytes, kSnapshotBytes);
  static const PaddedInput messages(corpus.messages_json);
  static const PaddedInput snapshot(corpus.snapshot_json);
  static Decoders d;
#if defined(__x86_64__)
  // Checked at run time, so the AVX2 build is only created, and therefore only run, on a CPU that
  // supports it.
  if (__builtin_cpu_supports("avx2")) d.simdjson_avx2 = make_simdjson_decoder_avx2();
#endif

  // Runs before any benchmark is registered; a mismatch aborts here.
  verify(corpus, messages, snapshot, d);
  std::printf("documents: messages %zu bytes (%zu records), snapshot %zu bytes (%zu members, %zu channels)\n",
              corpus.messages_json.size(), corpus.messages.size(), corpus.snapshot_json.size(),
              corpus.snapshot.members.size(), corpus.snapshot.channels.size());
  std::printf("all decoders agree with the generated records\n");

  // Views into the static corpus strings, valid for the whole run, so the lambdas can capture them
  // by value.
  const std::string_view m = corpus.messages_json;
  const std::string_view s = corpus.snapshot_json;

  // The decoded value is dropped inside the timed loop for every decoder alike.
  add("messages_1MB/zun_json", m.size(), [m] {
    auto r = json::from_bytes<std::vector<model::Message>>(m);
    // Keeps the compiler from discarding a decode whose result is otherwise unused.
    benchmark::DoNotOptimize(r);
    return r.has_value();
  });
  add("messages_1MB/nlohmann", m.size(), [m] {
    std::vector<model::Message> out;
    const bool ok = nlohmann_messages(m, out);
    benchmark::DoNotOptimize(out);
    return ok;
  });
  for (SimdjsonDecoder* dec : {d.simdjson.get(), d.simdjson_avx2.get()}) {
    if (!dec) continue;
    add("messages_1MB/simdjson_" + std::string(dec->kernel()), m.size(), [dec] {
      std::vector<model::Message> out;
      // Reads the padded copy through the static object; m lacks the padding the on-demand parser
      // needs.
      const bool ok = dec->messages(messages.view, out);
      benchmark::DoNotOptimize(out);
      return ok;
    });
  }

  add("snapshot_2MB/zun_json", s.size(), [s] {
    auto r = json::from_bytes<model::GuildSnapshot>(s);
    benchmark::DoNotOptimize(r);
    return r.has_value();
  });
  add("snapshot_2MB/nlohmann", s.size(), [s] {
    model::GuildSnapshot out;
    const bool ok = nlohmann_snapshot(s, out);
    benchmark::DoNotOptimize(out);
    return ok;
  });
  for (SimdjsonDecoder* dec : {d.simdjson.get(), d.simdjson_avx2.get()}) {
    if (!dec) continue;
    add("snapshot_2MB/simdjson_" + std::string(dec->kernel()), s.size(), [dec] {
      model::GuildSnapshot out;
      const bool ok = dec->snapshot(snapshot.view, out);
      benchmark::DoNotOptimize(out);
      return ok;
    });
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
