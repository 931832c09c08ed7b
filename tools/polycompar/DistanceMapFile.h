#pragma once
// A distance map (points with distances and closest triangles) as a file:
// columns x, y, z, distance, triangle, then ox, oy, oz when the offsets to
// the closest points are given, then red, green, blue in PLY files.

#include "ColourMap.h"
#include "Writers.h"

#include "ORBPolyComparDistanceMapPoints.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace polycompar {

using Offsets = std::vector<ORBPolyComparVec3<double>>;

// The container's offsets, copied (the container promises no layout).
Offsets CopyClosestOffsets(ORBPolyComparDistanceMapPoints<double>& iPoints);

// The views stay valid while the container, the offsets and the colours do;
// offsets and colours have one entry per point.
Table DistanceMapTable(ORBPolyComparDistanceMapPoints<double>& iPoints, const Offsets* iOffsets,
                       const std::vector<Rgb>* iColours);

void WriteDistanceMap(const std::filesystem::path& iFile, ORBPolyComparDistanceMapPoints<double>& iPoints,
                      const Offsets* iOffsets, ColourScale iScale, const ColourRange& iRange);

}  // namespace polycompar
