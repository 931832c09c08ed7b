"""The peer table on a small results file: ratios and speed-ups from the
rows' times, and rows with no work (no rays, times below the clock's step)
printed without a rate instead of stopping the table."""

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


def table_of(rows):
    with tempfile.TemporaryDirectory() as out:
        (pathlib.Path(out) / "results.csv").write_text(HEADER + "\n".join(rows) + "\n")
        done = subprocess.run([sys.executable, str(TABLE), out], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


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


if __name__ == "__main__":
    unittest.main()
