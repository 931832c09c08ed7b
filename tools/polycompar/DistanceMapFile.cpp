/*
 * Turns measured points into a table of columns and hands it to the table writer, the file's
 * extension deciding the layout. For a .ply name, colours and single-precision distances are built
 * first, and their presence is what switches the table to the PLY names. The table points into
 * existing arrays, so these must outlive the write.
 */
#include "DistanceMapFile.h"

#include "FileNames.h"
#include "ToolErrors.h"

#include <algorithm>

namespace polycompar {

void CheckColourRangeUse(const std::optional<ColourRange>& iRange, const std::vector<std::filesystem::path>& iOutputs)
{
    if (!iRange)
        return;
    // An output that is not written has an empty name, hence no extension, and does not count as a
    // .ply map.
    if (std::none_of(iOutputs.begin(), iOutputs.end(),
                     [](const std::filesystem::path& iFile) { return LowerExtension(iFile) == ".ply"; }))
        throw UsageError("--range sets the colours of .ply maps, and no .ply map is written (CSV holds no colours): "
                         "write a .ply map, or leave --range out");
}

Offsets CopyClosestOffsets(ORBPolyComparDistanceMapPoints<double>& iPoints)
{
    Offsets offsets(iPoints.GetNbPoints());
    for (std::size_t i = 0; i < offsets.size(); ++i)
        offsets[i] = iPoints.GetClosestOffset(i);
    return offsets;
}

ViewerColumns MakeViewerColumns(const ColourRule& iRule, const double* iDistances, std::size_t iCount)
{
    ViewerColumns viewer;
    viewer.colours = ColourDistances(iRule, iDistances, iCount);
    viewer.quality.resize(iCount);
    for (std::size_t i = 0; i < iCount; ++i) {
        const float quality = static_cast<float>(iDistances[i]);
        viewer.quality[i] = quality;
    }
    return viewer;
}

Table DistanceMapTable(ORBPolyComparDistanceMapPoints<double>& iPoints, const Offsets* iOffsets,
                       const ViewerColumns* iViewer)
{
    using Vec = ORBPolyComparVec3<double>;
    // An empty map still has its columns; these stand in for its arrays.
    static const Vec kNoPoint(0.0, 0.0, 0.0);
    // Static because the returned table keeps their addresses after this function has ended.
    static const double kNoDistance = 0.0;
    static const std::size_t kNoTriangle = 0;
    static const float kNoQuality = 0.0f;
    static const Rgb kNoColour = {0, 0, 0};
    Table table;
    table.rows = iPoints.GetNbPoints();
    const bool empty = table.rows == 0;
    const bool ply = iViewer != nullptr;
    const Vec* points = empty ? &kNoPoint : iPoints.GetPointsData(0);
    AppendXyzColumns(table, "x", "y", "z", points);
    table.columns.push_back(
        MakeColumn(ply ? "scalar_distance" : "distance", empty ? &kNoDistance : iPoints.GetDistancesData(0)));
    table.columns.push_back(MakeColumn<std::size_t>(ply ? "scalar_triangle" : "triangle",
                                                    empty ? &kNoTriangle : iPoints.GetClosestTrianglesData(0)));
    if (iOffsets != nullptr) {
        AppendXyzColumns(table, "ox", "oy", "oz", empty ? &kNoPoint : iOffsets->data());
    }
    if (ply) {
        table.columns.push_back(MakeColumn("quality", empty ? &kNoQuality : iViewer->quality.data()));
        // The three colour columns share one array: each starts a byte after the one before and
        // steps by a whole Rgb, so the green of row 2 is at byte 2 * sizeof(Rgb) + 1.
        const std::uint8_t* rgb = (empty ? &kNoColour : iViewer->colours.data())->data();
        table.columns.push_back(MakeColumn("red", rgb, sizeof(Rgb)));
        table.columns.push_back(MakeColumn("green", rgb + 1, sizeof(Rgb)));
        table.columns.push_back(MakeColumn("blue", rgb + 2, sizeof(Rgb)));
    }
    return table;
}

void WriteDistanceMap(const std::filesystem::path& iFile, ORBPolyComparDistanceMapPoints<double>& iPoints,
                      const Offsets* iOffsets, const ColourRule& iRule)
{
    // Any other extension gets the plain names, and the colour rule goes unused.
    if (LowerExtension(iFile) != ".ply") {
        WriteTable(iFile, DistanceMapTable(iPoints, iOffsets, nullptr));
        return;
    }
    const std::size_t count = iPoints.GetNbPoints();
    // Kept in a local variable because the table points into it until WriteTable returns.
    const ViewerColumns viewer = MakeViewerColumns(iRule, count ? iPoints.GetDistancesData(0) : nullptr, count);
    WriteTable(iFile, DistanceMapTable(iPoints, iOffsets, &viewer));
}

}  // namespace polycompar
