#pragma once
// A distance map (points with distances and closest triangles) as a file:
// columns x, y, z, distance, triangle, then ox, oy, oz when the offsets to
// the closest points are given. PLY files name them for the viewers:
// CloudCompare loads `scalar_NAME` properties as scalar fields by itself
// (and leaves `quality` alone), MeshLab reads `quality` as per-vertex quality
// (and leaves `scalar_NAME` alone), both show red, green, blue; so a PLY map
// has x, y, z, scalar_distance, scalar_triangle[, ox, oy, oz], quality (the
// distance in single precision, as MeshLab keeps it), red, green, blue.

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

// The columns only PLY maps carry, one entry per point.
struct ViewerColumns {
    std::vector<float> quality;
    std::vector<Rgb> colours;
};

ViewerColumns MakeViewerColumns(const ColourRule& iRule, const double* iDistances, std::size_t iCount);

// The views stay valid while the container, the offsets and the viewer
// columns do. With viewer columns, the PLY names.
Table DistanceMapTable(ORBPolyComparDistanceMapPoints<double>& iPoints, const Offsets* iOffsets,
                       const ViewerColumns* iViewer);

// --range sets colours, which only .ply maps hold: UsageError when it is
// given and none of the outputs (empty: not written) is a .ply file.
void CheckColourRangeUse(const std::optional<ColourRange>& iRange,
                         const std::vector<std::filesystem::path>& iOutputs);

void WriteDistanceMap(const std::filesystem::path& iFile, ORBPolyComparDistanceMapPoints<double>& iPoints,
                      const Offsets* iOffsets, const ColourRule& iRule);

}  // namespace polycompar
