#include "MeshMapFile.h"

#include "AtomicFile.h"
#include "DistanceMapFile.h"
#include "FileNames.h"
#include "ToolErrors.h"
#include "Writers.h"

namespace polycompar {

void CheckMeshMapOutput(const std::filesystem::path& iFile)
{
    if (LowerExtension(iFile) != ".ply")
        throw UsageError(iFile.string() + ": a coloured mesh is written as .ply");
    CheckOutputFolder(iFile);
}

PointsHandle<double> VertexDistances(const ORBPolyTriangleMesh& iMesh, const ORBIPolyMesh& iOther, bool iSigned,
                                     ProgressBar& ioProgress, const std::string& iLabel)
{
    PointsHandle<double> vertices = MakePointsContainer(iMesh.GetVertices());
    DistanceOptions options;
    options.signedDistances = iSigned;
    ComputeDistances(iOther, *vertices, options, ioProgress, iLabel);
    return vertices;
}

void WriteMeshMap(const std::filesystem::path& iFile, ORBPolyComparDistanceMapPoints<double>& iVertexDistances,
                  const std::vector<std::array<int, 3>>& iTriangles, const ColourRule& iRule)
{
    const std::size_t count = iVertexDistances.GetNbPoints();
    const ViewerColumns viewer =
        MakeViewerColumns(iRule, count ? iVertexDistances.GetDistancesData(0) : nullptr, count);
    WriteTable(iFile, DistanceMapTable(iVertexDistances, nullptr, &viewer), &iTriangles);
}

}  // namespace polycompar
