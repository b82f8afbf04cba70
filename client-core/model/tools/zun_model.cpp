// zun-model: reads one JSON document as a named model record.
//
//   zun-model decode [--debug] <RecordName> [FILE]
//
// Reads FILE (or stdin) as a REST answer body. Success: the record written back as
// compact JSON (or with --debug its diagnostic form) on stdout, exit 0. A document that
// does not read: the error's display text on stderr, exit 1. Wrong use: exit 2.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "record_registry.h"

namespace {

constexpr int kUsage = 2;

int usage() {
  std::cerr << "usage: zun-model decode [--debug] <RecordName> [FILE]\nrecords:";
  for (const auto& entry : zun::model::tools::record_entries()) {
    std::cerr << ' ' << entry.name;
  }
  std::cerr << '\n';
  return kUsage;
}

std::optional<std::string> read_all(const char* path) {
  if (path == nullptr) {
    std::ostringstream buffer;
    buffer << std::cin.rdbuf();
    if (std::cin.bad()) return std::nullopt;
    return std::move(buffer).str();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "decode") return usage();
  bool debug = false;
  std::vector<const char*> rest;
  for (int i = 2; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--debug") {
      debug = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (rest.empty() || rest.size() > 2) return usage();
  const auto* entry = zun::model::tools::find_record(rest[0]);
  if (entry == nullptr) {
    std::cerr << "zun-model: unknown record type " << rest[0] << '\n';
    return usage();
  }
  const char* path = rest.size() == 2 ? rest[1] : nullptr;
  const auto document = read_all(path);
  if (!document) {
    std::cerr << "zun-model: cannot read " << (path ? path : "stdin") << ": " << std::strerror(errno) << '\n';
    return kUsage;
  }
  const auto result = debug ? entry->decode_debug(*document) : entry->decode(*document);
  if (!result) {
    std::cerr << result.error() << '\n';
    return 1;
  }
  std::cout << *result << '\n';
  std::cout.flush();
  return std::cout ? 0 : kUsage;
}
