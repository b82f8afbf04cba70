// The same decoder, built with -march=haswell (see CMakeLists.txt) so that its
// on-demand code uses the library's AVX2 kernel.
#define ZUN_SIMDJSON_VARIANT avx2
#define ZUN_SIMDJSON_FACTORY make_simdjson_decoder_avx2
#include "simdjson_decode.cpp"
