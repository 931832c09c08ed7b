"""CloudCompare's command line on the peer benchmark's cases, headless.

Usage: cloudcompare_peer.py OUT [CLOUDCOMPARE]

Cloud-to-mesh distances: -C2M_DIST on the same point files, -MAX_TCOUNT for
the threads; the times are CloudCompare's own, from its log
("[computeApproxDistances]" as the build, "[ComputeDistances]" as the
query), which it prints to 0.01 s. Whole comparisons: for each direction
-SAMPLE_MESH POINTS with our sample count, then -C2M_DIST against the other
mesh; the time is CloudCompare's "Processed finished in" less that of a run
that only loads the two meshes.
"""

import csv
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 3600


def run_cloudcompare(program, arguments):
    """CloudCompare's log of one silent run."""
    with tempfile.TemporaryDirectory() as work:
        log = pathlib.Path(work) / "log.txt"
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=work)
        command = [program, "-SILENT", "-LOG_FILE", str(log), "-AUTO_SAVE", "OFF"] + arguments
        subprocess.run(command, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=TIMEOUT_SECONDS, check=False)
        return log.read_text(errors="replace") if log.exists() else ""


def logged_seconds(log, label):
    times = re.findall(re.escape(label) + r"\s*([0-9.]+) s", log)
    if not times:
        raise RuntimeError(f"CloudCompare's log has no '{label}':\n{log[-2000:]}")
    return sum(float(t) for t in times)


class Rows:
    def __init__(self, path):
        self.out = open(path, "a", newline="")
        self.writer = csv.writer(self.out)

    def write(self, case, operation, set_name, count, threads, build, query, note):
        self.writer.writerow(["cloudcompare", operation, case["name"], case["triangles"], set_name, count, threads,
                              f"{build:.6f}", f"{query:.6f}", note, -1])
        self.out.flush()
        print(f"  cloudcompare {operation:<10} {set_name:<7} {threads:2d} threads: "
              f"build {build:.2f} s, query {query:.2f} s")


def point_count(ply):
    with open(ply, "rb") as f:
        for line in f:
            if line.startswith(b"element vertex"):
                return int(line.split()[2])
    raise RuntimeError(f"{ply}: no vertex count")


def distances(program, out, case, threads, rows):
    stem = out / case["name"]
    for set_name in case["sets"]:
        points = f"{stem}.{set_name}.ply"
        for t in threads:
            log = run_cloudcompare(program, ["-O", points, "-O", f"{stem}.ply", "-C2M_DIST", "-MAX_TCOUNT", str(t)])
            rows.write(case, "distance", set_name, point_count(points), t,
                       logged_seconds(log, "[computeApproxDistances] Time:"),
                       logged_seconds(log, "[ComputeDistances] Time:"), "-C2M_DIST (own log times)")


def comparisons(program, out, case, threads, rows):
    samples = case["samples"]
    if samples[0] <= 0:
        return
    stem = out / case["name"]
    meshes = [f"{stem}.ply", f"{stem}.other.ply"]
    loading = logged_seconds(run_cloudcompare(program, ["-O", meshes[0], "-O", meshes[1]]), "Processed finished in")
    for t in threads:
        total = 0.0
        for side in (0, 1):
            log = run_cloudcompare(program, ["-O", meshes[side], "-SAMPLE_MESH", "POINTS", str(samples[side]),
                                             "-CLEAR_MESHES", "-O", meshes[1 - side], "-C2M_DIST",
                                             "-MAX_TCOUNT", str(t)])
            total += logged_seconds(log, "Processed finished in") - loading
        rows.write(case, "compare", "samples", samples[0] + samples[1], t, 0.0, total,
                   "-SAMPLE_MESH POINTS then -C2M_DIST each way (less loading)")


def main():
    # CloudCompare is handed absolute paths: it may not run in our folder.
    out = pathlib.Path(sys.argv[1]).resolve()
    program = sys.argv[2] if len(sys.argv) > 2 else "CloudCompare"
    threads = [int(line) for line in open(out / "threads.txt") if line.strip()]
    rows = Rows(out / "results.csv")
    for line in open(out / "cases.jsonl"):
        case = json.loads(line)
        print(f"{case['name']}: CloudCompare")
        distances(program, out, case, threads, rows)
        comparisons(program, out, case, threads, rows)


if __name__ == "__main__":
    main()
