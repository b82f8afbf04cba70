// Package signatures made by the minisign tool at test time, checked by ours.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "desktop_updater/minisign.h"

namespace zun::desktop::updater {
namespace {

namespace stdfs = std::filesystem;

std::string read_text(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const stdfs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  }
  // Each test gets its own temporary folder with two fresh key pairs, a and b, and a package of
  // 200,003 bytes (200,000 'z' then "end"). mkdtemp fills in the XXXXXX in place, so it needs the
  // writable buffer of the string.
  Minisign() {
    std::string pattern = (stdfs::temp_directory_path() / "zun-minisign-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    make_key("a");
    make_key("b");
    write_text(dir_ / "package", std::string(200'000, 'z') + "end");
  }
  ~Minisign() override { stdfs::remove_all(dir_); }

  // -W writes a key pair with no password, so minisign never stops to ask for one. The files are
  // name.pub and name.key in the test folder.
  void make_key(const std::string& name) {
    const std::string cmd = "minisign -G -W -p " + (dir_ / (name + ".pub")).string() + " -s " +
                            (dir_ / (name + ".key")).string() + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Signs the package; the signature file's text.
  std::string sign(const std::string& key, const std::string& comment, bool legacy = false) {
    const auto sig = dir_ / "package.minisig";
    // Removing the old signature first means a failed minisign run cannot hand back the previous
    // test's signature. The comment is placed in single quotes, so it must not hold one itself.
    stdfs::remove(sig);
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                            (dir_ / (key + ".key")).string() + " -m " + (dir_ / "package").string() + " -x " +
                            sig.string() + " -t '" + comment + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_text(sig);
  }
  // value() throws when the .pub file does not parse, which ends the test with an error.
  PublicKey key(const std::string& name) { return parse_public_key(read_text(dir_ / (name + ".pub"))).value(); }

  stdfs::path dir_;
};

TEST_F(Minisign, PrehashedAndLegacySignaturesOfTheRightKeyVerify) {
  // A default signature is prehashed and a -l (legacy) one is not. Both must verify and return the
  // trusted comment exactly as it was signed.
  for (bool legacy : {false, true}) {
    auto sig = parse_signature(sign("a", "timestamp:1 version:1.2.4", legacy));
    ASSERT_TRUE(sig) << sig.error().message;
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1 version:1.2.4");
    EXPECT_TRUE(verify_file(key("a"), *sig, dir_ / "package")) << legacy;
  }
}

TEST_F(Minisign, AnotherKeyATamperedByteOrCommentFail) {
  auto text = sign("a", "version:1.2.4");
  auto sig = parse_signature(text).value();
  // Key b's id differs from the signature's, so verification stops at the key check with its own
  // message.
  auto other = verify_file(key("b"), sig, dir_ / "package");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "the package was signed with another key");

  // The same key id with other key bytes: the signature itself fails.
  auto forged = key("b");
  // Giving b's key the id of a gets past the id check, so this failure can only come from checking
  // the signature bytes.
  forged.key_id = key("a").key_id;
  EXPECT_FALSE(verify_file(forged, sig, dir_ / "package"));

  auto bytes = read_text(dir_ / "package");
  // Flipping the low bit turns byte 100 from 'z' (0x7A) into '{' (0x7B): a one-byte change in a
  // large file must still be caught.
  bytes[100] ^= 1;
  write_text(dir_ / "tampered", bytes);
  auto tampered = verify_file(key("a"), sig, dir_ / "tampered");
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error().message, "the package's signature does not match");

  // The package is unchanged and only the trusted comment is edited, so the failure comes from the
  // comment's own signature.
  auto recommented = sig;
  recommented.trusted_comment = "version:9.9.9";
  auto comment = verify_file(key("a"), recommented, dir_ / "package");
  ASSERT_FALSE(comment);
  EXPECT_EQ(comment.error().message, "the trusted comment's signature does not match");
}

TEST(MinisignText, MalformedKeysAndSignaturesAreRefused) {
  // Each text is refused both as a key and as a signature: empty text, a comment line alone, a
  // line that is not base64, and a short base64 line with nothing after it.
  for (const char* text :
       {"", "untrusted comment: x\n", "untrusted comment: x\nnot base64!\n", "untrusted comment: x\nRWQ=\n"}) {
    EXPECT_FALSE(parse_public_key(text)) << text;
    EXPECT_FALSE(parse_signature(text)) << text;
  }
  EXPECT_FALSE(parse_signature("untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n"));
}

// Only a whole token, split by spaces or tabs, that begins with "version:" counts.
// "file:version:1.2.4" is one token with another prefix, so it gives "".
TEST(MinisignText, TheSignedVersionIsItsOwnToken) {
  EXPECT_EQ(signed_version("timestamp:1\tfile:zun\tversion:1.2.4"), "1.2.4");
  EXPECT_EQ(signed_version("version:1.2.4 hashed"), "1.2.4");
  EXPECT_EQ(signed_version("file:version:1.2.4"), "");
  EXPECT_EQ(signed_version("no version here"), "");
}

}  // namespace
}  // namespace zun::desktop::updater
