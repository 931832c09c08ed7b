#!/usr/bin/env bash
# Installs the Python package polycompar into a virtual environment (default
# .venv) that sees Debian's numpy, dask and pytest, from this checkout only:
# nothing is downloaded (pip --no-index, no build isolation).
set -euo pipefail
cd "$(dirname "$0")/.."
venv=${1:-.venv}
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --quiet --no-build-isolation --no-index ./python
echo "polycompar installed in $venv: $venv/bin/python -c 'import polycompar'"
