"""Prints the peer table from OUT/results.csv, then the targets.

Usage: table.py OUT

points/s is the number of queries over the query time. "ours x query" is our
points per second over the peer's, on the same operation, mesh, point set
and threads; "ours x run" compares our whole run (build + query: our
operator builds its voxel lists at every run) with the peer's query alone,
the peer keeping its tree between calls.
"""

import csv
import pathlib
import sys

PEER_ORDER = {"ours": 0, "cloudcompare": 1, "cgal": 2, "open3d": 3}
DISTANCE_PEERS = ("open3d", "cgal", "cloudcompare")


def load(path):
    rows = []
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            r["triangles"] = int(r["triangles"])
            r["count"] = int(r["count"])
            r["threads"] = int(r["threads"])
            r["build_s"] = float(r["build_s"])
            r["query_s"] = float(r["query_s"])
            r["check"] = float(r["check"])
            rows.append(r)
    return rows


def key(r):
    operation = "distance" if r["operation"] == "distance@cap" else r["operation"]
    return (r["mesh"], operation, r["set"], r["threads"])


def rate(count, seconds):
    return count / seconds if seconds > 0 else float("inf")


def human(value):
    for unit, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if value >= scale:
            return f"{value / scale:.2f}{unit}"
    return f"{value:.0f}"


def check_text(r):
    if r["check"] < 0:
        return ""
    if r["operation"] == "rays":
        return f"{int(r['check'])} rays differ"
    return f"max|d-ours| {r['check']:.1e} diag"


def print_table(rows):
    ours = {key(r): r for r in rows if r["peer"] == "ours" and r["operation"] != "distance@cap"}
    header = ("peer", "operation", "mesh", "triangles", "set", "points", "threads", "build s", "query s",
              "points/s", "ours x query", "ours x run", "check / note")
    lines = [header]
    order = sorted(rows, key=lambda r: (r["triangles"], r["mesh"], r["operation"], r["set"], r["threads"],
                                        PEER_ORDER.get(r["peer"], 9)))
    for r in order:
        mine = ours.get(key(r))
        versus_query = versus_run = ""
        if mine is not None and r["peer"] != "ours" and r["query_s"] > 0:
            versus_query = f"{r['query_s'] / mine['query_s']:.2f}"
            versus_run = f"{r['query_s'] / (mine['build_s'] + mine['query_s']):.2f}"
        note = "; ".join(t for t in (check_text(r), r["note"]) if t)
        lines.append((r["peer"], r["operation"], r["mesh"], str(r["triangles"]), r["set"], str(r["count"]),
                      str(r["threads"]), f"{r['build_s']:.3f}", f"{r['query_s']:.3f}",
                      human(rate(r["count"], r["query_s"])), versus_query, versus_run, note))
    widths = [max(len(line[i]) for line in lines) for i in range(len(header) - 1)]
    for line in lines:
        print("  ".join(cell.ljust(w) for cell, w in zip(line, widths)) + "  " + line[-1])


def fastest(rows, mesh, operation, set_name, threads, peers):
    candidates = [r for r in rows if r["peer"] in peers and (r["mesh"], r["operation"], r["set"], r["threads"]) ==
                  (mesh, operation, set_name, threads) and r["query_s"] > 0]
    return min(candidates, key=lambda r: r["query_s"], default=None)


def print_targets(rows):
    print("\nTargets (ours x = the peer's query time over our whole run):")
    for mine in rows:
        if mine["peer"] != "ours":
            continue
        whole = mine["build_s"] + mine["query_s"]
        goal = None
        if mine["operation"] == "distance" and mine["set"] == "near" and mine["triangles"] <= 250000:
            goal, peers = 1.5, DISTANCE_PEERS
        elif mine["operation"] == "distance" and mine["set"] == "box":
            goal, peers = 1.0, ("open3d",)
        elif mine["operation"] == "compare":
            goal, peers = 1.0, ("cloudcompare",)
        if goal is None:
            continue
        best = fastest(rows, mine["mesh"], mine["operation"], mine["set"], mine["threads"], peers)
        if best is None:
            print(f"  {mine['operation']} {mine['set']} {mine['mesh']} {mine['threads']} threads: no peer measured")
            continue
        ratio = best["query_s"] / whole
        verdict = "met" if ratio >= goal else "MISSED"
        print(f"  {mine['operation']:<8} {mine['set']:<7} {mine['mesh']:<14} {mine['threads']:2d} threads: "
              f"{ratio:5.2f} x {best['peer']} (target {goal} x) {verdict}")


def main():
    rows = load(pathlib.Path(sys.argv[1]) / "results.csv")
    print_table(rows)
    print_targets(rows)


if __name__ == "__main__":
    main()
