"""distance() and compare() over a Dask cluster, bit for bit the single-process results.

    from dask.distributed import Client, LocalCluster
    import dask.array as da
    import polycompar.dask

    client = Client(LocalCluster(n_workers=4))     # or Client("tcp://scheduler:8786")
    points = da.from_array(big_points, chunks=(500_000, 3))
    result = polycompar.dask.distance("part.stl", points, signed=True)
    d, t = da.compute(result.distance, result.triangle)

Blocks of points go to the workers through dask.array.map_blocks. A mesh
given by path is read once per worker process and kept for its later blocks
(the path must be readable where the workers run); a Mesh object travels to
each worker once, as one piece of the task graph.

Every block is measured with the bounding box of the whole point set, so the
distance operator sizes the same voxel partition for it as for one call over
all points, and ties between equally close triangles resolve the same way:
the results equal those of polycompar.distance on the whole array.
"""

from __future__ import annotations

import functools
import os
import threading
from typing import NamedTuple, Optional, Tuple, Union

import dask
import dask.array as da
import numpy as np

import polycompar as _pc

MeshOrPath = Union["_pc.Mesh", str, "os.PathLike[str]"]

#: Points per block when the points come as a numpy array.
DEFAULT_CHUNK = 250_000


class DistanceResult(NamedTuple):
    """Lazy dask arrays, in the points' order: distance (n,), triangle (n,), closest (n, 3) or None."""

    distance: da.Array
    triangle: da.Array
    closest: Optional[da.Array]


class DistanceMap(NamedTuple):
    """One direction of a comparison: the samples, their distances and closest triangles (dask
    arrays) and the map's Statistics and Histogram (dask delayed)."""

    points: da.Array
    distance: da.Array
    triangle: da.Array
    statistics: "dask.delayed.Delayed"
    histogram: "dask.delayed.Delayed"


class Comparison(NamedTuple):
    """compare() over a cluster: both maps, the Hausdorff distance (delayed) and the steps."""

    a_to_b: DistanceMap
    b_to_a: DistanceMap
    hausdorff: "dask.delayed.Delayed"
    steps: Tuple[float, float]
    signed: bool

    def compute(self, **kwargs) -> "Comparison":
        """The same comparison with every array and summary computed (one dask.compute)."""
        leaves = [self.a_to_b, self.b_to_a, self.hausdorff]
        a_to_b, b_to_a, hausdorff = dask.compute(*leaves, **kwargs)
        return self._replace(a_to_b=DistanceMap(*a_to_b), b_to_a=DistanceMap(*b_to_a), hausdorff=hausdorff)


@functools.lru_cache(maxsize=4)
def _read_cached(path: str, modified_ns: int, size: int) -> _pc.Mesh:
    # Keyed by the file's stamp as well: a file rewritten between two jobs is read again.
    return _pc.read_mesh(path)


# A worker's threads start their first blocks together: one reads, the others wait for it.
_reading = threading.Lock()


class _MeshFile:
    """A mesh named by its path: small in the task graph, read once per worker process."""

    def __init__(self, path: Union[str, "os.PathLike[str]"]):
        self.path = os.path.abspath(os.fspath(path))

    def load(self) -> _pc.Mesh:
        stamp = os.stat(self.path)
        with _reading:
            return _read_cached(self.path, stamp.st_mtime_ns, stamp.st_size)


def _mesh_source(mesh_or_path: MeshOrPath):
    if isinstance(mesh_or_path, _pc.Mesh):
        # One key in the graph: each worker fetches it once and keeps it while the job needs it.
        return dask.delayed(mesh_or_path, traverse=False)
    if isinstance(mesh_or_path, (str, os.PathLike)):
        source = _MeshFile(mesh_or_path)
        os.stat(source.path)  # a missing file fails here, not on a worker
        return source
    raise TypeError(f"mesh_or_path: expected a polycompar.Mesh or a path, got {type(mesh_or_path).__name__}")


def _resolve(source) -> _pc.Mesh:
    return source.load() if isinstance(source, _MeshFile) else source


def _record_type(closest: bool) -> np.dtype:
    fields = [("distance", np.float64), ("triangle", np.int64)]
    if closest:
        fields += [("ox", np.float64), ("oy", np.float64), ("oz", np.float64)]
    return np.dtype(fields)


def _distance_block(block, low, high, source, *, signed, closest, squared, threads, record):
    # The whole set's corners widen this block's box to the whole set's.
    points = np.concatenate([np.asarray(block, dtype=np.float64), low[np.newaxis], high[np.newaxis]])
    result = _pc.distance(_resolve(source), points, signed=signed, closest=closest, squared=squared, threads=threads)
    out = np.empty(len(block), dtype=record)
    out["distance"] = result.distance[:-2]
    out["triangle"] = result.triangle[:-2]
    if closest:
        for axis, name in enumerate(("ox", "oy", "oz")):
            out[name] = result.closest[:-2, axis]
    return out


def _as_points(points) -> da.Array:
    if not isinstance(points, da.Array):
        points = da.from_array(np.asarray(points), chunks=(DEFAULT_CHUNK, 3))
    if points.ndim != 2 or points.shape[1] != 3:
        raise ValueError(f"points: expected shape (n, 3), got {points.shape}")
    if points.dtype.kind not in "fiu":
        raise ValueError(f"points: expected real numbers, got dtype {points.dtype}")
    # A block must hold whole points.
    return points.rechunk({1: 3}) if points.numblocks[1] != 1 else points


def _distance(source, points: da.Array, *, signed, closest, squared, threads) -> DistanceResult:
    record = _record_type(closest)
    as_float = points.astype(np.float64)
    records = da.map_blocks(
        _distance_block,
        as_float,
        as_float.min(axis=0),
        as_float.max(axis=0),
        source,
        signed=signed,
        closest=closest,
        squared=squared,
        threads=threads,
        record=record,
        drop_axis=1,
        dtype=record,
        meta=np.empty((0,), dtype=record),
        name="polycompar-distance",
    )
    offsets = da.stack([records[name] for name in ("ox", "oy", "oz")], axis=1) if closest else None
    return DistanceResult(records["distance"], records["triangle"], offsets)


def distance(
    mesh_or_path: MeshOrPath,
    points,
    *,
    signed: bool = False,
    closest: bool = False,
    squared: bool = False,
    threads: Optional[int] = None,
) -> DistanceResult:
    """polycompar.distance over the blocks of a dask array of points (n, 3).

    mesh_or_path: a polycompar.Mesh, or the path of a mesh file that every worker can read.
    points: a dask array (any chunks along the points; a numpy array is cut into
      blocks of DEFAULT_CHUNK points). threads: per block, as in polycompar.distance.
    Returns a DistanceResult of lazy dask arrays, in the points' order, equal bit for
    bit to polycompar.distance(mesh, points.compute()).
    """
    return _distance(_mesh_source(mesh_or_path), _as_points(points), signed=signed, closest=closest,
                     squared=squared, threads=threads)


def _default_steps(source_a, source_b, step):
    if step is None:
        return tuple(_pc.default_steps(_resolve(source_a), _resolve(source_b)))
    if isinstance(step, (tuple, list)):
        return (float(step[0]), float(step[1]))
    return (float(step), float(step))


def _sample(source, step, threads):
    return _pc.sample(_resolve(source), step, threads=threads)


def _samples_array(samples, count: int, chunk: int) -> da.Array:
    whole = da.from_delayed(samples, shape=(count, 3), dtype=np.float64)
    return whole.rechunk((chunk, 3))


def _summary(distances):
    return _pc.statistics(distances), _pc.histogram(distances)


# Tasks name Python functions: the compiled ones do not pickle.
def _hausdorff(a_to_b, b_to_a):
    return _pc.hausdorff(a_to_b, b_to_a)


def compare(
    a: MeshOrPath,
    b: MeshOrPath,
    *,
    step: Union[None, float, Tuple[float, float]] = None,
    signed: bool = False,
    chunk: int = DEFAULT_CHUNK,
    threads: Optional[int] = None,
) -> Comparison:
    """polycompar.compare with its two distance passes spread over the cluster.

    Each mesh is sampled by one task (the samples stay on the cluster); their
    distances to the other mesh are measured in blocks of `chunk` samples on
    every worker. Sampling runs when compare() is called (the block sizes
    follow from the sample counts); the distance passes and the summaries are
    lazy: Comparison.compute() gives every number of polycompar.compare(a, b)
    bit for bit (maps, statistics, histograms, Hausdorff distance).
    """
    if chunk < 1:
        raise ValueError(f"chunk: must be at least 1, got {chunk}")
    source_a, source_b = _mesh_source(a), _mesh_source(b)
    steps = dask.delayed(_default_steps)(source_a, source_b, step)
    sampled = [dask.delayed(_sample)(source, steps[i], threads) for i, source in enumerate((source_a, source_b))]
    sampled = dask.persist(*sampled)
    steps, count_a, count_b = dask.compute(steps, *[dask.delayed(len)(s) for s in sampled])
    maps = []
    for samples, count, other in ((sampled[0], count_a, source_b), (sampled[1], count_b, source_a)):
        points = _samples_array(samples, count, chunk)
        result = _distance(other, points, signed=signed, closest=False, squared=False, threads=threads)
        summary = dask.delayed(_summary, nout=2)(result.distance)
        maps.append(DistanceMap(points, result.distance, result.triangle, summary[0], summary[1]))
    hausdorff = dask.delayed(_hausdorff)(maps[0].statistics, maps[1].statistics)
    return Comparison(maps[0], maps[1], hausdorff, tuple(steps), signed)
