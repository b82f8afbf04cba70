#pragma once
// A small asset table compressed at test time, so that path rules are tested against
// names that do not change with each page build.

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include "desktop_assets/page_assets.h"

namespace zun::assets::testing {

class FixtureTable {
 public:
  void add(std::string path, std::string content_type, const std::string& plain) {
    std::string packed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
    std::size_t size = packed.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                          reinterpret_cast<std::uint8_t*>(packed.data()));
    packed.resize(size);
    store_.push_back(std::move(path));
    const std::string& p = store_.back();
    store_.push_back(std::move(content_type));
    const std::string& t = store_.back();
    store_.push_back(std::move(packed));
    const std::string& c = store_.back();
    files_.push_back(EmbeddedFile{p, t, c, plain.size(), ""});
  }

  // A file whose stored stream is damaged: the size says one thing, the bytes another.
  void add_corrupt(std::string path) {
    store_.push_back(std::move(path));
    const std::string& p = store_.back();
    store_.push_back("\x1b\x03\x00\xff\xff\xff");
    files_.push_back(EmbeddedFile{p, "text/plain", store_.back(), 100, ""});
  }

  std::vector<CspHash> script_hashes{{CspHash::Kind::script, "'sha256-boot'"},
                                     {CspHash::Kind::script, "'sha256-bundle'"}};
  std::vector<CspHash> page_own;
  std::vector<PageHashes> pages;

  PageAssets assets() {
    pages = {PageHashes{"/index.html", page_own}};
    return PageAssets(files_, script_hashes, pages);
  }

 private:
  std::deque<std::string> store_;
  std::vector<EmbeddedFile> files_;
};

}  // namespace zun::assets::testing
