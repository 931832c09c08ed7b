// The mesh loading path on any bytes: a mesh with at least one triangle,
// every index naming a vertex and every coordinate finite, or an
// InputError. Any other exception escapes and counts as a crash.

#include "FuzzCheck.h"
#include "FuzzEntries.h"
#include "FuzzTempFile.h"

#include "MeshIO.h"
#include "ToolErrors.h"

#include <cmath>
#include <iterator>

namespace polycomparfuzz {
namespace {

void CheckMesh(const ORBPolyTriangleMesh& iMesh)
{
    const int nbVertices = iMesh.GetNbVertices();
    POLYCOMPAR_FUZZ_CHECK(iMesh.GetNbTriangles() > 0);
    for (int t = 0; t < iMesh.GetNbTriangles(); ++t) {
        int v[3];
        POLYCOMPAR_FUZZ_CHECK(iMesh.GetTriangle(t, v) >= 0);
        for (int k = 0; k < 3; ++k) POLYCOMPAR_FUZZ_CHECK(v[k] >= 0 && v[k] < nbVertices);
    }
    for (int v = 0; v < nbVertices; ++v) {
        ORBMathPoint p;
        POLYCOMPAR_FUZZ_CHECK(iMesh.GetVertexPosition(v, p) >= 0);
        POLYCOMPAR_FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

}  // namespace

int FuzzMeshFile(const uint8_t* iData, size_t iSize)
{
    static const char* const kExtensions[] = {".stl", ".ply", ".obj", ".off", ".STL"};
    const std::filesystem::path file = WriteInputFile(iData, iSize, kExtensions, std::size(kExtensions));
    try {
        const polycompar::MeshHandle mesh = polycompar::ReadMesh(file);
        POLYCOMPAR_FUZZ_CHECK(mesh != nullptr);
        CheckMesh(*mesh);
    } catch (const polycompar::InputError& error) {
        POLYCOMPAR_FUZZ_CHECK(std::string(error.what()).find(file.string()) == 0);
    }
    return 0;
}

}  // namespace polycomparfuzz

// Assimp's OBJ reader drops the mesh it is building when it throws on a bad
// index (a few KiB per refused file, inside libassimp). Leaks of our own code
// are still reported; crashes and hangs in Assimp still are too.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libassimp.so\n";
}
