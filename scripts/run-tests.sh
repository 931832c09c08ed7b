#!/usr/bin/env bash
# Builds and runs every test twice: a release build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer; then the suite of
# host threads running operators at once under ThreadSanitizer (the tsan
# preset).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBPOLYCOMPAR_SANITIZE=address,undefined \
  -DORBPOLYCOMPAR_BUILD_BENCHMARKS=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan
