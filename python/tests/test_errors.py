"""Bad arguments and bad files: the documented exception, its message naming the argument or
the file, never a crash; the process stays usable after each."""

import os

import numpy as np
import pytest

import polycompar
from conftest import DATA

SQUARE = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], dtype=float)
TWO_TRIANGLES = np.array([[0, 1, 2], [0, 2, 3]])

BAD_MESHES = [
    ("vertices", SQUARE[:, :2], TWO_TRIANGLES, r"expected shape \(n, 3\), got \(4, 2\)"),
    ("vertices", SQUARE.ravel(), TWO_TRIANGLES, r"expected shape \(n, 3\), got \(12,\)"),
    ("vertices", SQUARE.astype(str), TWO_TRIANGLES, "expected real numbers, got dtype <U"),
    ("vertices", SQUARE.astype(complex), TWO_TRIANGLES, "expected real numbers, got dtype complex128"),
    ("vertices", np.where(SQUARE == 1, np.nan, SQUARE), TWO_TRIANGLES, "row 1 holds nan"),
    ("vertices", np.where(SQUARE == 1, np.inf, SQUARE), TWO_TRIANGLES, "row 1 holds inf"),
    ("triangles", SQUARE, TWO_TRIANGLES.astype(float), "expected integers, got dtype float64"),
    ("triangles", SQUARE, TWO_TRIANGLES[:, :2], r"expected shape \(n, 3\), got \(2, 2\)"),
    ("triangles", SQUARE, np.array([[0, 1, 2], [0, 2, 4]]), "row 1 names vertex 4, outside the 4 vertices"),
    ("triangles", SQUARE, np.array([[0, -1, 2]]), "row 0 names vertex -1"),
    ("triangles", SQUARE, np.array([[0, 1, 2 ** 40]], dtype=np.uint64), "names vertex 1099511627776"),
    ("triangles", SQUARE, np.zeros((0, 3), dtype=int), "at least one triangle"),
    ("vertices", None, TWO_TRIANGLES, "expected real numbers, got dtype object"),
]


@pytest.mark.parametrize("argument, vertices, triangles, message", BAD_MESHES)
def test_mesh_refuses_bad_arrays(argument, vertices, triangles, message):
    with pytest.raises(ValueError, match=f"^{argument}: .*{message}"):
        polycompar.Mesh(vertices, triangles)


@pytest.fixture(scope="module")
def square():
    return polycompar.Mesh(SQUARE, TWO_TRIANGLES)


POINTS = np.array([[0.5, 0.5, 1.0], [2.0, 2.0, 2.0]])

BAD_CALLS = [
    ("points", lambda m: polycompar.distance(m, POINTS[:, :2]), r"expected shape \(n, 3\)"),
    ("points", lambda m: polycompar.distance(m, [[0, 0, float("nan")]]), "row 0 holds nan"),
    ("points", lambda m: polycompar.distance(m, POINTS.astype(str)), "expected real numbers"),
    ("threads", lambda m: polycompar.distance(m, POINTS, threads=0), "must be at least 1"),
    ("step", lambda m: polycompar.sample(m, -0.1), "positive finite length"),
    ("step", lambda m: polycompar.sample(m, float("nan")), "positive finite length"),
    ("step", lambda m: polycompar.compare(m, m, step=0.0), "positive finite length"),
    (r"step\[1\]", lambda m: polycompar.compare(m, m, step=(0.1, float("inf"))), "positive finite length"),
    ("threads", lambda m: polycompar.compare(m, m, threads=-2), "must be at least 1"),
    ("axis", lambda m: polycompar.project(m, POINTS, "w"), "expected 'x', 'y', 'z' or 0, 1, 2, got 'w'"),
    ("axis", lambda m: polycompar.project(m, POINTS, 3), "got 3"),
    ("axis", lambda m: polycompar.rays(m, POINTS[:, :2], True), "got True"),
    ("points", lambda m: polycompar.project(m, [[0, 0, float("inf")]], "z"), "row 0 holds inf"),
    ("uv", lambda m: polycompar.rays(m, POINTS, "z"), r"expected shape \(n, 2\), got \(2, 3\)"),
    ("merge", lambda m: polycompar.rays(m, POINTS[:, :2], "z", merge=-1.0), "finite length >= 0"),
    ("distances", lambda m: polycompar.statistics(POINTS), "one-dimensional"),
    ("bins", lambda m: polycompar.histogram([1.0, 2.0], bins=0), "at least 1"),
]


@pytest.mark.parametrize("argument, call, message", BAD_CALLS)
def test_functions_refuse_bad_arguments(square, argument, call, message):
    with pytest.raises(ValueError, match=f"^{argument}: .*{message}"):
        call(square)
    # Nothing was left half done.
    assert polycompar.distance(square, POINTS).distance[0] == 1.0


def test_a_missing_file_is_file_not_found(tmp_path):
    missing = tmp_path / "missing.stl"
    with pytest.raises(FileNotFoundError, match="missing.stl: no such file") as raised:
        polycompar.read_mesh(missing)
    assert raised.value.filename == str(missing)


BAD_FILES = [
    ("folder.stl", None, "is a directory"),
    ("empty.stl", b"", "(?i:file is empty)"),
    ("points.ply", b"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                   b"property float z\nend_header\n0 0 0\n", "no triangles"),
    ("broken.off", b"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n", "names vertex 7"),
    ("nan.off", b"OFF\n3 1 0\n0 0 nan\n1 0 0\n0 1 0\n3 0 1 2\n", "non-finite"),
    ("notes.txt", b"no mesh here\n", "cannot be read as a mesh|unknown mesh format"),
]


@pytest.mark.parametrize("name, content, message", BAD_FILES, ids=[row[0] for row in BAD_FILES])
def test_unreadable_files_raise_input_error_naming_the_file(tmp_path, name, content, message):
    path = tmp_path / name
    if content is None:
        path.mkdir()
    else:
        path.write_bytes(content)
    with pytest.raises(polycompar.InputError, match=f"{name}: .*({message})"):
        polycompar.read_mesh(path)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads files whatever their mode")
def test_a_file_without_read_permission_is_named(tmp_path):
    path = tmp_path / "locked.off"
    path.write_bytes((DATA / "octahedron.off").read_bytes())
    path.chmod(0)
    with pytest.raises(polycompar.InputError, match="locked.off: cannot be opened"):
        polycompar.read_mesh(path)


def test_read_mesh_takes_str_and_path_like_but_nothing_else():
    assert polycompar.read_mesh(str(DATA / "octahedron.off")).triangle_count == 8
    with pytest.raises(TypeError):
        polycompar.read_mesh(42)
