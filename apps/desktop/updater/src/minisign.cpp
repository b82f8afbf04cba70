/*
 * Reads minisign public keys and signature files and checks a file against them with libsodium.
 * parse_public_key and parse_signature split the text with lines_of, decode lines with
 * base64_decode and copy fixed-size fields into PublicKey and Signature. verify_file needs both:
 * it matches the two key IDs, checks the Ed25519 signature over the file's BLAKE2b hash or over
 * its raw bytes, then checks the global signature that binds the trusted comment. signed_version
 * reads the version: token out of a trusted comment.
 */
#include "desktop_updater/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/fs/unique_fd.h"

namespace zun::desktop::updater {
namespace {

Result<void, TextError> fail(std::string text) { return std::unexpected(TextError{std::move(text)}); }

bool ensure_sodium() {
  // The function-local static makes sodium_init run once, on the first call. A result of 0 or 1
  // means ready and a negative one means failure, after which every later call returns false as
  // well.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a text, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  // "a\r\nb\n" gives {"a", "b"}: the loop stops once the text is empty, so a final line end adds
  // no empty line, and empty input gives no lines at all.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

Result<std::string, TextError> base64_decode(std::string_view text) {
  if (!ensure_sodium()) return std::unexpected(TextError{"the signature library cannot start"});
  // Each 4 characters decode to at most 3 bytes, plus 3 spare bytes: a 56-character key line gets
  // a 45-byte buffer and decodes to 42 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // end must reach the end of text, so input that libsodium stops short of is refused even when
  // the call itself returned 0.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(TextError{"not Base64"});
  }
  out.resize(length);
  return out;
}

Result<PublicKey, TextError> parse_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  std::string_view line;
  // If there are only comment or blank lines, line stays empty, decodes to zero bytes and fails
  // the size check below.
  for (auto l : lines) {
    if (!l.empty() && !l.starts_with("untrusted comment:")) {
      line = l;
      break;
    }
  }
  auto bytes = base64_decode(line);
  // 42 bytes are the "Ed" tag, an 8-byte key ID and a 32-byte key. The size is tested first, so
  // compare never reads a shorter result.
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0) {
    return std::unexpected(TextError{"not a minisign public key"});
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<Signature, TextError> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  // Once blank lines are dropped, exactly four must remain: the untrusted comment, the signature
  // (2 + 8 + 64 = 74 bytes), the trusted comment and the global signature.
  std::erase_if(lines, [](std::string_view l) { return l.empty(); });
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: ")) {
    return std::unexpected(TextError{"not a minisign signature"});
  }
  auto main = base64_decode(lines[1]);
  if (!main || main->size() != 74) return std::unexpected(TextError{"not a minisign signature"});
  Signature sig;
  // "ED" marks a signature over the file's BLAKE2b-512 hash and "Ed" one over the file's raw
  // bytes; any other tag is refused.
  if (main->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (main->compare(0, 2, "Ed") != 0) {
    return std::unexpected(TextError{"unsupported signature algorithm"});
  }
  std::memcpy(sig.key_id.data(), main->data() + 2, 8);
  std::memcpy(sig.signature.data(), main->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(std::string_view("trusted comment: ").size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return std::unexpected(TextError{"not a minisign signature"});
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<void, TextError> verify_file(const PublicKey& key, const Signature& signature,
                                    const std::filesystem::path& file) {
  if (!ensure_sodium()) return fail("the signature library cannot start");
  if (key.key_id != signature.key_id) return fail("the package was signed with another key");
  fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return fail("cannot read the package");
  std::vector<unsigned char> chunk(1 << 16);
  bool valid = false;
  if (signature.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    for (;;) {
      const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
      if (n < 0) return fail("cannot read the package");
      if (n == 0) break;
      crypto_generichash_update(&state, chunk.data(), static_cast<std::size_t>(n));
    }
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    valid = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data()) == 0;
  } else {
    // The legacy form signs the bytes themselves: they are read whole (packages are capped).
    std::vector<unsigned char> bytes;
    for (;;) {
      const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
      if (n < 0) return fail("cannot read the package");
      if (n == 0) break;
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    valid = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.key.data()) == 0;
  }
  if (!valid) return fail("the package's signature does not match");
  // The global signature covers the 64 signature bytes followed by the trusted comment, so the
  // comment cannot be edited or moved onto another signature.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return fail("the trusted comment's signature does not match");
  }
  return {};
}

// Splits on spaces and tabs; the first token starting with "version:" wins, so
// "timestamp:1\tversion:1.2.4" gives "1.2.4". With no such token the result is empty.
std::string signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kPrefix = "version:";
  while (!trusted_comment.empty()) {
    const auto end = trusted_comment.find_first_of(" \t");
    const std::string_view token = trusted_comment.substr(0, end);
    if (token.starts_with(kPrefix)) return std::string(token.substr(kPrefix.size()));
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace zun::desktop::updater
