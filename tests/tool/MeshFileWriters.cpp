/*
 * Turns an in-memory mesh into the bytes of an STL, OBJ, PLY or OFF file. MeshFileBytes picks one
 * formatter per enumerator, and each builds its whole file as a string, which in the binary
 * formats may hold zero bytes; writing it to disk is left to the caller. The text formats print
 * coordinates through one number formatter, the binary ones append raw values. No state is kept
 * between calls. Triangle indices are used unchecked, so they must lie inside the vertex array.
 */
#include "MeshFileWriters.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace polycompar_test {
namespace {

std::string Number(double iValue)
{
    // 17 significant digits bring a finite double back exactly when parsed: 0.1 becomes
    // 0.10000000000000001. The longest result, such as -1.7976931348623157e+308, takes 24
    // characters, well inside the buffer.
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", iValue);
    return text;
}

std::string Coordinates(const ORBMathPoint& iPoint)
{
    return Number(iPoint.x) + " " + Number(iPoint.y) + " " + Number(iPoint.z);
}

// Cross product of the edges leaving the first corner, so its direction follows the corner order
// and its length is twice the triangle's area. For (0,0,0), (2,0,0), (0,2,0) it is (0,0,4); a
// triangle without area gives zero.
ORBMathPoint Normal(const PolyComparMeshGen::MeshData& iMesh, const std::array<int, 3>& iTriangle)
{
    const ORBMathPoint& a = iMesh.vertices[iTriangle[0]];
    const ORBMathPoint& b = iMesh.vertices[iTriangle[1]];
    const ORBMathPoint& c = iMesh.vertices[iTriangle[2]];
    const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const double v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    return ORBMathPoint(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
}

// Copies the value's bytes in the host's order. The binary STL and PLY writers need a
// little-endian host for their output to have the byte order of those files.
template <class T>
void Append(std::string& ioBytes, T iValue)
{
    ioBytes.append(reinterpret_cast<const char*>(&iValue), sizeof(T));
}

std::string StlAscii(const PolyComparMeshGen::MeshData& iMesh)
{
    std::string text = "solid test\n";
    for (const auto& triangle : iMesh.triangles) {
        text += "facet normal " + Coordinates(Normal(iMesh, triangle)) + "\nouter loop\n";
        for (int corner : triangle)
            text += "vertex " + Coordinates(iMesh.vertices[corner]) + "\n";
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid test\n";
}

std::string StlBinary(const PolyComparMeshGen::MeshData& iMesh)
{
    // The 80-byte header is all spaces, so it cannot start with "solid" as an ASCII file does.
    // After the 32-bit triangle count come 50 bytes per triangle: 12 of normal, 36 of corners, 2
    // of attribute count. Twelve triangles make 684 bytes.
    std::string bytes(80, ' ');
    Append(bytes, static_cast<std::uint32_t>(iMesh.triangles.size()));
    for (const auto& triangle : iMesh.triangles) {
        const ORBMathPoint normal = Normal(iMesh, triangle);
        for (int axis = 0; axis < 3; ++axis)
            Append(bytes, static_cast<float>(normal[axis]));
        for (int corner : triangle)
            for (int axis = 0; axis < 3; ++axis)
                Append(bytes, static_cast<float>(iMesh.vertices[corner][axis]));
        Append(bytes, std::uint16_t{0});
    }
    return bytes;
}

std::string Obj(const PolyComparMeshGen::MeshData& iMesh)
{
    std::string text = "# test mesh\n";
    for (const ORBMathPoint& vertex : iMesh.vertices)
        text += "v " + Coordinates(vertex) + "\n";
    // OBJ counts vertices from 1, hence the + 1: triangle {0, 1, 2} becomes "f 1 2 3".
    for (const auto& triangle : iMesh.triangles)
        text += "f " + std::to_string(triangle[0] + 1) + " " + std::to_string(triangle[1] + 1) + " " +
                std::to_string(triangle[2] + 1) + "\n";
    return text;
}

// "x y z" per vertex, then "3 a b c" per face: ASCII PLY and OFF alike.
std::string VertexLines(const PolyComparMeshGen::MeshData& iMesh)
{
    std::string text;
    for (const ORBMathPoint& vertex : iMesh.vertices)
        text += Coordinates(vertex) + "\n";
    return text;
}

std::string CountedFaceLines(const PolyComparMeshGen::MeshData& iMesh)
{
    std::string text;
    for (const auto& triangle : iMesh.triangles)
        text += "3 " + std::to_string(triangle[0]) + " " + std::to_string(triangle[1]) + " " +
                std::to_string(triangle[2]) + "\n";
    return text;
}

// The types announced here must match what PlyBinary appends: iVertexType the coordinates, uchar
// the corner count of 3, int the 32-bit indices.
std::string PlyHeader(const PolyComparMeshGen::MeshData& iMesh, const char* iFormat, const char* iVertexType)
{
    return std::string("ply\nformat ") + iFormat + " 1.0\nelement vertex " + std::to_string(iMesh.vertices.size()) +
           "\nproperty " + iVertexType + " x\nproperty " + iVertexType + " y\nproperty " + iVertexType +
           " z\nelement face " + std::to_string(iMesh.triangles.size()) +
           "\nproperty list uchar int vertex_indices\nend_header\n";
}

std::string PlyAscii(const PolyComparMeshGen::MeshData& iMesh)
{
    std::string text = PlyHeader(iMesh, "ascii", "double");
    return text + VertexLines(iMesh) + CountedFaceLines(iMesh);
}

std::string PlyBinary(const PolyComparMeshGen::MeshData& iMesh)
{
    std::string bytes = PlyHeader(iMesh, "binary_little_endian", "float");
    for (const ORBMathPoint& vertex : iMesh.vertices)
        for (int axis = 0; axis < 3; ++axis)
            Append(bytes, static_cast<float>(vertex[axis]));
    for (const auto& triangle : iMesh.triangles) {
        Append(bytes, std::uint8_t{3});
        for (int corner : triangle)
            Append(bytes, static_cast<std::int32_t>(corner));
    }
    return bytes;
}

std::string Off(const PolyComparMeshGen::MeshData& iMesh)
{
    // The third count is that of the edges, written as 0 since nothing here computes it.
    std::string text = "OFF\n" + std::to_string(iMesh.vertices.size()) + " " + std::to_string(iMesh.triangles.size()) +
                       " 0\n";
    return text + VertexLines(iMesh) + CountedFaceLines(iMesh);
}

}  // namespace

// Both STL variants share an extension, as do both PLY ones, so only the content tells them apart.
std::string ExtensionOf(MeshFormat iFormat)
{
    switch (iFormat) {
    case MeshFormat::StlAscii:
    case MeshFormat::StlBinary: return ".stl";
    case MeshFormat::Obj: return ".obj";
    case MeshFormat::PlyAscii:
    case MeshFormat::PlyBinary: return ".ply";
    case MeshFormat::Off: return ".off";
    }
    return "";
}

std::string NameOf(MeshFormat iFormat)
{
    switch (iFormat) {
    case MeshFormat::StlAscii: return "StlAscii";
    case MeshFormat::StlBinary: return "StlBinary";
    case MeshFormat::Obj: return "Obj";
    case MeshFormat::PlyAscii: return "PlyAscii";
    case MeshFormat::PlyBinary: return "PlyBinary";
    case MeshFormat::Off: return "Off";
    }
    return "";
}

std::string MeshFileBytes(const PolyComparMeshGen::MeshData& iMesh, MeshFormat iFormat)
{
    switch (iFormat) {
    case MeshFormat::StlAscii: return StlAscii(iMesh);
    case MeshFormat::StlBinary: return StlBinary(iMesh);
    case MeshFormat::Obj: return Obj(iMesh);
    case MeshFormat::PlyAscii: return PlyAscii(iMesh);
    case MeshFormat::PlyBinary: return PlyBinary(iMesh);
    case MeshFormat::Off: return Off(iMesh);
    }
    return "";
}

}  // namespace polycompar_test
