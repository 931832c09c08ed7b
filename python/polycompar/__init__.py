"""Compare triangle meshes and point clouds on numpy arrays.

    import numpy as np, polycompar
    mesh = polycompar.read_mesh("part.stl")
    d = polycompar.distance(mesh, np.random.rand(1000, 3), signed=True)
    c = polycompar.compare(mesh, polycompar.read_mesh("scan.ply"))
    print(c.hausdorff, c.a_to_b.statistics)

polycompar.dask spreads distance() and compare() over a Dask cluster.
"""

from ._core import (
    ComputationError,
    Comparison,
    DistanceMap,
    DistanceResult,
    Histogram,
    InputError,
    Mesh,
    Projection,
    RayCrossings,
    Statistics,
    compare,
    default_step,
    default_steps,
    distance,
    hausdorff,
    histogram,
    project,
    rays,
    read_mesh,
    sample,
    set_verbose,
    statistics,
)

__all__ = [
    "ComputationError",
    "Comparison",
    "DistanceMap",
    "DistanceResult",
    "Histogram",
    "InputError",
    "Mesh",
    "Projection",
    "RayCrossings",
    "Statistics",
    "compare",
    "default_step",
    "default_steps",
    "distance",
    "hausdorff",
    "histogram",
    "project",
    "rays",
    "read_mesh",
    "sample",
    "set_verbose",
    "statistics",
]
