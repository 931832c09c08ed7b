#include "MeshFileWriters.h"
#include "MeshIO.h"
#include "ToolErrors.h"
#include "ToolTestFiles.h"

#include <gtest/gtest.h>

using namespace polycompar;
using namespace polycompar_test;

namespace {

// g++ 12 at -O2 drops neighbouring double -> float -> double roundings even
// through float locals; a volatile store keeps each one.
double RoundToFloat(double iValue)
{
    volatile float rounded = static_cast<float>(iValue);
    return rounded;
}

// Coordinates that every format stores exactly (STL and binary PLY hold
// floats).
PolyComparMeshGen::MeshData FloatExactSphere()
{
    PolyComparMeshGen::MeshData mesh = PolyComparMeshGen::UVSphere(1.5, ORBMathPoint(0.25, -0.5, 2.0), 6, 8);
    for (ORBMathPoint& vertex : mesh.vertices)
        vertex = ORBMathPoint(RoundToFloat(vertex.x), RoundToFloat(vertex.y), RoundToFloat(vertex.z));
    return mesh;
}

class MeshFormatTest : public ::testing::TestWithParam<MeshFormat> {};

// Every format gives the same triangles, corner by corner, and the same
// welded vertex count, whether its file shares vertices or not.
TEST_P(MeshFormatTest, ReadsTheTrianglesOfEveryFormatAlike)
{
    const ScratchFolder folder("meshio-" + NameOf(GetParam()));
    const PolyComparMeshGen::MeshData original = FloatExactSphere();
    const std::filesystem::path file =
        folder.Write("sphere" + ExtensionOf(GetParam()), MeshFileBytes(original, GetParam()));

    const MeshData read = ReadMeshData(file);

    ASSERT_EQ(read.vertices.size(), original.vertices.size());
    ASSERT_EQ(read.triangles.size(), original.triangles.size());
    for (std::size_t t = 0; t < read.triangles.size(); ++t)
        for (int corner = 0; corner < 3; ++corner)
            EXPECT_EQ(read.vertices[read.triangles[t][corner]], original.vertices[original.triangles[t][corner]])
                << "triangle " << t << " corner " << corner;
    EXPECT_EQ(ReadMesh(file)->GetNbTriangles(), static_cast<int>(original.triangles.size()));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, MeshFormatTest,
                         ::testing::Values(MeshFormat::StlAscii, MeshFormat::StlBinary, MeshFormat::Obj,
                                           MeshFormat::PlyAscii, MeshFormat::PlyBinary, MeshFormat::Off),
                         [](const ::testing::TestParamInfo<MeshFormat>& info) { return NameOf(info.param); });

TEST(MeshIOTest, TriangulatesPolygons)
{
    const ScratchFolder folder("meshio-quad");
    const std::filesystem::path file =
        folder.Write("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    const MeshData read = ReadMeshData(file);
    EXPECT_EQ(read.vertices.size(), 4u);
    EXPECT_EQ(read.triangles.size(), 2u);
}

TEST(MeshIOTest, AcceptsAPointCloudAsDataButNotAsAMesh)
{
    const ScratchFolder folder("meshio-cloud");
    const std::filesystem::path file = folder.Write("cloud.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    EXPECT_EQ(ReadMeshData(file).vertices.size(), 3u);
    try {
        ReadMesh(file);
        FAIL() << "no error";
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()), file.string() + ": no triangles");
    }
}

// Materials carry nothing the tool reads: a missing library, or one that is
// a folder (where Assimp's OBJ reader leaked the stream it failed to read),
// leaves the mesh readable.
TEST(MeshIOTest, ReadsAnObjWhoseMaterialLibraryIsMissingOrAFolder)
{
    const ScratchFolder folder("meshio-mtl");
    std::filesystem::create_directories(folder / "folder.mtl");
    for (const char* library : {"missing.mtl", "folder.mtl", "folder.mtl/"}) {
        const std::filesystem::path file = folder.Write(
            "m.obj", std::string("mtllib ") + library + "\no part\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
        EXPECT_EQ(ReadMeshData(file).triangles.size(), 1u) << library;
    }
}

}  // namespace
