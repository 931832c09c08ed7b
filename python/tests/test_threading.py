"""The GIL is released while the library computes: calls from several threads run at once and
give the serial results, and Python code runs beside a long call."""

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import polycompar
from conftest import icosphere_arrays


def same_distances(a, b):
    np.testing.assert_array_equal(a.distance.view(np.int64), b.distance.view(np.int64))
    np.testing.assert_array_equal(a.triangle, b.triangle)


@pytest.fixture(scope="module")
def bumped(sphere):
    vertices = sphere.vertices
    return polycompar.Mesh(vertices * (1 + 0.05 * vertices[:, :1] * vertices[:, 1:2]), sphere.triangles)


def test_concurrent_calls_equal_the_serial_ones(sphere, bumped, sphere_points):
    parts = np.array_split(sphere_points, 6)
    serial = [polycompar.distance(sphere, part, signed=True, closest=True) for part in parts]
    serial_comparison = polycompar.compare(sphere, bumped, step=0.04, signed=True)
    with ThreadPoolExecutor(max_workers=4) as pool:
        distances = list(pool.map(lambda part: polycompar.distance(sphere, part, signed=True, closest=True), parts))
        comparisons = list(pool.map(lambda _: polycompar.compare(sphere, bumped, step=0.04, signed=True), range(3)))
    for mine, theirs in zip(distances, serial):
        same_distances(mine, theirs)
        np.testing.assert_array_equal(mine.closest, theirs.closest)
    for comparison in comparisons:
        same_distances(comparison.a_to_b, serial_comparison.a_to_b)
        same_distances(comparison.b_to_a, serial_comparison.b_to_a)
        assert comparison.hausdorff == serial_comparison.hausdorff


@pytest.mark.parametrize("threads", [1, 3])
def test_a_thread_limit_changes_nothing_but_the_speed(sphere, bumped, sphere_points, threads):
    same_distances(polycompar.distance(sphere, sphere_points, signed=True, threads=threads),
                   polycompar.distance(sphere, sphere_points, signed=True))
    limited = polycompar.compare(sphere, bumped, step=0.04, threads=threads)
    free = polycompar.compare(sphere, bumped, step=0.04)
    same_distances(limited.b_to_a, free.b_to_a)


def test_python_runs_while_a_long_distance_computes():
    mesh = polycompar.Mesh(*icosphere_arrays(5))
    points = np.random.default_rng(2).normal(size=(400_000, 3))
    started, finished = threading.Event(), threading.Event()

    def long_call():
        started.set()
        polycompar.distance(mesh, points, threads=1)
        finished.set()

    worker = threading.Thread(target=long_call)
    worker.start()
    started.wait()
    # Were the GIL held for the call, this thread could not run again before it ends.
    finished.wait(0.1)
    total = sum(i * i for i in range(200_000))
    still_running = not finished.is_set()
    worker.join()
    assert total > 0
    assert still_running, "the main thread ran only after the call: the GIL was not released"
