#pragma once
// The documents the decode benchmark reads, made from a fixed seed so that every run
// (and every machine) decodes the same bytes. Each document comes with the structs it
// was written from, which every decoder must reproduce exactly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/guild_snapshot.h"
#include "model/message.h"

namespace zun::bench {

struct Corpus {
  std::vector<model::Message> messages;
  std::string messages_json;  // a JSON array of message records

  model::GuildSnapshot snapshot;
  std::string snapshot_json;  // one ready-sized guild snapshot record
};

// The messages document grows to at least messages_bytes, the snapshot to at least
// snapshot_bytes (each overshoots by less than one record).
Corpus make_corpus(std::uint64_t seed, std::size_t messages_bytes, std::size_t snapshot_bytes);

}  // namespace zun::bench
