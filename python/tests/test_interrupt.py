"""Ctrl-C during a long run: KeyboardInterrupt, and the process goes on: the next call gives the
whole, correct result, and the process can exit at once."""

import os
import signal
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import polycompar
from conftest import icosphere_arrays


@pytest.fixture(scope="module")
def meshes():
    fine = polycompar.Mesh(*icosphere_arrays(5))
    vertices, triangles = icosphere_arrays(4)
    return fine, polycompar.Mesh(vertices * 1.02, triangles)


def distance_run(meshes, threads):
    points = np.random.default_rng(4).normal(size=(300_000, 3))
    return polycompar.distance(meshes[0], points, signed=True, threads=threads).distance


def compare_run(meshes, threads):
    return polycompar.compare(*meshes, step=0.004, threads=threads).a_to_b.distance


@pytest.mark.parametrize("run", [distance_run, compare_run], ids=["distance", "compare"])
def test_ctrl_c_stops_the_run_and_the_next_call_is_whole(meshes, run):
    expected = run(meshes, None)
    # One thread: the run lasts long enough for the signal to land inside it.
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            run(meshes, 1)
    finally:
        timer.cancel()
    again = run(meshes, None)
    np.testing.assert_array_equal(again.view(np.int64), expected.view(np.int64))


EXIT_AFTER_CTRL_C = """
import os, signal, sys, threading
import numpy as np, polycompar
sys.path.insert(0, {tests!r})
from conftest import icosphere_arrays
mesh = polycompar.Mesh(*icosphere_arrays(5))
points = np.random.default_rng(4).normal(size=(1_000_000, 3))
threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
try:
    polycompar.distance(mesh, points, threads=1)
except KeyboardInterrupt:
    print("interrupted")
"""


def test_the_process_exits_cleanly_right_after_ctrl_c(tmp_path):
    # The interrupted run may still be finishing its step when the script ends.
    script = tmp_path / "exit.py"
    script.write_text(EXIT_AFTER_CTRL_C.format(tests=str(Path(__file__).parent)))
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stdout.strip()) == (0, "interrupted"), run.stderr
