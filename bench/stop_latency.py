#!/usr/bin/env python3
"""How long the tool takes to end after Ctrl-C, in each phase of a run.

Usage: bench/stop_latency.py [build/release/tools/polycompar/polycompar] [--runs N]

Writes its meshes to a scratch folder (the demo's spheres and a mesh of 2e6
triangles as OBJ text), starts a comparison, sends SIGINT once the run is in
the phase (reading, sampling, distances) and prints, per phase, the exit codes
and the seconds from the signal to the end of the process. The goal is half a
second in every phase; the figures move with the machine's load, so compare
runs of one session.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time


def write_grid_obj(path, n):
    """A folded n x n grid as OBJ: 2 n^2 triangles, slow to read."""
    with open(path, "w") as out:
        for i in range(n + 1):
            out.write("".join(f"v {i} {j} {(i * j) % 7}\n" for j in range(n + 1)))
        for i in range(n):
            rows = []
            for j in range(n):
                a = i * (n + 1) + j + 1
                b, c, d = a + 1, a + n + 1, a + n + 2
                rows.append(f"f {a} {b} {d}\nf {a} {d} {c}\n")
            out.write("".join(rows))


def stop_after(tool, folder, arguments, marker, delay):
    """Seconds from SIGINT to the end of a run signalled `delay` s after `marker` appears."""
    out_path = os.path.join(folder, "run.out")
    with open(out_path, "w") as out, open(os.devnull, "w") as err:
        run = subprocess.Popen([tool] + arguments, stdout=out, stderr=err, cwd=folder)
        started = time.monotonic()
        while marker not in open(out_path).read():
            if run.poll() is not None or time.monotonic() - started > 120:
                run.kill()
                return None, None
            time.sleep(0.002)
        time.sleep(delay)
        signalled = time.monotonic()
        run.send_signal(signal.SIGINT)
        code = run.wait()
        return code, time.monotonic() - signalled


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tool", nargs="?", default="build/release/tools/polycompar/polycompar")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    tool = os.path.abspath(options.tool)
    with tempfile.TemporaryDirectory(prefix="polycompar-stop-") as folder:
        subprocess.run([tool, "demo", "--out-dir", "demo", "--quiet"], cwd=folder, check=True)
        write_grid_obj(os.path.join(folder, "grid.obj"), 1000)
        spheres = ["compare", "demo/sphere.ply", "demo/bumped-sphere.ply", "--allow-large"]
        phases = [
            # The header line comes once both meshes are read: signal at once.
            ("reading", ["compare", "grid.obj", "grid.obj"], "", 0.5),
            ("sampling", spheres + ["--samples", "4e7", "--a2b", "m.csv"], "sampling steps", 0.3),
            ("distances", spheres + ["--samples", "2e7", "--threads", "2"], "sampling steps", 4.0),
        ]
        print(f"{'phase':<10} {'exit codes':<16} seconds from SIGINT to exit")
        for name, arguments, marker, delay in phases:
            results = [stop_after(tool, folder, arguments, marker, delay) for _ in range(options.runs)]
            codes = " ".join(str(code) for code, _ in results)
            seconds = " ".join("-" if s is None else f"{s:.3f}" for _, s in results)
            print(f"{name:<10} {codes:<16} {seconds}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
