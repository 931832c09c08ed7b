"""Odd numpy inputs give the results of the plain float64 array; results own their memory;
meshes pickle to the same mesh; the stubs list what the module has."""

import ast
import gc
import pickle
import re
from pathlib import Path

import numpy as np
import pytest

import polycompar
import polycompar._core as core


def same_distances(a, b):
    np.testing.assert_array_equal(a.distance.view(np.int64), b.distance.view(np.int64))
    np.testing.assert_array_equal(a.triangle, b.triangle)


LAYOUTS = {
    "fortran": lambda p: np.asfortranarray(p),
    "strided": lambda p: np.repeat(p, 2, axis=0)[::2],
    "reversed-then-back": lambda p: p[::-1][::-1],
    "column-view": lambda p: np.concatenate([p, p[:, :1]], axis=1)[:, :3],
    "read-only": lambda p: np.lib.stride_tricks.as_strided(p, writeable=False),
    "list": lambda p: p.tolist(),
}


@pytest.mark.parametrize("layout", LAYOUTS)
def test_any_layout_gives_the_contiguous_results(sphere, sphere_points, layout):
    reference = polycompar.distance(sphere, sphere_points, signed=True)
    same_distances(polycompar.distance(sphere, LAYOUTS[layout](sphere_points), signed=True), reference)


def test_float32_points_are_the_same_as_their_float64_values(sphere, sphere_points):
    single = sphere_points.astype(np.float32)
    same_distances(polycompar.distance(sphere, single), polycompar.distance(sphere, single.astype(np.float64)))


def test_float32_and_int32_meshes_equal_their_float64_int64_copies(sphere, sphere_points):
    vertices = sphere.vertices.astype(np.float32)
    narrow = polycompar.Mesh(vertices, sphere.triangles.astype(np.int32))
    wide = polycompar.Mesh(vertices.astype(np.float64), sphere.triangles)
    same_distances(polycompar.distance(narrow, sphere_points), polycompar.distance(wide, sphere_points))


def test_input_arrays_are_left_untouched(sphere, sphere_points):
    points = sphere_points.copy()
    polycompar.distance(sphere, points, closest=True)
    np.testing.assert_array_equal(points, sphere_points)


def test_results_outlive_their_inputs_and_the_mesh(sphere_points):
    from conftest import icosphere_arrays

    mesh = polycompar.Mesh(*icosphere_arrays(3))
    points = sphere_points.copy()
    expected = polycompar.distance(mesh, points, closest=True)
    expected = (expected.distance.copy(), expected.triangle.copy(), expected.closest.copy())
    result = polycompar.distance(mesh, points, closest=True)
    samples = polycompar.sample(mesh, 0.05)
    samples_copy = samples.copy()
    comparison_map = polycompar.compare(mesh, mesh, step=0.1).a_to_b.points
    comparison_copy = comparison_map.copy()
    del mesh, points
    gc.collect()
    # Memory freed under an array would now be reused by these.
    noise = [np.random.default_rng(i).normal(size=(len(expected[0]), 3)) for i in range(4)]
    np.testing.assert_array_equal(result.distance, expected[0])
    np.testing.assert_array_equal(result.triangle, expected[1])
    np.testing.assert_array_equal(result.closest, expected[2])
    np.testing.assert_array_equal(samples, samples_copy)
    np.testing.assert_array_equal(comparison_map, comparison_copy)
    assert len(noise) == 4


def test_result_arrays_are_independent_numpy_arrays(sphere, sphere_points):
    first = polycompar.distance(sphere, sphere_points)
    second = polycompar.distance(sphere, sphere_points)
    first.distance[:] = -1.0  # writable, and shared with nothing else
    assert (second.distance >= 0).all()
    assert first.distance.dtype == np.float64 and first.triangle.dtype == np.int64


def test_a_mesh_pickles_to_the_same_mesh(sphere, sphere_points):
    copy = pickle.loads(pickle.dumps(sphere))
    np.testing.assert_array_equal(copy.vertices, sphere.vertices)
    np.testing.assert_array_equal(copy.triangles, sphere.triangles)
    same_distances(polycompar.distance(copy, sphere_points, signed=True),
                   polycompar.distance(sphere, sphere_points, signed=True))


def test_summaries_pickle(sphere):
    comparison = polycompar.compare(sphere, polycompar.Mesh(sphere.vertices * 1.01, sphere.triangles), step=0.05)
    statistics = pickle.loads(pickle.dumps(comparison.a_to_b.statistics))
    histogram = pickle.loads(pickle.dumps(comparison.a_to_b.histogram))
    assert statistics.as_dict() == comparison.a_to_b.statistics.as_dict()
    np.testing.assert_array_equal(histogram.counts, comparison.a_to_b.histogram.counts)


def test_no_points_give_empty_results(sphere):
    result = polycompar.distance(sphere, np.zeros((0, 3)), closest=True)
    assert result.distance.shape == (0,) and result.closest.shape == (0, 3)
    assert polycompar.project(sphere, np.zeros((0, 3)), "z").hit.shape == (0,)
    assert polycompar.rays(sphere, np.zeros((0, 2)), "z").depth.shape == (0,)
    assert np.isnan(polycompar.statistics(np.zeros(0)).mean)


def stub_signatures():
    tree = ast.parse((Path(core.__file__).parent / "_core.pyi").read_text())
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name for node in tree.body if isinstance(node, ast.ClassDef)}
    return functions, classes


def test_the_stubs_name_every_function_and_class_with_its_arguments():
    functions, classes = stub_signatures()
    public = {name for name in dir(core) if not name.startswith("_")}
    assert public == set(functions) | classes
    for name, node in functions.items():
        # pybind11 writes the signature as the first line of the docstring.
        signature = getattr(core, name).__doc__.splitlines()[0]
        documented = re.findall(r"(\w+): ", signature[signature.index("(") :])
        stubbed = [a.arg for a in node.args.args + node.args.kwonlyargs]
        assert documented == stubbed, name
        assert len(getattr(core, name).__doc__) > len(signature) + 40, f"{name} has no docstring"


def test_the_package_exports_the_module():
    assert set(polycompar.__all__) == {name for name in dir(core) if not name.startswith("_")}
