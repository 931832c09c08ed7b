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

# The Python package as users install it, into a throwaway environment,
# imported from elsewhere than the checkout.
scripts/install-python.sh build/venv-check
(cd build && venv-check/bin/python -c "import numpy, polycompar
mesh = polycompar.Mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2]])
assert polycompar.distance(mesh, [[0.25, 0.25, 2.0]]).distance[0] == 2.0
print('installed package:', polycompar.__file__)")

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBPOLYCOMPAR_SANITIZE=address,undefined \
  -DORBPOLYCOMPAR_BUILD_BENCHMARKS=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan
