#pragma once
// The decoders compared with the record reader. Each reads the same bytes into the same
// model structs, with the same presence rules (required keys, null or missing optionals,
// defaulted lists), and returns false on any failure.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "model/guild_snapshot.h"
#include "model/message.h"

namespace zun::bench {

// A parsed tree, then from_json functions into the structs.
bool nlohmann_messages(std::string_view bytes, std::vector<model::Message>& out);
bool nlohmann_snapshot(std::string_view bytes, model::GuildSnapshot& out);

// The on-demand front end straight into the structs. The input must be followed by
// kSimdjsonPadding readable bytes.
inline constexpr std::size_t kSimdjsonPadding = 64;

class SimdjsonDecoder {
 public:
  virtual ~SimdjsonDecoder() = default;
  virtual bool messages(std::string_view padded, std::vector<model::Message>& out) = 0;
  virtual bool snapshot(std::string_view padded, model::GuildSnapshot& out) = 0;
  // The kernel its on-demand code was compiled for ("fallback", "haswell", ...).
  virtual std::string_view kernel() const = 0;
};

// Built with the project's flags (its kernel follows from them).
std::unique_ptr<SimdjsonDecoder> make_simdjson_decoder();
// Built for AVX2 (the library's haswell kernel): run it only where the CPU has AVX2.
std::unique_ptr<SimdjsonDecoder> make_simdjson_decoder_avx2();

}  // namespace zun::bench
