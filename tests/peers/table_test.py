"""The peer table on a small results file: ratios and speed-ups from the
rows' times, and rows with no work (no rays, times below the clock's step)
printed without a rate instead of stopping the table. On the rounds of
run.sh --rounds: median times, and ratios that are medians of each round's
own ratio, never the ratio of two medians."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

TABLE = pathlib.Path(__file__).resolve().parents[2] / "bench" / "peers" / "table.py"
HEADER = "peer,operation,mesh,triangles,set,count,threads,build_s,query_s,note,check\n"
ROWS = [
    # ours: 0.1 + 0.4 s on 1 thread, 0.05 + 0.075 s on 4 (4x); open3d 1.0 s and 0.5 s.
    "ours,distance,knot100,100,near,1000000,1,0.1,0.4,,-1",
    "open3d,distance,knot100,100,near,1000000,1,0.5,1.0,,0",
    "ours,distance,knot100,100,near,1000000,4,0.05,0.075,,-1",
    "open3d,distance,knot100,100,near,1000000,4,0.5,0.5,,0",
    # --rays 0: nothing measured, every time zero.
    "ours,rays,knot100,100,rays,0,1,0.0,0.0,,-1",
    "open3d,rays,knot100,100,rays,0,1,0.0,0.0,,0",
    "ours,rays,knot100,100,rays,0,4,0.0,0.0,,-1",
    "open3d,rays,knot100,100,rays,0,4,0.0,0.0,,0",
    # CloudCompare logs to 0.01 s: work done in "no time".
    "ours,compare,knot100,100,samples,2000,1,0.0,0.002,,-1",
    "cloudcompare,compare,knot100,100,samples,2000,1,0.0,0.0,,-1",
]


# Three rounds of one measure on a host whose speed drifts. Per round (1e6
# points, open3d's build 0.5 s everywhere):
#   threads  ours build + query        open3d query
#   1        0.25+0.25 | 0.25+0.75 | 0.5+1.5      2.0 | 1.5 | 2.5
#   4        0.0625+0.1875 | 0.125+0.275 | 0.05+0.15   0.5 | 1.2 | 0.8
# so every median of the per-round ratios differs from the ratio of the
# medians (ours 1.0 s and 0.25 s whole, open3d 2.0 s and 0.8 s).
ROUND_TIMES = [
    ((0.25, 0.25, 2.0), (0.0625, 0.1875, 0.5)),
    ((0.25, 0.75, 1.5), (0.125, 0.275, 1.2)),
    ((0.5, 1.5, 2.5), (0.05, 0.15, 0.8)),
]


def round_rows(number):
    rows = []
    for threads, (build, query, theirs) in zip((1, 4), ROUND_TIMES[number - 1]):
        rows += [f"ours,distance,knot100,100,near,1000000,{threads},{build},{query},,-1",
                 f"open3d,distance,knot100,100,near,1000000,{threads},0.5,{theirs},,0"]
    # Two voxel caps of one mesh differ only in the note, whose memory moves
    # from round to round.
    rows += [f'ours,distance@cap,knot100,100,near,1000000,1,0.0,{0.1 * number},"cap 8: run memory ~{number} MB",-1',
             f'ours,distance@cap,knot100,100,near,1000000,1,0.0,{0.3 + 0.1 * number},"cap 64: run memory ~{number} MB",0']
    rows += ["ours,rays,knot100,100,rays,0,1,0.0,0.0,,-1", "open3d,rays,knot100,100,rays,0,1,0.0,0.0,,0"]
    # CGAL is missing from the third round: 1.0 s and 3.5 s against our 0.5 s and 1.0 s.
    if number < 3:
        rows.append(f"cgal,distance,knot100,100,near,1000000,1,0.1,{1.0 if number == 1 else 3.5},,0")
    return rows


def table_of(rows, rounds=None):
    """The table of one results file, or of rounds ({number: rows}) each in OUT/round-NUMBER."""
    with tempfile.TemporaryDirectory() as out:
        if rounds is None:
            (pathlib.Path(out) / "results.csv").write_text(HEADER + "\n".join(rows) + "\n")
        for number, its_rows in (rounds or {}).items():
            folder = pathlib.Path(out) / f"round-{number}"
            folder.mkdir()
            (folder / "results.csv").write_text(HEADER + "\n".join(its_rows) + "\n")
        done = subprocess.run([sys.executable, str(TABLE), out], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def rounds_table():
    return table_of(None, {n: round_rows(n) for n in (1, 2, 3)})


def table_line(text, peer, operation, threads):
    lines = text.split("Per mesh and thread count")[0].splitlines()
    return [line.split() for line in lines
            if line.split()[:2] == [peer, operation] and line.split()[6] == str(threads)]


def summary_line(text, operation, threads):
    lines = text.split("Per mesh and thread count")[1].split("Targets")[0].splitlines()
    return next(line.split() for line in lines if line.startswith(operation) and f" {threads} " in f" {line} ")


class PeerTable(unittest.TestCase):
    def test_rows_without_work_leave_the_table_whole(self):
        code, text, errors = table_of(ROWS)
        self.assertEqual(code, 0, errors)
        self.assertIn("Targets", text)
        self.assertEqual(summary_line(text, "rays", "1")[-1], "-")
        self.assertEqual(summary_line(text, "compare", "1")[-1], "-")
        self.assertIn("compare  samples knot100         1 threads: nothing to compare", text)
        self.assertNotIn("rounds", text)

    def test_ratios_and_speed_ups_come_from_the_whole_run_and_the_query(self):
        code, text, errors = table_of(ROWS)
        self.assertEqual(code, 0, errors)
        one, four = summary_line(text, "distance", "1"), summary_line(text, "distance", "4")
        # ours 1e6 / 0.5 s = 2.00M against open3d's 1.00M: 2.00 x; on 4 threads 8.00M against 2.00M.
        self.assertEqual(one[-3:], ["2.00M", "1.00M", "2.00"])
        self.assertEqual(four[-3:], ["8.00M", "2.00M", "4.00"])
        speed_ups = summary_line(text, "distance", "1->4")
        self.assertEqual(speed_ups[4:], ["4.0x", "speed-up", "2.0x", "speed-up"])
        self.assertIn("speed-up near    knot100        1->4 threads:   4.0 x (target 3.2 x) met", text)

    def test_rounds_give_median_times_and_medians_of_the_per_round_ratios(self):
        code, text, errors = rounds_table()
        self.assertEqual(code, 0, errors)
        one, four = summary_line(text, "distance", "1"), summary_line(text, "distance", "4")
        # Rates from the median times; ours x: the median of 4.0, 1.5, 1.25 (ratio of medians: 2.00)
        # and of 2.0, 3.0, 4.0 (3.20). cgal, in rounds 1 and 2 only: 2.0 and 3.5 (medians: 2.25).
        self.assertEqual(one[4:], ["1.00M", "444.44k", "2.75", "500.00k", "1.50"])
        self.assertEqual(four[4:], ["4.00M", "1.25M", "3.00"])
        # Speed-ups 2.0, 2.5, 10.0 (medians: 4.0) and 4.0, 1.25, 3.125 (medians: 2.5).
        speed_ups = summary_line(text, "distance", "1->4")
        self.assertEqual(speed_ups[4:6], ["2.5x", "speed-up"])
        self.assertEqual(speed_ups[-2:], ["3.1x", "speed-up"])
        # ours x query: 8.0, 2.0, 1.67 (medians: 2.67); ours x run as in the summary.
        (theirs,) = table_line(text, "open3d", "distance", 1)
        self.assertEqual(theirs[7:12], ["0.500", "2.000", "500.00k", "2.00", "1.50"])
        self.assertIn("3 rounds combined", text)
        self.assertIn("median of the per-round ratios", text)

    def test_rounds_keep_the_voxel_caps_apart_and_skip_what_a_round_lacks(self):
        code, text, errors = rounds_table()
        self.assertEqual(code, 0, errors)
        caps = table_line(text, "ours", "distance@cap", 1)
        # Queries 0.1, 0.2, 0.3 and 0.4, 0.5, 0.6 s: one row each, at its own median.
        self.assertEqual(sorted(line[8] for line in caps), ["0.200", "0.500"])
        (cgal,) = table_line(text, "cgal", "distance", 1)
        self.assertEqual(cgal[11], "2.75")
        self.assertEqual(summary_line(text, "rays", "1")[-1], "-")

    def test_each_target_follows_the_median_of_its_rounds_and_shows_their_range(self):
        code, text, errors = rounds_table()
        self.assertEqual(code, 0, errors)
        # The best peer of each round: open3d, then cgal at 1.0 s in round 1 (2.0 x), open3d
        # in rounds 2 and 3: 2.0, 1.5, 1.25.
        self.assertIn("distance near    knot100         1 threads:  1.50 x open3d (target 1.5 x) met  "
                      "rounds 1.25-2.00", text)
        self.assertIn("distance near    knot100         4 threads:  3.00 x open3d (target 1.5 x) met  "
                      "rounds 2.00-4.00", text)
        # The ratio of the median times, 4.0, would have met 3.2.
        self.assertIn("speed-up near    knot100        1->4 threads:   2.5 x (target 3.2 x) MISSED  "
                      "rounds 2.0-10.0", text)


if __name__ == "__main__":
    unittest.main()
