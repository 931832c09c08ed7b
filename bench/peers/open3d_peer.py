"""Open3D's RaycastingScene (Embree) on the peer benchmark's cases.

Usage: open3d_peer.py OUT

Reads the cases that polycompar_peer_bench wrote in OUT and appends one row
per measure to OUT/results.csv. Open3D works in single precision: meshes and
points are rounded to float32 before the clock starts.

Debian's python3-open3d 0.16 leaves each Embree ray's mask at 0 while Debian's
Embree is built with ray masks, so without the mask shim (run.sh preloads it)
every ray misses: count_intersections and the sign of compute_signed_distance
are then measured only when a probe ray hits. Open3D 0.16 has no
list_intersections; count_intersections walks every crossing of each ray the
same way and is measured in its place.
"""

import csv
import json
import pathlib
import sys
import time

import numpy as np
import open3d as o3d

REPEAT = 2


def best_of(run):
    best = None
    for _ in range(REPEAT):
        start = time.perf_counter()
        result = run()
        seconds = time.perf_counter() - start
        if best is None or seconds < best[0]:
            best = (seconds, result)
    return best


def rays_reach_embree():
    """True when a ray through a unit triangle hits it."""
    scene = o3d.t.geometry.RaycastingScene()
    scene.add_triangles(o3d.core.Tensor(np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], dtype=np.float32)),
                        o3d.core.Tensor(np.array([[0, 1, 2]], dtype=np.uint32)))
    ray = o3d.core.Tensor(np.array([[0.2, 0.2, -1, 0, 0, 1]], dtype=np.float32))
    return int(scene.count_intersections(ray).numpy()[0]) == 1


class Rows:
    def __init__(self, path):
        self.out = open(path, "a", newline="")
        self.writer = csv.writer(self.out)

    def write(self, case, operation, set_name, count, threads, build, query, note, check):
        self.writer.writerow(["open3d", operation, case["name"], case["triangles"], set_name, count, threads,
                              f"{build:.6f}", f"{query:.6f}", note, check])
        self.out.flush()
        print(f"  open3d {operation:<16} {set_name:<6} {threads:2d} threads: build {build:.3f} s, query {query:.3f} s")


def run_case(out, case, threads, rows, rays_work):
    stem = out / case["name"]
    vertices = np.fromfile(f"{stem}.vertices.f64").reshape(-1, 3).astype(np.float32)
    triangles = np.fromfile(f"{stem}.triangles.i32", dtype=np.int32).reshape(-1, 3).astype(np.uint32)
    start = time.perf_counter()
    scene = o3d.t.geometry.RaycastingScene()
    scene.add_triangles(o3d.core.Tensor(vertices), o3d.core.Tensor(triangles))
    # Embree commits the scene at the first query: part of the build.
    scene.compute_distance(o3d.core.Tensor(vertices[:1]))
    build = time.perf_counter() - start
    diagonal = case["diagonal"]

    for set_name in case["sets"]:
        points = o3d.core.Tensor(np.fromfile(f"{stem}.{set_name}.f64").reshape(-1, 3).astype(np.float32))
        ours = np.fromfile(f"{stem}.{set_name}.ours.f64")
        count = len(ours)
        for t in threads:
            seconds, d = best_of(lambda: scene.compute_distance(points, nthreads=t).numpy())
            check = float(np.max(np.abs(d - ours))) / diagonal
            rows.write(case, "distance", set_name, count, t, build, seconds, "compute_distance (float32)", check)
            if not rays_work:
                continue
            seconds, d = best_of(lambda: scene.compute_signed_distance(points, nthreads=t).numpy())
            check = float(np.max(np.abs(np.abs(d) - ours))) / diagonal
            rows.write(case, "signed distance", set_name, count, t, build, seconds,
                       "compute_signed_distance (float32; ray-mask shim)", check)

    if not rays_work or case.get("rays", 1) == 0:
        return
    xy = np.fromfile(f"{stem}.rays.f64").reshape(-1, 2)
    below = case["zmin"] - 0.1 * diagonal
    rays = np.zeros((len(xy), 6), dtype=np.float32)
    rays[:, 0:2] = xy
    rays[:, 2] = below
    rays[:, 5] = 1.0
    rays = o3d.core.Tensor(rays)
    ours = np.fromfile(f"{stem}.rays.ours.i32", dtype=np.int32)
    for t in threads:
        seconds, counts = best_of(lambda: scene.count_intersections(rays, nthreads=t).numpy())
        check = int(np.count_nonzero(counts.astype(np.int32) != ours))
        rows.write(case, "rays", "rays", len(xy), t, build, seconds,
                   "count_intersections (no list_intersections in 0.16; ray-mask shim)", check)


def main():
    out = pathlib.Path(sys.argv[1])
    threads = [int(line) for line in open(out / "threads.txt") if line.strip()]
    rays_work = rays_reach_embree()
    if not rays_work:
        print("Open3D: rays miss (ray-mask shim not preloaded): count_intersections and "
              "compute_signed_distance skipped")
    rows = Rows(out / "results.csv")
    for line in open(out / "cases.jsonl"):
        case = json.loads(line)
        print(f"{case['name']}: Open3D {o3d.__version__}")
        run_case(out, case, threads, rows, rays_work)


if __name__ == "__main__":
    main()
