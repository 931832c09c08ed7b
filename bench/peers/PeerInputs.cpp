/*
 * Makes the inputs of a benchmark case and writes them to disk. A case starts from a generated
 * shape or a mesh file, gets a second version of the surface to compare with, and then point sets
 * and rays drawn inside or around the mesh's box. The random generators have fixed seeds, so the
 * same mesh and counts give the same inputs again with the same standard library. WriteCase stores
 * the result twice over, as binary PLY and as bare arrays, all under the case's name. The writers
 * share one way of opening files, which throws when a file cannot be created.
 */
#include "PeerInputs.h"

#include "MeshIO.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>

namespace PolyComparPeers {
namespace {

// Grown from the vertices alone, so a vertex that no triangle uses still widens the box, and with
// it the diagonal, the rays and the spread points.
ORBMathBox BoxOf(const MeshData& iMesh)
{
    ORBMathBox box;
    for (const ORBMathPoint& p : iMesh.vertices) box.AddInside(p);
    return box;
}

std::ofstream OpenForWriting(const std::filesystem::path& iFile)
{
    // Binary mode keeps line ends and data bytes as they are; a translated line end would shift
    // everything after a PLY header.
    std::ofstream out(iFile, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + iFile.string());
    return out;
}

template <class T>
void WriteLittleEndian(std::ofstream& ioOut, T iValue)
{
    // The bytes go out as they lie in memory, so the build is refused on a machine where that
    // order would contradict the PLY header.
    static_assert(std::endian::native == std::endian::little, "the files are little-endian");
    ioOut.write(reinterpret_cast<const char*>(&iValue), sizeof iValue);
}

void WritePlyVertices(std::ofstream& ioOut, const std::vector<ORBMathPoint>& iPoints)
{
    for (const ORBMathPoint& p : iPoints) {
        WriteLittleEndian(ioOut, p.x);
        WriteLittleEndian(ioOut, p.y);
        WriteLittleEndian(ioOut, p.z);
    }
}

// Draws x then y for each ray from a single generator, so swapping the two draws would change all
// the rays. They are uniform over the box's x and y range, hence some can miss the mesh
// altogether.
std::vector<ORBMathPoint2D> MakeRays(const MeshData& iMesh, int iNbRays, unsigned iSeed)
{
    ORBMathPoint lo, hi;
    const ORBMathBox box = BoxOf(iMesh);
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);
    std::mt19937_64 rng(iSeed);
    std::uniform_real_distribution<double> x(lo.x, hi.x), y(lo.y, hi.y);
    std::vector<ORBMathPoint2D> rays(iNbRays);
    for (ORBMathPoint2D& r : rays) {
        r.x = x(rng);
        r.y = y(rng);
    }
    return rays;
}

MeshData BumpedSphere(long long iTriangles, double iAmplitude, double iFrequency)
{
    // The triangle count is turned into a grid of rings and segments, so the mesh can end up with
    // a slightly different number. The bump is a product of sines and a cosine, so it stays within
    // plus or minus iAmplitude.
    const auto [rings, segments] = PolyComparMeshGen::SphereResolutionFor(iTriangles);
    return PolyComparMeshGen::BumpedSphere(1.0, ORBMathPoint(0.1, -0.2, 0.3), rings, segments,
                                           [=](const ORBMathPoint& d) {
                                               return iAmplitude * std::sin(iFrequency * d.x) *
                                                      std::cos(iFrequency * d.y) * std::sin(iFrequency * d.z);
                                           });
}

// The two spheres differ in bump height and in frequency, so their surfaces really lie apart and
// the comparison has distances to find.
MeshData SphereCase(long long iTriangles) { return BumpedSphere(iTriangles, 0.08, 5.0); }
MeshData SphereCaseOther(long long iTriangles) { return BumpedSphere(iTriangles, 0.07, 5.5); }

// One generator for the mesh and one for its comparison partner. Where both are the same function,
// the partner differs through the smaller triangle count it is asked for.
struct Shape {
    std::string name;
    MeshData (*make)(long long);
    MeshData (*makeOther)(long long);
};

const std::vector<Shape>& Shapes()
{
    // Built at the first call and kept until the program ends, so the references FindShape returns
    // stay valid. A shape added here also appears in ShapeNames and is accepted by --shapes.
    static const std::vector<Shape> shapes = {
        {"sphere", SphereCase, SphereCaseOther},
        {"knot", PolyComparMeshGen::KnotTube, PolyComparMeshGen::KnotTube},
        {"tree", PolyComparMeshGen::TubeTree, PolyComparMeshGen::TubeTree},
        {"blob", PolyComparMeshGen::SpikyBlob, PolyComparMeshGen::SpikyBlob},
    };
    return shapes;
}

const Shape& FindShape(const std::string& iName)
{
    for (const Shape& shape : Shapes())
        if (shape.name == iName) return shape;
    throw std::invalid_argument("unknown shape " + iName);
}
}  // namespace

const std::vector<std::string>& ShapeNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const Shape& shape : Shapes()) list.push_back(shape.name);
        return list;
    }();
    return names;
}

MeshData GeneratedMesh(const std::string& iShape, long long iTriangles) { return FindShape(iShape).make(iTriangles); }

double Diagonal(const MeshData& iMesh)
{
    ORBMathPoint lo, hi;
    const ORBMathBox box = BoxOf(iMesh);
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);
    return std::sqrt(lo.SquareDistanceTo(hi));
}

// Sums half the length of the cross product of two edges per triangle. A right triangle with legs
// of 1 has the normal (0, 0, 1) and adds 0.5; a degenerate one adds nothing.
double Area(const MeshData& iMesh)
{
    double area = 0.0;
    for (const auto& t : iMesh.triangles) {
        const ORBMathPoint& a = iMesh.vertices[t[0]];
        const ORBMathPoint& b = iMesh.vertices[t[1]];
        const ORBMathPoint& c = iMesh.vertices[t[2]];
        const double e0[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        const double e1[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                             e0[0] * e1[1] - e0[1] * e1[0]};
        area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return area;
}

std::vector<PointSet> MakePointSets(const MeshData& iMesh, int iNbPoints, unsigned iSeed)
{
    // Both sets draw from this one generator, the near set first, so a change in how many numbers
    // the near points use also changes the box points.
    std::mt19937_64 rng(iSeed);
    const double offset = 1e-3 * Diagonal(iMesh);
    // Needs at least one triangle, since size() - 1 would wrap round for an empty mesh. Triangles
    // are picked by index and not by area, so finely meshed regions receive more points.
    std::uniform_int_distribution<std::size_t> pick(0, iMesh.triangles.size() - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0), move(-offset, offset);
    PointSet near{"near", std::vector<ORBMathPoint>(iNbPoints)};
    for (ORBMathPoint& q : near.points) {
        const auto& t = iMesh.triangles[pick(rng)];
        double s = unit(rng), u = unit(rng);
        // Two free numbers cover a parallelogram; the half outside the triangle is folded back,
        // which keeps the points uniform. For example 0.8 and 0.6 become 0.2 and 0.4.
        if (s + u > 1) {
            s = 1 - s;
            u = 1 - u;
        }
        const ORBMathPoint &a = iMesh.vertices[t[0]], &b = iMesh.vertices[t[1]], &c = iMesh.vertices[t[2]];
        for (int k = 0; k < 3; ++k) q[k] = a[k] + s * (b[k] - a[k]) + u * (c[k] - a[k]) + move(rng);
    }

    ORBMathPoint lo, hi;
    const ORBMathBox box = BoxOf(iMesh);
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);
    PointSet spread{"box", std::vector<ORBMathPoint>(iNbPoints)};
    // Adds 5% of the width on each side, so an axis from 0 to 10 is sampled from -0.5 to 10.5, and
    // some points lie outside the box.
    std::uniform_real_distribution<double> axis[3] = {
        std::uniform_real_distribution<double>(lo.x - 0.05 * (hi.x - lo.x), hi.x + 0.05 * (hi.x - lo.x)),
        std::uniform_real_distribution<double>(lo.y - 0.05 * (hi.y - lo.y), hi.y + 0.05 * (hi.y - lo.y)),
        std::uniform_real_distribution<double>(lo.z - 0.05 * (hi.z - lo.z), hi.z + 0.05 * (hi.z - lo.z))};
    for (ORBMathPoint& q : spread.points)
        for (int k = 0; k < 3; ++k) q[k] = axis[k](rng);
    return {std::move(near), std::move(spread)};
}

BenchCase GeneratedCase(const std::string& iShape, long long iTriangles, int iNbPoints, int iNbRays)
{
    const Shape& shape = FindShape(iShape);
    BenchCase c;
    c.mesh = shape.make(iTriangles);
    // Multiplies before dividing because this is integer arithmetic: 20000 gives 18000, while 9 /
    // 10 taken first would give 0.
    c.other = shape.makeOther(iTriangles * 9 / 10);
    // Uses the count the generator reached, so the name tells the true size of the mesh.
    c.name = shape.name + std::to_string(c.mesh.triangles.size());
    c.pointSets = MakePointSets(c.mesh, iNbPoints, 1);
    c.rays = MakeRays(c.mesh, iNbRays, 2);
    c.diagonal = Diagonal(c.mesh);
    return c;
}

BenchCase FileCase(const std::filesystem::path& iFile, int iNbPoints, int iNbRays)
{
    BenchCase c;
    c.mesh = polycompar::ReadMeshData(iFile);
    // Checked before the point sets are made, because MakePointSets cannot pick from an empty list
    // of triangles.
    if (c.mesh.triangles.empty()) throw std::runtime_error(iFile.string() + ": no triangle");
    c.name = iFile.stem().string();
    c.diagonal = Diagonal(c.mesh);
    // The copy is jittered, never c.mesh itself, which must remain the mesh as read. The diagonal
    // has to be known by now, since it sets the size of the jitter.
    c.other = c.mesh;
    PolyComparMeshGen::Jitter(c.other, 1e-3 * c.diagonal, 3);
    c.pointSets = MakePointSets(c.mesh, iNbPoints, 1);
    c.rays = MakeRays(c.mesh, iNbRays, 2);
    return c;
}

void WritePly(const std::filesystem::path& iFile, const MeshData& iMesh)
{
    std::ofstream out = OpenForWriting(iFile);
    // The header has to match the bytes written below: three doubles, 24 bytes, per vertex, and a
    // count byte followed by three 32-bit indices, 13 bytes, per face.
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << iMesh.vertices.size()
        << "\nproperty double x\nproperty double y\nproperty double z\nelement face " << iMesh.triangles.size()
        << "\nproperty list uchar int vertex_indices\nend_header\n";
    WritePlyVertices(out, iMesh.vertices);
    for (const auto& t : iMesh.triangles) {
        WriteLittleEndian(out, static_cast<std::uint8_t>(3));
        for (int v : t) WriteLittleEndian(out, static_cast<std::int32_t>(v));
    }
}

void WritePointsPly(const std::filesystem::path& iFile, const std::vector<ORBMathPoint>& iPoints)
{
    std::ofstream out = OpenForWriting(iFile);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << iPoints.size()
        << "\nproperty double x\nproperty double y\nproperty double z\nend_header\n";
    WritePlyVertices(out, iPoints);
}

// Writes no header, so a reader must know the element type, which the f64 or i32 suffix given by
// the callers tells, and can derive the count from the file size: 8000 bytes are 1000 doubles.
void WriteRaw(const std::filesystem::path& iFile, const std::vector<double>& iValues)
{
    std::ofstream out = OpenForWriting(iFile);
    out.write(reinterpret_cast<const char*>(iValues.data()), static_cast<std::streamsize>(iValues.size() * sizeof(double)));
}

void WriteRaw(const std::filesystem::path& iFile, const std::vector<int>& iValues)
{
    std::ofstream out = OpenForWriting(iFile);
    out.write(reinterpret_cast<const char*>(iValues.data()), static_cast<std::streamsize>(iValues.size() * sizeof(int)));
}

void WriteCase(const std::filesystem::path& iDirectory, const BenchCase& iCase)
{
    const std::filesystem::path stem = iDirectory / iCase.name;
    WritePly(stem.string() + ".ply", iCase.mesh);
    WritePly(stem.string() + ".other.ply", iCase.other);
    // Reused for the vertices, each point set and the rays, hence the clear before each new
    // filling. Points take three numbers each and rays two, so the arrays have to be reshaped by
    // that width when read.
    std::vector<double> coordinates;
    for (const ORBMathPoint& p : iCase.mesh.vertices) coordinates.insert(coordinates.end(), {p.x, p.y, p.z});
    WriteRaw(stem.string() + ".vertices.f64", coordinates);
    std::vector<int> indices;
    for (const auto& t : iCase.mesh.triangles) indices.insert(indices.end(), t.begin(), t.end());
    WriteRaw(stem.string() + ".triangles.i32", indices);
    for (const PointSet& set : iCase.pointSets) {
        coordinates.clear();
        for (const ORBMathPoint& p : set.points) coordinates.insert(coordinates.end(), {p.x, p.y, p.z});
        WriteRaw(stem.string() + "." + set.name + ".f64", coordinates);
        WritePointsPly(stem.string() + "." + set.name + ".ply", set.points);
    }
    coordinates.clear();
    for (const ORBMathPoint2D& r : iCase.rays) coordinates.insert(coordinates.end(), {r.x, r.y});
    WriteRaw(stem.string() + ".rays.f64", coordinates);
}

}  // namespace PolyComparPeers
