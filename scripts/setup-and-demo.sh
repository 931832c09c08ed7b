#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine, builds, installs the Python
# package into .venv, and runs the tool's built-in comparison.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
scripts/install-python.sh .venv
build/release/tools/polycompar/polycompar demo "$@"
