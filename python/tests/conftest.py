"""Fixtures shared by the package's tests: meshes built in numpy, the tool's demo meshes and a
runner of the tool itself for the parity tests."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import polycompar

DATA = Path(os.environ.get("POLYCOMPAR_TEST_DATA", Path(__file__).resolve().parents[2] / "tests" / "tool" / "data"))


def icosphere_arrays(levels, radius=1.0):
    """An octahedron refined `levels` times onto the sphere: 8 * 4**levels triangles; many
    points of it are equally close to several triangles, which is where ties show."""
    vertices = [np.array(v, dtype=float) for v in
                [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]]
    triangles = [(0, 2, 4), (2, 1, 4), (1, 3, 4), (3, 0, 4), (2, 0, 5), (1, 2, 5), (3, 1, 5), (0, 3, 5)]
    for _ in range(levels):
        middles = {}

        def middle(a, b):
            key = (min(a, b), max(a, b))
            if key not in middles:
                m = vertices[a] + vertices[b]
                vertices.append(m / np.linalg.norm(m))
                middles[key] = len(vertices) - 1
            return middles[key]

        refined = []
        for a, b, c in triangles:
            ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
            refined += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        triangles = refined
    return np.array(vertices) * radius, np.array(triangles)


@pytest.fixture(scope="session")
def sphere():
    return polycompar.Mesh(*icosphere_arrays(4))


@pytest.fixture(scope="session")
def sphere_points(sphere):
    """Points near and far, on vertices and on edges (ties), in random order."""
    rng = np.random.default_rng(7)
    vertices, triangles = sphere.vertices, sphere.triangles
    edges = 0.5 * (vertices[triangles[:, 0]] + vertices[triangles[:, 1]])
    points = np.concatenate([rng.normal(size=(3000, 3)), vertices, edges * 1.05, edges * 0.9])
    return points[rng.permutation(len(points))]


@pytest.fixture(scope="session")
def tool():
    binary = os.environ.get("POLYCOMPAR_TOOL")
    if not binary:
        pytest.skip("the polycompar tool is not built")

    def run(*arguments, cwd=None):
        return subprocess.run([binary, *map(str, arguments)],
                              check=True, capture_output=True, text=True, cwd=cwd).stdout

    return run


@pytest.fixture(scope="session")
def demo_meshes(tool, tmp_path_factory):
    """The tool's demo pair (a sphere and a bumped sphere, 16128 triangles each) as PLY files."""
    folder = tmp_path_factory.mktemp("demo")
    tool("demo", "--out-dir", folder)
    return folder / "sphere.ply", folder / "bumped-sphere.ply"


def write_rows(path, rows, header):
    """A CSV file the tool reads back to the same doubles (17 significant digits)."""
    np.savetxt(path, rows, fmt="%.17g", delimiter=",", header=header, comments="")
    return path


def read_table(path):
    """The tool's CSV output as a dict of columns."""
    with open(path) as file:
        names = file.readline().strip().split(",")
    values = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    return {name: values[:, i] for i, name in enumerate(names)}
