#pragma once
// Meshes built in code: the tool's demo, the tests' fixtures and the
// benchmarks all draw from here. Every closed mesh is consistently oriented
// with normals (p1 - p0) x (p2 - p0) pointing outwards.

#include "ORBPolyTriangleMesh.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace PolyComparMeshGen {

struct MeshData {
    std::vector<ORBMathPoint> vertices;
    std::vector<std::array<int, 3>> triangles;
};

// Creates the platform mesh (count 0, one holder: the caller Releases it).
ORBPolyTriangleMesh* ToMesh(MeshData data);

// UV sphere: nbRings >= 2 bands of latitude, nbSegments >= 3 around; 2 poles.
// 2 * nbSegments * (nbRings - 1) triangles.
MeshData UVSphere(double radius, const ORBMathPoint& centre, int nbRings, int nbSegments);

// A sphere whose radius is scaled by (1 + bump(unit direction)) at each vertex.
MeshData BumpedSphere(double radius, const ORBMathPoint& centre, int nbRings, int nbSegments,
                      const std::function<double(const ORBMathPoint&)>& bump);

// Torus around z: major radius R, minor radius r; 2 * nbMajor * nbMinor
// triangles.
MeshData Torus(double majorRadius, double minorRadius, const ORBMathPoint& centre, int nbMajor,
               int nbMinor);

// Axis-aligned closed box, each face split into n x n quads (2 triangles each).
MeshData Box(const ORBMathPoint& low, const ORBMathPoint& high, int n);

// A closed solid made of the filled cells of an nx x ny x nz grid of cubes of
// edge `cell` whose low corner is `origin`: every face between a filled and
// an empty cell, split into sub x sub quads. filled(i, j, k) says which cells
// are solid. Faces are shared, so the surface is closed and manifold where
// cells meet by faces.
MeshData VoxelSolid(int nx, int ny, int nz, double cell, const ORBMathPoint& origin,
                    const std::function<bool(int, int, int)>& filled, int sub);

// A box of 3 x 3 x 1 cells with the centre cell removed: a box with a square
// through hole along z. Outer size 3*cell x 3*cell x cell.
MeshData BoxWithHole(double cell, const ORBMathPoint& origin, int sub);

// An open strip of 2n long, thin triangles along x: length `length`, width
// `width`, gently twisted so that neighbouring triangles are not coplanar.
MeshData SliverStrip(double length, double width, int n);

// A regular grid of (n x n) quads on z = 0 over [0, size]^2, open, normals +z.
MeshData PlaneGrid(double size, int n);

// Moves every vertex by a deterministic pseudo-random offset of at most
// `amplitude` per axis (seeded), keeping the connectivity.
void Jitter(MeshData& data, double amplitude, std::uint64_t seed);

// Shapes with the two traits of scanned meshes that a sphere lacks: the
// surface fills a small part of its box (thin tubes, limbs, spikes), and
// triangle areas vary more than a hundredfold across the mesh. Each is
// closed, outward and free of self-intersections, the same for the same
// count, and has about `triangles` triangles (meant for 2e4 to 3e6; far
// smaller counts get a coarsest version of a few thousand).
//
// A trefoil knot tube whose radius swells and thins tenfold four times
// along the knot; its rings crowd where it is thin.
MeshData KnotTube(long long triangles);
// A three-dimensional H-tree of tapering tubes (a trunk and 5 levels of
// branches) joined by cube joints; the twigs are 1 / 36 of the trunk's
// thickness, so their triangles are over a hundred times smaller.
MeshData TubeTree(long long triangles);
// A unit ball with 40 long thin spikes, its vertices crowded near the
// centres of the six faces of the cube it is mapped from.
MeshData SpikyBlob(long long triangles);

// Number of triangles for a UV sphere closest to `triangles`: (rings, segments).
std::array<int, 2> SphereResolutionFor(long long triangles);

}  // namespace PolyComparMeshGen
