#pragma once
// The sampler's ray-triangle test, reachable by the white-box tests. Hidden.

// Crossing of an axis-parallel ray with a triangle given by nine floats
// (vertex 0 x, y, z, vertex 1 x, y, z, vertex 2 x, y, z). The ray runs along
// iRayAxis through iRayPosition, its coordinates on axes (iRayAxis + 1) mod 3
// and (iRayAxis + 2) mod 3. Returns 1 and sets oDepth, the coordinate on
// iRayAxis of the crossing, when the ray crosses the triangle, else 0.
//
// Exact when the coordinates are quantised on one fixed grid per axis (the
// sampler's gridded vertices and dexel positions): the edge tests have no
// rounding, and a ray through an edge or a vertex is decided as if it were
// moved by (eps, eps^2), eps -> 0+, the same way for every triangle. So a ray
// through a shared edge or vertex of a closed, consistently oriented surface
// counts once. A triangle seen edge-on (degenerate projection) is never
// crossed.
int ComputeIntersectionTriangleRay(const float iTriangle[9], int iRayAxis, const float iRayPosition[2],
                                   double& oDepth);
