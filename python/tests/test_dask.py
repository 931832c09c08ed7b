"""polycompar.dask on a LocalCluster of two worker processes: the single-process results, bit
for bit, also when a worker process dies during the job."""

import logging
import os
import signal

import dask.array as da
import numpy as np
import pytest
from distributed import Client, LocalCluster, wait

import polycompar
import polycompar.dask as pcdask
from conftest import icosphere_arrays


def new_client():
    cluster = LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=":0",
                           silence_logs=logging.CRITICAL)
    return Client(cluster)


@pytest.fixture(scope="module")
def client():
    with new_client() as client:
        yield client
        client.cluster.close()


@pytest.fixture(scope="module")
def mesh_file(tmp_path_factory, sphere):
    """The test sphere as an OFF file, for the workers to read."""
    path = tmp_path_factory.mktemp("dask") / "sphere.off"
    vertices, triangles = sphere.vertices, sphere.triangles
    with open(path, "w") as file:
        file.write(f"OFF\n{len(vertices)} {len(triangles)} 0\n")
        np.savetxt(file, vertices, fmt="%.17g")
        np.savetxt(file, np.column_stack([np.full(len(triangles), 3), triangles]), fmt="%d")
    return path


def assert_same(actual, expected):
    np.testing.assert_array_equal(np.asarray(actual).view(np.int64), np.asarray(expected).view(np.int64))


@pytest.mark.parametrize("by", ["mesh", "path"])
def test_distance_equals_one_call_on_all_points(client, sphere, mesh_file, sphere_points, by):
    mesh = polycompar.read_mesh(mesh_file) if by == "path" else sphere
    expected = polycompar.distance(mesh, sphere_points, signed=True, closest=True)
    # Uneven blocks; ties between triangles (vertices, edges) are in many of them.
    points = da.from_array(sphere_points, chunks=(997, 3))
    result = pcdask.distance(mesh_file if by == "path" else sphere, points, signed=True, closest=True)
    distance, triangle, closest = da.compute(result.distance, result.triangle, result.closest)
    assert_same(distance, expected.distance)
    np.testing.assert_array_equal(triangle, expected.triangle)
    assert_same(closest, expected.closest)


def test_each_worker_reads_the_file_once(client, mesh_file, sphere_points):
    client.run(pcdask._read_cached.cache_clear)
    points = da.from_array(sphere_points, chunks=(500, 3))
    assert points.numblocks[0] > 10
    pcdask.distance(mesh_file, points).distance.compute()
    reads = client.run(lambda: pcdask._read_cached.cache_info().misses)
    assert sorted(reads.values()) == [1, 1]


def test_compare_equals_one_compare(client, sphere):
    vertices, triangles = sphere.vertices, sphere.triangles
    bumped = polycompar.Mesh(vertices * (1 + 0.05 * vertices[:, :1] * vertices[:, 1:2]), triangles)
    expected = polycompar.compare(sphere, bumped, step=0.02, signed=True)
    comparison = pcdask.compare(sphere, bumped, step=0.02, signed=True, chunk=3000).compute()
    assert comparison.a_to_b.points.shape[0] > 3 * 3000
    assert comparison.steps == expected.steps and comparison.hausdorff == expected.hausdorff
    for name in ("a_to_b", "b_to_a"):
        mine, theirs = getattr(comparison, name), getattr(expected, name)
        assert_same(mine.points, theirs.points)
        assert_same(mine.distance, theirs.distance)
        np.testing.assert_array_equal(mine.triangle, theirs.triangle)
        assert mine.statistics.as_dict() == theirs.statistics.as_dict()
        np.testing.assert_array_equal(mine.histogram.counts, theirs.histogram.counts)


def test_a_worker_killed_during_the_job_changes_nothing(mesh_file):
    points = np.random.default_rng(6).normal(size=(300_000, 3))
    expected = polycompar.distance(polycompar.read_mesh(mesh_file), points)
    with new_client() as client:
        result = pcdask.distance(mesh_file, da.from_array(points, chunks=(10_000, 3)), threads=1)
        blocks = client.compute(list(result.distance.to_delayed().ravel()))
        wait(blocks, return_when="FIRST_COMPLETED")
        victim = max(client.run(os.getpid).values())
        os.kill(victim, signal.SIGKILL)
        distance = np.concatenate(client.gather(blocks))
        client.cluster.close()
    assert_same(distance, expected.distance)
