"""Prints the peer tables from OUT/results.csv, then the targets.

Usage: table.py OUT

From the rounds of run.sh --rounds N (OUT/round-1/results.csv ...), it
prints the tables of all rounds together: each row's times are the median
over the rounds, and every ratio and speed-up is the median of the
ratios taken within each round, with the range of those ratios on each
target line. The host's speed drifts over minutes: a ratio of two
medians taken minutes apart would follow the host, while the two times of
one round's ratio were measured close together.

points/s is the number of queries over the query time. "ours x query" is our
points per second over the peer's, on the same operation, mesh, point set
and threads; "ours x run" compares our whole run (build + query: our
operator builds its voxel lists at every run) with the peer's query alone,
the peer keeping its tree between calls.

The second table has one line per operation, mesh, point set and thread
count: our whole run's rate and each peer's query rate with "ours x run",
then a line of speed-ups from the fewest threads to the most (the time on
the fewest over the time on the most; ours: the whole run).

A row with no work (no points, no rays, or a time below the clock's step)
has no rate and no ratio: its cells stay empty ("-" for a rate).
"""

import csv
import pathlib
import re
import statistics
import sys

PEER_ORDER = {"ours": 0, "cloudcompare": 1, "cgal": 2, "open3d": 3}
OPERATION_ORDER = {"distance": 0, "signed distance": 1, "rays": 2, "compare": 3}
DISTANCE_PEERS = ("open3d", "cgal", "cloudcompare")
# Targets: ours (whole run) over the best of the peers (query), and the
# share of the threads our speed-up reaches.
NEAR_GOAL, SPREAD_GOAL, COMPARE_GOAL, SPEED_UP_SHARE = 1.5, 1.5, 1.5, 0.8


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


def with_rounds(rows):
    """Rows of a single results file: each is its own only round."""
    for r in rows:
        r["rounds"] = {1: dict(r)}
    return rows


def combine(rounds):
    """One row per measure of the rounds ({number: rows}): the median
    times, the first round's note, the worst check, and each round's row
    under "rounds" for the ratios."""
    combined = {}
    for number, rows in sorted(rounds.items()):
        seen = {}
        for r in rows:
            # The voxel-cap rows of one mesh share everything but the note,
            # which carries the memory of that run: told apart by their order.
            identity = (r["peer"], r["operation"], r["mesh"], r["set"], r["threads"])
            seen[identity] = seen.get(identity, -1) + 1
            combined.setdefault(identity + (seen[identity],), {})[number] = r
    out = []
    for by_round in combined.values():
        first = dict(next(iter(by_round.values())))
        first["build_s"] = statistics.median(r["build_s"] for r in by_round.values())
        first["query_s"] = statistics.median(r["query_s"] for r in by_round.values())
        first["check"] = max(r["check"] for r in by_round.values())
        first["rounds"] = by_round
        out.append(first)
    return out


def per_round(measure, *rows):
    """measure(...) of the rows' rounds, within each round that has them
    all; the rounds that give no value (no work) are left out."""
    if any(r is None for r in rows):
        return []
    common = set.intersection(*(set(r["rounds"]) for r in rows))
    values = (measure(*(r["rounds"][n] for r in rows)) for n in sorted(common))
    return [v for v in values if v is not None]


def median(values):
    return statistics.median(values) if values else None


def ratio_over_rounds(measure, *rows):
    return median(per_round(measure, *rows))


def key(r):
    operation = "distance" if r["operation"] == "distance@cap" else r["operation"]
    return (r["mesh"], operation, r["set"], r["threads"])


def ratio(numerator, denominator):
    """numerator / denominator, None when either side measured nothing."""
    if numerator is None or denominator is None or numerator <= 0 or denominator <= 0:
        return None
    return numerator / denominator


def rate(count, seconds):
    return ratio(count, seconds)


def whole(r):
    """The time a row is compared on: our whole run, a peer's query; None
    for a row with no work."""
    if r is None or r["count"] <= 0:
        return None
    return r["build_s"] + r["query_s"] if r["peer"] == "ours" else r["query_s"]


def query(r):
    return None if r is None or r["count"] <= 0 else r["query_s"]


def human(value):
    if value is None:
        return "-"
    for unit, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if value >= scale:
            return f"{value / scale:.2f}{unit}"
    return f"{value:.0f}"


def times(value):
    return "" if value is None else f"{value:.2f}"


def check_text(r):
    if r["check"] < 0:
        return ""
    if r["operation"] == "rays":
        return f"{int(r['check'])} rays differ"
    return f"max|d-ours| {r['check']:.1e} diag"


def mesh_order(mesh, triangles):
    """Meshes of one shape together, smallest first."""
    return (re.sub(r"\d+$", "", mesh), triangles, mesh)


def print_lines(lines):
    widths = [max(len(line[i]) for line in lines) for i in range(len(lines[0]) - 1)]
    for line in lines:
        print(("  ".join(cell.ljust(w) for cell, w in zip(line, widths)) + "  " + line[-1]).rstrip())


def print_table(rows):
    ours = {key(r): r for r in rows if r["peer"] == "ours" and r["operation"] != "distance@cap"}
    header = ("peer", "operation", "mesh", "triangles", "set", "points", "threads", "build s", "query s",
              "points/s", "ours x query", "ours x run", "check / note")
    lines = [header]
    order = sorted(rows, key=lambda r: (mesh_order(r["mesh"], r["triangles"]), r["operation"], r["set"],
                                        r["threads"], PEER_ORDER.get(r["peer"], 9)))
    for r in order:
        mine = ours.get(key(r))
        versus_query = versus_run = None
        if mine is not None and r["peer"] != "ours":
            versus_query = ratio_over_rounds(lambda p, m: ratio(query(p), query(m)), r, mine)
            versus_run = ratio_over_rounds(lambda p, m: ratio(query(p), whole(m)), r, mine)
        note = "; ".join(t for t in (check_text(r), r["note"]) if t)
        lines.append((r["peer"], r["operation"], r["mesh"], str(r["triangles"]), r["set"], str(r["count"]),
                      str(r["threads"]), f"{r['build_s']:.3f}", f"{r['query_s']:.3f}",
                      human(rate(r["count"], r["query_s"])), times(versus_query), times(versus_run), note))
    print_lines(lines)


def print_summary(rows):
    """Per mesh and thread count: ours against each peer, then the speed-ups."""
    measured = [r for r in rows if r["operation"] != "distance@cap"]
    peers = sorted({r["peer"] for r in measured if r["peer"] != "ours"}, key=lambda p: PEER_ORDER.get(p, 9))
    by_key = {(r["peer"],) + key(r): r for r in measured}
    groups = sorted({(r["mesh"], r["triangles"], r["operation"], r["set"]) for r in measured},
                    key=lambda g: (mesh_order(g[0], g[1]), OPERATION_ORDER.get(g[2], 9), g[3]))
    header = ["operation", "mesh", "set", "threads", "ours /s"]
    for peer in peers:
        header += [f"{peer} /s", "ours x"]
    lines = [tuple(header + [""])]
    for mesh, _, operation, set_name in groups:
        threads = sorted({r["threads"] for r in measured if (r["mesh"], r["operation"], r["set"]) ==
                          (mesh, operation, set_name)})
        for t in threads:
            mine = by_key.get(("ours", mesh, operation, set_name, t))
            cells = [operation, mesh, set_name, str(t), human(rate(mine["count"], whole(mine))) if mine else ""]
            for peer in peers:
                theirs = by_key.get((peer, mesh, operation, set_name, t))
                if theirs is None:
                    cells += ["", ""]
                    continue
                versus = ratio_over_rounds(lambda p, m: ratio(query(p), whole(m)), theirs, mine)
                cells += [human(rate(theirs["count"], theirs["query_s"])), times(versus)]
            lines.append(tuple(cells + [""]))
        if len(threads) < 2:
            continue
        fewest, most = threads[0], threads[-1]
        cells = [operation, mesh, set_name, f"{fewest}->{most}"]
        for peer in ["ours"] + peers:
            low, high = by_key.get((peer, mesh, operation, set_name, fewest)), by_key.get(
                (peer, mesh, operation, set_name, most))
            speed_up = ratio_over_rounds(lambda a, b: ratio(whole(a), whole(b)), low, high)
            cells.append("" if speed_up is None else f"{speed_up:.1f}x speed-up")
            if peer != "ours":
                cells.append("")
        lines.append(tuple(cells + [""]))
    print_lines(lines)


def candidates(rows, mesh, operation, set_name, threads, peers):
    return [r for r in rows if r["peer"] in peers and (r["mesh"], r["operation"], r["set"], r["threads"]) ==
            (mesh, operation, set_name, threads) and query(r) is not None]


def best_versus(mine, theirs):
    """Per round: the fastest peer's query time of that round over our
    whole run of that round."""
    values = []
    for number, row in sorted(mine["rounds"].items()):
        queries = [query(r["rounds"][number]) for r in theirs if number in r["rounds"]]
        queries = [q for q in queries if q is not None]
        value = ratio(min(queries), whole(row)) if queries else None
        if value is not None:
            values.append(value)
    return values


def spread(values, digits=2):
    """The range of the per-round ratios, when there are rounds to range over."""
    return f"  rounds {min(values):.{digits}f}-{max(values):.{digits}f}" if len(values) > 1 else ""


def print_targets(rows):
    print("\nTargets (ours x = the peer's query time over our whole run):")
    for mine in rows:
        if mine["peer"] != "ours":
            continue
        goal = None
        if mine["operation"] == "distance" and mine["set"] == "near":
            goal, peers = NEAR_GOAL, DISTANCE_PEERS
        elif mine["operation"] == "distance" and mine["set"] == "box":
            goal, peers = SPREAD_GOAL, ("open3d",)
        elif mine["operation"] == "compare":
            goal, peers = COMPARE_GOAL, ("cloudcompare",)
        if goal is None:
            continue
        label = f"  {mine['operation']:<8} {mine['set']:<7} {mine['mesh']:<14} {mine['threads']:2d} threads:"
        theirs = candidates(rows, mine["mesh"], mine["operation"], mine["set"], mine["threads"], peers)
        # Named after the fastest on the median times: per round it may be another.
        best = min(theirs, key=lambda r: r["query_s"], default=None)
        values = best_versus(mine, theirs)
        versus = median(values)
        if versus is None:
            print(f"{label} no peer measured" if best is None else
                  f"{label} nothing to compare (no work, or a time below the clock's step)")
            continue
        verdict = "met" if versus >= goal else "MISSED"
        print(f"{label} {versus:5.2f} x {best['peer']} (target {goal} x) {verdict}{spread(values)}")
    print_speed_up_targets(rows)


def print_speed_up_targets(rows):
    near = [r for r in rows if r["peer"] == "ours" and r["operation"] == "distance" and r["set"] == "near"]
    for mesh in sorted({r["mesh"] for r in near}, key=lambda m: mesh_order(m, 0)):
        runs = sorted((r for r in near if r["mesh"] == mesh), key=lambda r: r["threads"])
        if len(runs) < 2:
            continue
        low, high = runs[0], runs[-1]
        values = per_round(lambda a, b: ratio(whole(a), whole(b)), low, high)
        speed_up = median(values)
        if speed_up is None:
            continue
        goal = SPEED_UP_SHARE * high["threads"] / low["threads"]
        verdict = "met" if speed_up >= goal else "MISSED"
        print(f"  speed-up near    {mesh:<14} {low['threads']}->{high['threads']} threads: {speed_up:5.1f} x "
              f"(target {goal:.1f} x) {verdict}{spread(values, 1)}")


def round_files(out):
    """{round number: results file} of run.sh --rounds."""
    files = {}
    for path in out.glob("round-*/results.csv"):
        number = re.fullmatch(r"round-(\d+)", path.parent.name)
        if number:
            files[int(number.group(1))] = path
    return files


def main():
    out = pathlib.Path(sys.argv[1])
    rounds = {}
    if (out / "results.csv").exists():
        rows = with_rounds(load(out / "results.csv"))
    else:
        rounds = round_files(out)
        if not rounds:
            sys.exit(f"table.py: no results.csv in {out} nor in {out}/round-*")
        rows = combine({number: load(path) for number, path in rounds.items()})
    print_table(rows)
    print("\nPer mesh and thread count (/s: our whole run, the peers' query; ours x: the peer's time over ours):")
    print_summary(rows)
    if len(rounds) > 1:
        print(f"\n{len(rounds)} rounds combined: times are the medians over the rounds; every ratio and speed-up "
              "is the median of the per-round ratios (each taken within one round).")
    print_targets(rows)


if __name__ == "__main__":
    main()
