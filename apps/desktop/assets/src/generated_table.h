#pragma once
// The tables that web/tools/embed-assets.mjs generates from the built page.

#include <array>

#include "desktop_assets/page_assets.h"

namespace zun::assets::generated {

extern const std::array<EmbeddedFile, 8> kFiles;
extern const std::array<CspHash, 2> kGlobalScriptHashes;
extern const std::array<PageHashes, 1> kPageHashes;

}  // namespace zun::assets::generated
