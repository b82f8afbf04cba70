#include "base/compress/gzip.h"

#include <zlib.h>

#include <limits>

namespace zun::compress {
namespace {

// windowBits 15 plus 16: zlib writes the gzip header and trailer itself.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemLevel = 8;

CompressError zlib_error(const char* step, int code, const z_stream& s) {
  return CompressError{std::string("gzip ") + step + " failed: " + (s.msg ? s.msg : zError(code))};
}

}  // namespace

Result<std::vector<std::uint8_t>, CompressError> gzip(std::span<const std::uint8_t> data) {
  // One deflate call: input and output must each fit zlib's 32-bit counters.
  if (data.size() > std::numeric_limits<uInt>::max() / 2) return std::unexpected(CompressError{"gzip input too large"});
  z_stream s{};
  int rc = deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return std::unexpected(zlib_error("init", rc, s));
  // deflateBound counts the gzip wrapper too, so one pass with Z_FINISH always ends.
  std::vector<std::uint8_t> out(deflateBound(&s, static_cast<uLong>(data.size())));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  rc = deflate(&s, Z_FINISH);
  const std::size_t written = out.size() - s.avail_out;
  deflateEnd(&s);
  if (rc != Z_STREAM_END) return std::unexpected(zlib_error("deflate", rc, s));
  out.resize(written);
  out.shrink_to_fit();
  return out;
}

}  // namespace zun::compress
