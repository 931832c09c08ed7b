"""Type stubs of the compiled module polycompar._core (see its docstrings)."""

import os
from typing import Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

_Real = npt.ArrayLike
_Float64 = npt.NDArray[np.float64]
_Int64 = npt.NDArray[np.int64]
_Axis = Union[str, int]

class InputError(OSError):
    """A mesh file that cannot be read: the message names the file and the fault."""

class ComputationError(RuntimeError):
    """A library operation that failed; the message names its result code or error."""

def set_verbose(verbose: bool) -> None:
    """Show the library's own console lines on stderr, or not (off at import)."""

class Mesh:
    """A triangle mesh, immutable once built: (n, 3) vertices, (m, 3) integer triangles."""

    def __init__(self, vertices: _Real, triangles: npt.ArrayLike) -> None: ...
    @property
    def vertices(self) -> _Float64:
        """The (n, 3) float64 vertex positions (a copy)."""
    @property
    def triangles(self) -> _Int64:
        """The (m, 3) int64 vertex indices of the triangles (a copy)."""
    @property
    def vertex_count(self) -> int: ...
    @property
    def triangle_count(self) -> int: ...

def read_mesh(path: Union[str, os.PathLike[str]]) -> Mesh:
    """Read STL, OBJ, PLY, OFF or any format Assimp reads; FileNotFoundError, InputError."""

class DistanceResult:
    """What distance() found for each point, in the points' order."""

    @property
    def distance(self) -> _Float64: ...
    @property
    def triangle(self) -> _Int64: ...
    @property
    def closest(self) -> Optional[_Float64]:
        """(n, 3) offsets from each point to its nearest point on the mesh, or None."""

def distance(
    mesh: Mesh,
    points: _Real,
    *,
    signed: bool = False,
    closest: bool = False,
    squared: bool = False,
    threads: Optional[int] = None,
) -> DistanceResult:
    """Distance from every point to the nearest triangle of the mesh."""

def default_step(a: Mesh, b: Optional[Mesh] = None) -> float:
    """1/200 of the diagonal of the box holding the mesh (or both meshes)."""

def default_steps(a: Mesh, b: Mesh) -> Tuple[float, float]:
    """The steps compare() takes when given none: about 1e6 samples of each mesh."""

def sample(mesh: Mesh, step: Optional[float] = None, *, threads: Optional[int] = None) -> _Float64:
    """(k, 3) points on the surface of the mesh, about `step` apart."""

class Statistics:
    """Summary of one distance map, the numbers the tool prints."""

    @property
    def samples(self) -> int: ...
    @property
    def min(self) -> float: ...
    @property
    def max(self) -> float: ...
    @property
    def mean(self) -> float: ...
    @property
    def rms(self) -> float: ...
    @property
    def mean_abs(self) -> float: ...
    @property
    def p95_abs(self) -> float: ...
    @property
    def max_abs(self) -> float: ...
    def as_dict(self) -> dict[str, float]: ...

class Histogram:
    """Counts of the distances in equal bins over [low, high]."""

    @property
    def low(self) -> float: ...
    @property
    def high(self) -> float: ...
    @property
    def counts(self) -> _Int64: ...

def statistics(distances: _Real) -> Statistics:
    """The Statistics of a one-dimensional array of distances."""

def histogram(distances: _Real, bins: int = 32) -> Histogram:
    """The Histogram of a one-dimensional array of distances."""

def hausdorff(a_to_b: Statistics, b_to_a: Statistics) -> float:
    """The larger largest |d| of the two maps."""

class DistanceMap:
    """One direction of a comparison."""

    @property
    def points(self) -> _Float64: ...
    @property
    def distance(self) -> _Float64: ...
    @property
    def triangle(self) -> _Int64: ...
    @property
    def statistics(self) -> Statistics: ...
    @property
    def histogram(self) -> Histogram: ...

class Comparison:
    """Both distance maps of compare() and the Hausdorff distance."""

    @property
    def a_to_b(self) -> DistanceMap: ...
    @property
    def b_to_a(self) -> DistanceMap: ...
    @property
    def hausdorff(self) -> float: ...
    @property
    def steps(self) -> Tuple[float, float]: ...
    @property
    def signed(self) -> bool: ...

def compare(
    a: Mesh,
    b: Mesh,
    *,
    step: Union[None, float, Tuple[float, float]] = None,
    signed: bool = False,
    threads: Optional[int] = None,
) -> Comparison:
    """The exact two-way comparison of meshes a and b."""

class Projection:
    """Where each point lands when moved along the axis onto the mesh."""

    @property
    def projected(self) -> _Float64: ...
    @property
    def hit(self) -> npt.NDArray[np.bool_]: ...
    @property
    def displacement(self) -> _Float64: ...

def project(mesh: Mesh, points: _Real, axis: _Axis, overlap: bool = True) -> Projection:
    """Move every point parallel to an axis onto the mesh."""

class RayCrossings:
    """Every crossing of the axis-parallel lines with the mesh."""

    @property
    def line(self) -> _Int64: ...
    @property
    def point(self) -> _Float64: ...
    @property
    def depth(self) -> _Float64: ...
    @property
    def triangle(self) -> _Int64: ...
    @property
    def lines_hit(self) -> int: ...

def rays(mesh: Mesh, uv: _Real, axis: _Axis, overlap: bool = True, merge: float = 0.0) -> RayCrossings:
    """Every crossing of the mesh with the axis-parallel line through each plane point."""
