#!/usr/bin/env bash
# Set up, configure, build and run every test.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
# Compiler caches keyed on relative paths, so clones in other folders share them.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# Tests build lightly optimised without debug info: template-heavy units compile
# about twice as fast, and assertions stay on.
cmake -S . -B "$BUILD_DIR" -G Ninja -DZUN_BUILD_TESTS=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1 "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 600
