#include "DistanceMapFile.h"

#include "FileNames.h"

namespace polycompar {

Offsets CopyClosestOffsets(ORBPolyComparDistanceMapPoints<double>& iPoints)
{
    Offsets offsets(iPoints.GetNbPoints());
    for (std::size_t i = 0; i < offsets.size(); ++i)
        offsets[i] = iPoints.GetClosestOffset(i);
    return offsets;
}

Table DistanceMapTable(ORBPolyComparDistanceMapPoints<double>& iPoints, const Offsets* iOffsets,
                       const std::vector<Rgb>* iColours)
{
    using Vec = ORBPolyComparVec3<double>;
    // An empty map still has its columns; these stand in for its arrays.
    static const Vec kNoPoint(0.0, 0.0, 0.0);
    static const double kNoDistance = 0.0;
    static const std::size_t kNoTriangle = 0;
    static const Rgb kNoColour = {0, 0, 0};
    Table table;
    table.rows = iPoints.GetNbPoints();
    const bool empty = table.rows == 0;
    const Vec* points = empty ? &kNoPoint : iPoints.GetPointsData(0);
    AppendXyzColumns(table, "x", "y", "z", points);
    table.columns.push_back(MakeColumn("distance", empty ? &kNoDistance : iPoints.GetDistancesData(0)));
    table.columns.push_back(MakeColumn<std::size_t>("triangle", empty ? &kNoTriangle : iPoints.GetClosestTrianglesData(0)));
    if (iOffsets != nullptr) {
        AppendXyzColumns(table, "ox", "oy", "oz", empty ? &kNoPoint : iOffsets->data());
    }
    if (iColours != nullptr) {
        const std::uint8_t* rgb = (empty ? &kNoColour : iColours->data())->data();
        table.columns.push_back(MakeColumn("red", rgb, sizeof(Rgb)));
        table.columns.push_back(MakeColumn("green", rgb + 1, sizeof(Rgb)));
        table.columns.push_back(MakeColumn("blue", rgb + 2, sizeof(Rgb)));
    }
    return table;
}

void WriteDistanceMap(const std::filesystem::path& iFile, ORBPolyComparDistanceMapPoints<double>& iPoints,
                      const Offsets* iOffsets, ColourScale iScale, const ColourRange& iRange)
{
    std::vector<Rgb> colours;
    const bool ply = LowerExtension(iFile) == ".ply";
    if (ply && iPoints.GetNbPoints() > 0)
        colours = ColourDistances(iScale, iPoints.GetDistancesData(0), iPoints.GetNbPoints(), iRange);
    WriteTable(iFile, DistanceMapTable(iPoints, iOffsets, ply ? &colours : nullptr));
}

}  // namespace polycompar
