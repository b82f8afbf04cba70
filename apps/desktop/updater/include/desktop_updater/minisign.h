#pragma once
// Signature checks of update packages in the minisign format: a public key file and a
// signature file (both as their text), Ed25519 over the package or, prehashed ("ED"), over
// its BLAKE2b-512 hash, and a global signature over the signature and its trusted comment.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zun::desktop::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 hash; "Ed": over the bytes
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Base64 (the standard alphabet, with padding) to bytes.
Result<std::string, TextError> base64_decode(std::string_view text);

// A public key file's text ("untrusted comment: …" then the key line), or the key line alone.
Result<PublicKey, TextError> parse_public_key(std::string_view text);
// A signature file's text: comment, signature line, trusted comment, global signature line.
Result<Signature, TextError> parse_signature(std::string_view text);

// The whole check of a file: key id, the signature over its content, the global signature
// over the signature and the trusted comment.
Result<void, TextError> verify_file(const PublicKey& key, const Signature& signature,
                                    const std::filesystem::path& file);

// The same check of bytes in memory.
Result<void, TextError> verify_bytes(const PublicKey& key, const Signature& signature, std::string_view bytes);

// The version a trusted comment names: its "version:<semver>" token (tokens are separated
// by tabs or spaces); empty when there is none.
std::string signed_version(std::string_view trusted_comment);

}  // namespace zun::desktop::updater
