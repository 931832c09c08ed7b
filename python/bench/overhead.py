"""What the Python module adds to the C++ run: polycompar.distance on 1e6 points against the
same run in C++ (OverheadReference.cpp: container filled, distance run, distances read), on
the same mesh file and points. The runs alternate, one C++ run then one Python run, and the figure
is the median of each pair's ratio, so that a busy machine slows both sides of a pair alike.
Target: at most 5 %. Also how long Ctrl-C takes to end a one-thread run.

    cmake --build build/release --target polycompar_python polycompar_python_overhead_reference
    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/overhead.py [--threads N]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy as np

import polycompar

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))
from conftest import icosphere_arrays  # noqa: E402  (the test suite's mesh builder)


def write_off(path, vertices, triangles):
    with open(path, "w") as file:
        file.write(f"OFF\n{len(vertices)} {len(triangles)} 0\n")
        np.savetxt(file, vertices, fmt="%.17g")
        np.savetxt(file, np.column_stack([np.full(len(triangles), 3), triangles]), fmt="%d")


def python_times(mesh, points, repetitions, threads):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        polycompar.distance(mesh, points, threads=threads)
        times.append(time.perf_counter() - start)
    return times


def cpp_times(reference, mesh_file, points_file, repetitions, threads):
    command = [str(reference), str(mesh_file), str(points_file), str(repetitions)]
    command += [str(threads)] if threads else []
    return [float(line) for line in subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()]


def interrupt_latency(mesh, points, delay=0.3):
    """Seconds from SIGINT to the KeyboardInterrupt of a one-thread distance run."""
    sent = []

    def interrupt():
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(delay, interrupt)
    timer.start()
    try:
        polycompar.distance(mesh, points, threads=1)
    except KeyboardInterrupt:
        return time.perf_counter() - sent[0]
    finally:
        timer.cancel()
    return float("nan")  # the run ended before the signal


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reference", type=Path, help="the C++ executable (default: beside the module's build)")
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--levels", type=int, default=6, help="mesh refinement: 8 * 4**levels triangles")
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--threads", type=int, default=None)
    arguments = parser.parse_args()
    reference = arguments.reference or (Path(polycompar.__file__).resolve().parents[1] / "bench" /
                                        "polycompar_python_overhead_reference")

    vertices, triangles = icosphere_arrays(arguments.levels)
    rng = np.random.default_rng(1)
    near = vertices[rng.integers(len(vertices), size=arguments.points // 2)] * rng.uniform(0.9, 1.1, (arguments.points // 2, 1))
    spread = rng.normal(scale=0.8, size=(arguments.points - len(near), 3))
    points = np.concatenate([near, spread])
    with tempfile.TemporaryDirectory() as folder:
        mesh_file, points_file = Path(folder) / "mesh.off", Path(folder) / "points.f64"
        write_off(mesh_file, vertices, triangles)
        points.astype(np.float64).tofile(points_file)
        mesh = polycompar.read_mesh(mesh_file)
        python_times(mesh, points, 1, arguments.threads)  # warm-up: pages, thread pool
        cpp, python = [], []
        for _ in range(arguments.pairs):
            cpp += cpp_times(reference, mesh_file, points_file, 1, arguments.threads)
            python += python_times(mesh, points, 1, arguments.threads)
        latencies = [interrupt_latency(mesh, points) for _ in range(3)]

    ratios = [p / c for p, c in zip(python, cpp)]
    print(f"mesh {len(triangles)} triangles, {arguments.points} points, threads {arguments.threads or 'all'}, "
          f"{len(cpp)} pairs of runs")
    print(f"C++     median {statistics.median(cpp):.4f} s  (min {min(cpp):.4f})")
    print(f"Python  median {statistics.median(python):.4f} s  (min {min(python):.4f})")
    print(f"overhead {100 * (statistics.median(ratios) - 1):+.1f} % of the C++ run (median of the pairs' ratios; "
          f"quartiles {100 * (statistics.quantiles(ratios)[0] - 1):+.1f} %, "
          f"{100 * (statistics.quantiles(ratios)[2] - 1):+.1f} %; target <= 5 %)")
    print("Ctrl-C to KeyboardInterrupt: " + ", ".join(f"{1000 * t:.0f} ms" for t in latencies))


if __name__ == "__main__":
    main()
