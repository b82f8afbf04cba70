#!/usr/bin/env bash
# Set up, configure, build and run every test.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DZUN_BUILD_TESTS=ON "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 600
