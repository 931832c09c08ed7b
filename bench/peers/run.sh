#!/usr/bin/env bash
# The peer benchmark in one command: this library against CGAL's AABB tree,
# Open3D's RaycastingScene and CloudCompare's command line on the same
# meshes, points and rays, on 1 thread and on all cores; prints one table.
#
#   bench/peers/run.sh [--install] [--build-dir DIR] [--out DIR] [--rounds N] [BENCH OPTIONS]
#
#   --install    installs the missing peers first (Debian: python3-open3d,
#                cloudcompare; libcgal-dev comes with scripts/install-deps.sh)
#   --build-dir  where to build (default build/peers-bench)
#   --out        where the inputs and results go (default BUILD_DIR/peer-results)
#   --rounds N   measures everything N times (default 1), each round in
#                OUT/round-1 ... OUT/round-N, ours first in odd rounds and the
#                peers first in even ones; the table then gives median times and,
#                for every ratio, the median of the ratios taken within one round
#                (with their range on the target lines): the host's speed drifts
#                by up to half over minutes, and a ratio of times minutes apart
#                follows the host
#   BENCH OPTIONS go to polycompar_peer_bench:
#                --shapes sphere,knot,tree,blob  the generated meshes (default all;
#                             "none": only --mesh files). sphere fills its box with
#                             even triangles; knot (a knot tube), tree (a tree of
#                             tubes) and blob (a spiky ball) are scan-like: thin parts
#                             in a mostly empty box, triangle areas spread a
#                             hundredfold and more
#                --sizes S,...  triangles of each generated mesh (default 2e4,2e5;
#                             2e4 to 3e6), --large adds 2e6
#                --mesh FILE  a real mesh (repeatable), --points N (near and box
#                             sets), --rays N, --samples N (per side of the whole
#                             comparisons), --threads 1,N, --caps C,..., --repeat R,
#                             --sets near,box, --no-cgal; 0 points, rays or samples
#                             leave that measure out
#
# The table gives every measure, then one line per operation, mesh, point set
# and thread count (ours against each peer) with the speed-up from the fewest
# threads to the most, then the targets. Peers that are not installed are
# skipped with a line that says so.
#
# To get the generated meshes as files (binary PLY, each with its comparison
# partner NAME.other.ply), without measuring:
#   build/peers-bench/bench/peers/polycompar_peer_bench --write-meshes DIR \
#       --shapes knot,tree --sizes 2e4,2e6
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/peers-bench"
out=""
install=0
rounds=1
bench_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --install) install=1 ;;
    --build-dir) build="$(realpath -m "$2")"; shift ;;
    --out) out="$(realpath -m "$2")"; shift ;;
    --rounds) rounds="$2"; shift ;;
    --mesh) bench_args+=("$1" "$(realpath "$2")"); shift ;;
    *) bench_args+=("$1") ;;
  esac
  shift
done
out="${out:-$build/peer-results}"
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "--rounds needs a whole number of 1 or more, not '$rounds'" >&2
  exit 1
fi

python_with_open3d() {
  for candidate in python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c 'import open3d' >/dev/null 2>&1; then
      command -v "$candidate"
      return
    fi
  done
}

if [ "$install" = 1 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  missing=()
  [ -n "$(python_with_open3d)" ] || missing+=(python3-open3d)
  command -v CloudCompare >/dev/null 2>&1 || missing+=(cloudcompare)
  dpkg -s libcgal-dev >/dev/null 2>&1 || missing+=(libcgal-dev)
  if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORBPOLYCOMPAR_BUILD_TESTS=OFF >"$build/peer-build.log"
if grep -q "polycompar_peer_bench is not built" "$build/peer-build.log"; then
  echo "polycompar_peer_bench needs CGAL (Debian libcgal-dev): run with --install" >&2
  exit 1
fi
if ! cmake --build "$build" -j "$(nproc)" --target polycompar_peer_bench polycompar_embree_mask_shim \
    >>"$build/peer-build.log" 2>&1; then
  tail -30 "$build/peer-build.log" >&2
  exit 1
fi
bench="$build/bench/peers/polycompar_peer_bench"
shim="$build/bench/peers/libpolycompar_embree_mask_shim.so"

measure_ours() {
  echo "== ours and CGAL"
  "$bench" --out "$1" "${bench_args[@]}"
}

measure_peers() {
  echo "== Open3D"
  py="$(python_with_open3d)"
  if [ -z "$py" ]; then
    echo "Open3D: skipped (python3-open3d is not installed)"
  elif [ -f "$shim" ]; then
    LD_PRELOAD="$shim" "$py" "$here/open3d_peer.py" "$1"
  else
    echo "Open3D: the ray-mask shim was not built; its ray queries will be skipped"
    "$py" "$here/open3d_peer.py" "$1"
  fi

  echo "== CloudCompare"
  if command -v CloudCompare >/dev/null 2>&1; then
    python3 "$here/cloudcompare_peer.py" "$1" "$(command -v CloudCompare)"
  else
    echo "CloudCompare: skipped (cloudcompare is not installed)"
  fi
}

if [ "$rounds" = 1 ]; then
  measure_ours "$out"
  measure_peers "$out"
else
  # The table reads OUT/results.csv before any round: a single run's must
  # not stand in for these rounds, nor a longer earlier series' last rounds
  # join them.
  rm -f "$out/results.csv"
  rm -rf "$out"/round-*
  for ((r = 1; r <= rounds; r++)); do
    dir="$out/round-$r"
    echo "==== round $r of $rounds"
    if ((r % 2 == 1)); then
      measure_ours "$dir"
      measure_peers "$dir"
      continue
    fi
    # The peers read the cases and compare with our answers, which the
    # previous round (always one of ours first) wrote: the meshes, points
    # and rays come from fixed seeds and our answers from this same build,
    # so its files are the ones this round's run would write, at no cost
    # to the clock and with no new way of writing inputs.
    mkdir -p "$dir"
    find "$out/round-$((r - 1))" -maxdepth 1 -type f ! -name results.csv -exec cp -p -t "$dir" {} +
    measure_peers "$dir"
    # Our bench starts its results file afresh; the peers' rows (no header
    # line: they append) are put back behind ours.
    if [ -f "$dir/results.csv" ]; then mv "$dir/results.csv" "$dir/peer-rows.csv"; fi
    measure_ours "$dir"
    if [ -f "$dir/peer-rows.csv" ]; then
      cat "$dir/peer-rows.csv" >>"$dir/results.csv"
      rm "$dir/peer-rows.csv"
    fi
  done
fi

echo
python3 "$here/table.py" "$out"
