"""Every function against the tool on the same files: the same bits (its CSV files carry 17
significant digits, its JSON report the shortest exact form)."""

import json
import re

import numpy as np
import pytest

import polycompar
from conftest import DATA, read_table, write_rows


def assert_same_bits(actual, expected):
    actual, expected = np.asarray(actual, dtype=np.float64), np.asarray(expected, dtype=np.float64)
    assert actual.shape == expected.shape
    differing = np.flatnonzero(actual.view(np.int64) != expected.view(np.int64))
    assert differing.size == 0, f"{differing.size} values differ, first at {differing[:5]}"


def assert_same_points(points, table, names=("x", "y", "z")):
    for axis, name in enumerate(names):
        assert_same_bits(points[:, axis], table[name])


@pytest.fixture(scope="module")
def probe_points(demo_meshes):
    """Points near the bumped sphere and far from it, and its own vertices (ties)."""
    rng = np.random.default_rng(3)
    vertices = polycompar.read_mesh(demo_meshes[1]).vertices
    return np.concatenate([rng.normal(scale=0.8, size=(4000, 3)), vertices[::7]])


DISTANCE_FLAGS = [(), ("--signed",), ("--closest",), ("--squared",), ("--signed", "--squared", "--closest")]


@pytest.mark.parametrize("flags", DISTANCE_FLAGS, ids=lambda f: "+".join(f) or "plain")
def test_distance(tool, demo_meshes, probe_points, tmp_path, flags):
    mesh_file = demo_meshes[1]
    points_file = write_rows(tmp_path / "points.csv", probe_points, "x,y,z")
    tool("distance", mesh_file, points_file, *flags, "--out", tmp_path / "out.csv")
    expected = read_table(tmp_path / "out.csv")

    options = {flag[2:]: True for flag in flags}
    result = polycompar.distance(polycompar.read_mesh(mesh_file), probe_points, **options)
    assert_same_bits(result.distance, expected["distance"])
    np.testing.assert_array_equal(result.triangle, expected["triangle"])
    if "--closest" in flags:
        assert_same_points(result.closest, expected, ("ox", "oy", "oz"))
    else:
        assert result.closest is None


MESH_FILES = sorted(path.name for path in DATA.glob("octahedron*"))


@pytest.mark.parametrize("name", MESH_FILES)
def test_read_mesh_reads_every_format_as_the_tool_does(tool, tmp_path, name):
    path = DATA / name
    printed = tool("compare", path, path, "--step", "0.25")
    vertices, triangles = map(int, re.search(r"^A  .*: (\d+) vertices, (\d+) triangles$", printed, re.M).groups())
    mesh = polycompar.read_mesh(path)
    assert (mesh.vertex_count, mesh.triangle_count) == (vertices, triangles)

    grid = np.stack(np.meshgrid(*[np.linspace(-1.5, 1.5, 7)] * 3), axis=-1).reshape(-1, 3)
    tool("distance", path, write_rows(tmp_path / "grid.csv", grid, "x,y,z"), "--signed", "--out", tmp_path / "d.csv")
    expected = read_table(tmp_path / "d.csv")
    result = polycompar.distance(mesh, grid, signed=True)
    assert_same_bits(result.distance, expected["distance"])
    np.testing.assert_array_equal(result.triangle, expected["triangle"])


@pytest.mark.parametrize("step", [0.02, None])
def test_sample(tool, demo_meshes, tmp_path, step):
    arguments = ("--step", step) if step else ()
    tool("sample", demo_meshes[0], *arguments, "--out", tmp_path / "s.csv")
    samples = polycompar.sample(polycompar.read_mesh(demo_meshes[0]), step)
    assert samples.shape[0] > 1000
    assert_same_points(samples, read_table(tmp_path / "s.csv"))


def assert_same_summary(statistics, histogram, reported):
    for key, value in statistics.as_dict().items():
        expected = reported[key]
        if expected is None:  # JSON's null for NaN
            assert np.isnan(value), key
        else:
            assert_same_bits([value], [expected])
    assert_same_bits([histogram.low, histogram.high], [reported["histogram"]["low"], reported["histogram"]["high"]])
    np.testing.assert_array_equal(histogram.counts, reported["histogram"]["counts"])


@pytest.mark.parametrize("signed, step", [(False, 0.03), (True, None)], ids=["unsigned-step", "signed-default-step"])
def test_compare(tool, demo_meshes, tmp_path, signed, step):
    a, b = demo_meshes
    arguments = [a, b, "--a2b", tmp_path / "a2b.csv", "--b2a", tmp_path / "b2a.csv", "--report", tmp_path / "r.json"]
    arguments += ["--signed"] if signed else []
    arguments += ["--step", step] if step else []
    tool("compare", *arguments)
    report = json.loads((tmp_path / "r.json").read_text())

    comparison = polycompar.compare(polycompar.read_mesh(a), polycompar.read_mesh(b), step=step, signed=signed)
    assert comparison.steps == (report["steps"]["a"], report["steps"]["b"])
    assert_same_bits([comparison.hausdorff], [report["hausdorff"]])
    for name, table in (("a_to_b", "a2b.csv"), ("b_to_a", "b2a.csv")):
        direction = getattr(comparison, name)
        expected = read_table(tmp_path / table)
        assert_same_points(direction.points, expected)
        assert_same_bits(direction.distance, expected["distance"])
        np.testing.assert_array_equal(direction.triangle, expected["triangle"])
        assert_same_summary(direction.statistics, direction.histogram, report[name])


@pytest.mark.parametrize("axis", ["x", "y", "z"])
@pytest.mark.parametrize("overlap", [False, True])
def test_project(tool, demo_meshes, tmp_path, axis, overlap):
    rng = np.random.default_rng(5)
    points = rng.uniform(-1.2, 1.2, size=(2000, 3))
    points_file = write_rows(tmp_path / "p.csv", points, "x,y,z")
    tool("project", demo_meshes[1], points_file, "--axis", axis, *([] if overlap else ["--single-layer"]),
         "--out", tmp_path / "out.csv")
    expected = read_table(tmp_path / "out.csv")

    result = polycompar.project(polycompar.read_mesh(demo_meshes[1]), points, axis, overlap=overlap)
    assert 0 < result.hit.sum() < len(points)
    np.testing.assert_array_equal(result.hit, expected["hit"] == 1)
    assert_same_points(result.projected, expected, ("px", "py", "pz"))
    assert_same_bits(result.displacement, expected["displacement"])


@pytest.mark.parametrize("axis, overlap, merge", [("z", False, 0.0), ("x", True, 0.0), ("y", True, 0.05)])
def test_rays(tool, demo_meshes, tmp_path, axis, overlap, merge):
    rng = np.random.default_rng(9)
    uv = rng.uniform(-1.2, 1.2, size=(1500, 2))
    uv_file = write_rows(tmp_path / "uv.csv", uv, "u,v")
    tool("rays", demo_meshes[1], uv_file, "--axis", axis, *([] if overlap else ["--single-layer"]),
         "--merge", merge, "--out", tmp_path / "out.csv")
    expected = read_table(tmp_path / "out.csv")

    result = polycompar.rays(polycompar.read_mesh(demo_meshes[1]), uv, axis, overlap=overlap, merge=merge)
    assert len(result.depth) > len(uv) // 2
    np.testing.assert_array_equal(result.line, expected["line"])
    assert_same_points(uv[result.line], expected, ("u", "v"))
    assert_same_points(result.point, expected)
    assert_same_bits(result.depth, expected["depth"])
    np.testing.assert_array_equal(result.triangle, expected["triangle"])
    assert result.lines_hit == len(np.unique(result.line))
