#!/usr/bin/env bash
# The Debian packages the build, the tests and the tool need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake git pkg-config \
  libtbb-dev libgtest-dev libgmock-dev libbenchmark-dev \
  libassimp-dev libcli11-dev nlohmann-json3-dev \
  libcgal-dev libeigen3-dev \
  clang-14 libclang-rt-14-dev \
  libstb-dev zlib1g-dev \
  python3-dev python3-venv python3-setuptools python3-wheel pybind11-dev python3-pybind11 \
  python3-numpy python3-pytest python3-dask python3-distributed
# The viewers and the browser that the tool's outputs are tested in (the
# tests skip, saying so, where one is missing).
$SUDO apt-get install -y --no-install-recommends \
  cloudcompare meshlab chromium xvfb xauth
