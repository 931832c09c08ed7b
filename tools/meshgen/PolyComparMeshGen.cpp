#include "PolyComparMeshGen.h"

#include <cmath>
#include <algorithm>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <tuple>

namespace PolyComparMeshGen {

ORBPolyTriangleMesh* ToMesh(MeshData data)
{
    return new ORBPolyTriangleMesh(std::move(data.vertices), std::move(data.triangles));
}

MeshData UVSphere(double radius, const ORBMathPoint& c, int nbRings, int nbSegments)
{
    return BumpedSphere(radius, c, nbRings, nbSegments, [](const ORBMathPoint&) { return 0.0; });
}

MeshData BumpedSphere(double radius, const ORBMathPoint& c, int nbRings, int nbSegments,
                      const std::function<double(const ORBMathPoint&)>& bump)
{
    MeshData m;
    auto add = [&](double x, double y, double z) {
        const ORBMathPoint dir(x, y, z);
        const double r = radius * (1.0 + bump(dir));
        m.vertices.emplace_back(c.x + r * x, c.y + r * y, c.z + r * z);
        return static_cast<int>(m.vertices.size()) - 1;
    };
    const int south = add(0, 0, -1);
    for (int ring = 1; ring < nbRings; ++ring) {
        const double theta = std::numbers::pi * ring / nbRings - std::numbers::pi / 2;
        for (int s = 0; s < nbSegments; ++s) {
            const double phi = 2 * std::numbers::pi * s / nbSegments;
            add(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta));
        }
    }
    const int north = add(0, 0, 1);
    auto at = [&](int ring, int s) { return 1 + (ring - 1) * nbSegments + (s % nbSegments); };
    for (int s = 0; s < nbSegments; ++s) m.triangles.push_back({south, at(1, s + 1), at(1, s)});
    for (int ring = 1; ring + 1 < nbRings; ++ring) {
        for (int s = 0; s < nbSegments; ++s) {
            m.triangles.push_back({at(ring, s), at(ring, s + 1), at(ring + 1, s + 1)});
            m.triangles.push_back({at(ring, s), at(ring + 1, s + 1), at(ring + 1, s)});
        }
    }
    for (int s = 0; s < nbSegments; ++s)
        m.triangles.push_back({at(nbRings - 1, s), at(nbRings - 1, s + 1), north});
    return m;
}

MeshData Torus(double R, double r, const ORBMathPoint& c, int nbMajor, int nbMinor)
{
    MeshData m;
    for (int i = 0; i < nbMajor; ++i) {
        const double u = 2 * std::numbers::pi * i / nbMajor;
        for (int j = 0; j < nbMinor; ++j) {
            const double v = 2 * std::numbers::pi * j / nbMinor;
            const double rho = R + r * std::cos(v);
            m.vertices.emplace_back(c.x + rho * std::cos(u), c.y + rho * std::sin(u), c.z + r * std::sin(v));
        }
    }
    auto at = [&](int i, int j) { return (i % nbMajor) * nbMinor + (j % nbMinor); };
    for (int i = 0; i < nbMajor; ++i) {
        for (int j = 0; j < nbMinor; ++j) {
            m.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return m;
}

namespace {

// Shares vertices by their integer lattice coordinates; writes into a mesh
// that other builders may share, so that several lattices (the joints of a
// tube tree) feed one mesh.
class LatticeBuilder {
public:
    LatticeBuilder(MeshData& ioData, const ORBMathPoint& origin, double step)
        : m_Data(ioData), m_Origin(origin), m_Step(step)
    {
    }

    int Vertex(long long i, long long j, long long k)
    {
        auto [it, inserted] = m_Index.try_emplace(std::make_tuple(i, j, k), static_cast<int>(m_Data.vertices.size()));
        if (inserted)
            m_Data.vertices.emplace_back(m_Origin.x + i * m_Step, m_Origin.y + j * m_Step, m_Origin.z + k * m_Step);
        return it->second;
    }

    // Quad with corners o, o + a, o + a + b, o + b (lattice units), split in
    // two triangles oriented along a x b.
    void Quad(const std::array<long long, 3>& o, const std::array<long long, 3>& a,
              const std::array<long long, 3>& b)
    {
        const int v0 = Vertex(o[0], o[1], o[2]);
        const int v1 = Vertex(o[0] + a[0], o[1] + a[1], o[2] + a[2]);
        const int v2 = Vertex(o[0] + a[0] + b[0], o[1] + a[1] + b[1], o[2] + a[2] + b[2]);
        const int v3 = Vertex(o[0] + b[0], o[1] + b[1], o[2] + b[2]);
        m_Data.triangles.push_back({v0, v1, v2});
        m_Data.triangles.push_back({v0, v2, v3});
    }

    // One face of the cube of edge `size` (lattice units) at `low`: the face
    // across `axis` on the high side (side 1) or the low side (side 0), in
    // size x size quads facing out of the cube.
    void CellFace(const std::array<long long, 3>& low, long long size, int axis, int side)
    {
        // u, v span the face; for the low side swap them so that u x v
        // points out of the cube.
        const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
        std::array<long long, 3> u = {0, 0, 0}, v = {0, 0, 0};
        u[ua] = 1;
        v[va] = 1;
        for (long long p = 0; p < size; ++p)
            for (long long q = 0; q < size; ++q) {
                std::array<long long, 3> o = low;
                o[axis] += side ? size : 0;
                o[ua] += p;
                o[va] += q;
                if (side) Quad(o, u, v);
                else Quad(o, v, u);
            }
    }

private:
    MeshData& m_Data;
    ORBMathPoint m_Origin;
    double m_Step;
    std::map<std::tuple<long long, long long, long long>, int> m_Index;
};

}  // namespace

MeshData VoxelSolid(int nx, int ny, int nz, double cell, const ORBMathPoint& origin,
                    const std::function<bool(int, int, int)>& filled, int sub)
{
    MeshData m;
    LatticeBuilder b(m, origin, cell / sub);
    auto solid = [&](int i, int j, int k) {
        return i >= 0 && j >= 0 && k >= 0 && i < nx && j < ny && k < nz && filled(i, j, k);
    };
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                if (!solid(i, j, k)) continue;
                for (int axis = 0; axis < 3; ++axis) {
                    for (int side = 0; side < 2; ++side) {
                        int n[3] = {i, j, k};
                        n[axis] += side ? 1 : -1;
                        if (!solid(n[0], n[1], n[2])) b.CellFace({i * sub, j * sub, k * sub}, sub, axis, side);
                    }
                }
            }
    return m;
}

MeshData Box(const ORBMathPoint& low, const ORBMathPoint& high, int n)
{
    MeshData m = VoxelSolid(1, 1, 1, 1.0, ORBMathPoint(0, 0, 0), [](int, int, int) { return true; }, n);
    for (ORBMathPoint& p : m.vertices)
        for (int a = 0; a < 3; ++a) p[a] = low[a] + p[a] * (high[a] - low[a]);
    return m;
}

MeshData BoxWithHole(double cell, const ORBMathPoint& origin, int sub)
{
    return VoxelSolid(3, 3, 1, cell, origin, [](int i, int j, int) { return !(i == 1 && j == 1); }, sub);
}

MeshData SliverStrip(double length, double width, int n)
{
    MeshData m;
    for (int i = 0; i <= n; ++i) {
        const double x = length * i / n;
        const double twist = 0.1 * width * std::sin(7.0 * i / n);
        m.vertices.emplace_back(x, 0.0, twist);
        m.vertices.emplace_back(x, width, -twist);
    }
    for (int i = 0; i < n; ++i) {
        const int a = 2 * i, b = 2 * i + 1, c = 2 * i + 2, d = 2 * i + 3;
        m.triangles.push_back({a, c, b});
        m.triangles.push_back({b, c, d});
    }
    return m;
}

MeshData PlaneGrid(double size, int n)
{
    MeshData m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.vertices.emplace_back(size * i / n, size * j / n, 0.0);
    auto at = [&](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            m.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return m;
}

void Jitter(MeshData& data, double amplitude, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> offset(-amplitude, amplitude);
    for (ORBMathPoint& p : data.vertices) {
        p.x += offset(rng);
        p.y += offset(rng);
        p.z += offset(rng);
    }
}

std::array<int, 2> SphereResolutionFor(long long triangles)
{
    // 2 * s * (r - 1) triangles with s = 2r: about 4 r^2.
    const int rings = std::max(2, static_cast<int>(std::lround(std::sqrt(triangles / 4.0))));
    return {rings, 2 * rings};
}

namespace {

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator+(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, const Vec& a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec Unit(const Vec& a) { return (1.0 / std::sqrt(Dot(a, a))) * a; }

int AddVertex(MeshData& ioData, const Vec& p)
{
    ioData.vertices.emplace_back(p.x, p.y, p.z);
    return static_cast<int>(ioData.vertices.size()) - 1;
}

// Joins two rings of equal size, both listed counter-clockwise about the
// direction from `from` to `to`, with triangles facing away from the axis.
void Bridge(MeshData& ioData, const std::vector<int>& from, const std::vector<int>& to)
{
    const std::size_t n = from.size();
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t next = (j + 1) % n;
        ioData.triangles.push_back({from[j], to[next], to[j]});
        ioData.triangles.push_back({from[j], from[next], to[next]});
    }
}

// The (2, 3) torus knot on a torus of radii 2 and 1, t in [0, 1].
Vec TrefoilAt(double t)
{
    const double phi = 2 * std::numbers::pi * t;
    const double rho = 2.0 + std::cos(3 * phi);
    return {rho * std::cos(2 * phi), rho * std::sin(2 * phi), std::sin(3 * phi)};
}

Vec TrefoilTangent(double t)
{
    const double phi = 2 * std::numbers::pi * t;
    const double rho = 2.0 + std::cos(3 * phi);
    const double dRho = -3 * std::sin(3 * phi);
    return Unit({dRho * std::cos(2 * phi) - 2 * rho * std::sin(2 * phi),
                 dRho * std::sin(2 * phi) + 2 * rho * std::cos(2 * phi), 3 * std::cos(3 * phi)});
}

// Normals along a closed curve that turn as little as possible about its
// tangents (double reflection, Wang et al. 2008). Entry n equals entry 0's
// point and tangent; its normal differs from entry 0's by the curve's twist.
std::vector<Vec> RotationMinimisingNormals(const std::vector<Vec>& iCentres, const std::vector<Vec>& iTangents)
{
    std::vector<Vec> normals(iCentres.size());
    const Vec& t0 = iTangents[0];
    const Vec away = std::abs(t0.z) < 0.9 ? Vec{0, 0, 1} : Vec{1, 0, 0};
    normals[0] = Unit(Cross(t0, away));
    for (std::size_t i = 0; i + 1 < iCentres.size(); ++i) {
        const Vec v1 = iCentres[i + 1] - iCentres[i];
        const double c1 = Dot(v1, v1);
        const Vec reflectedNormal = normals[i] - (2 / c1 * Dot(v1, normals[i])) * v1;
        const Vec reflectedTangent = iTangents[i] - (2 / c1 * Dot(v1, iTangents[i])) * v1;
        const Vec v2 = iTangents[i + 1] - reflectedTangent;
        const double c2 = Dot(v2, v2);
        normals[i + 1] = c2 > 0 ? reflectedNormal - (2 / c2 * Dot(v2, reflectedNormal)) * v2 : reflectedNormal;
    }
    return normals;
}

// A position on the boundary of the square [0, k]^2, ring index j of 4k,
// counter-clockwise from corner (0, 0): lattice units of a tree joint.
std::array<long long, 2> SquareRingPoint(int j, int k)
{
    const long long side = j / k, step = j % k;
    switch (side) {
        case 0: return {step, 0};
        case 1: return {k, step};
        case 2: return {k - step, k};
        default: return {0, k - step};
    }
}

// A cube joint of a tube tree: closed where no tube meets it, its open
// faces' boundaries shared with the tubes' end rings.
class TreeJoint {
public:
    TreeJoint(MeshData& ioData, const Vec& iCentre, double iHalf, int iK)
        : m_Lattice(ioData, ORBMathPoint(iCentre.x - iHalf, iCentre.y - iHalf, iCentre.z - iHalf), 2 * iHalf / iK),
          m_K(iK)
    {
    }

    void Open(int iAxis, int iSide) { m_Open[iAxis][iSide] = true; }

    // The boundary of face (axis, side), counter-clockwise about the tube
    // direction +axis (travel 1) or -axis (travel 0).
    std::vector<int> Ring(int iAxis, int iSide, int iTravel)
    {
        const int ua = iTravel ? (iAxis + 1) % 3 : (iAxis + 2) % 3;
        const int va = iTravel ? (iAxis + 2) % 3 : (iAxis + 1) % 3;
        std::vector<int> ring(4 * m_K);
        for (int j = 0; j < 4 * m_K; ++j) {
            const std::array<long long, 2> uv = SquareRingPoint(j, m_K);
            std::array<long long, 3> at{};
            at[iAxis] = iSide ? m_K : 0;
            at[ua] = uv[0];
            at[va] = uv[1];
            ring[j] = m_Lattice.Vertex(at[0], at[1], at[2]);
        }
        return ring;
    }

    void CloseRemainingFaces()
    {
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side)
                if (!m_Open[axis][side]) m_Lattice.CellFace({0, 0, 0}, m_K, axis, side);
    }

private:
    LatticeBuilder m_Lattice;
    int m_K;
    bool m_Open[3][2] = {};
};

struct TreeBranch {
    int parent, child;  // joints
    int axis, travel;   // along +axis (travel 1) or -axis (travel 0)
};

struct TreeLayout {
    std::vector<Vec> centres;
    std::vector<double> halves;
    std::vector<TreeBranch> branches;
};

// A trunk up z, then at every joint two branches along the next axis in
// turn, both ways (a three-dimensional H-tree): with lengths shrinking by
// less than 0.79 a step, the two subtrees of a joint keep to opposite
// half-spaces, so the tubes never meet.
TreeLayout TreeOfDepth(int iDepth)
{
    constexpr double kTrunk = 1.0, kTrunkHalf = 0.12, kLengthRatio = 0.72, kHalfRatio = 0.55;
    TreeLayout layout;
    layout.centres = {{0, 0, 0}, {0, 0, kTrunk}};
    layout.halves = {kTrunkHalf, kTrunkHalf * kHalfRatio};
    layout.branches = {{0, 1, 2, 1}};
    std::vector<int> level = {1};
    double length = kTrunk * kLengthRatio, half = kTrunkHalf * kHalfRatio * kHalfRatio;
    for (int depth = 1, axis = 0; depth < iDepth; ++depth, axis = (axis + 1) % 3) {
        std::vector<int> next;
        for (int parent : level)
            for (int travel = 0; travel < 2; ++travel) {
                Vec centre = layout.centres[parent];
                (axis == 0 ? centre.x : axis == 1 ? centre.y : centre.z) += travel ? length : -length;
                layout.centres.push_back(centre);
                layout.halves.push_back(half);
                const int child = static_cast<int>(layout.centres.size()) - 1;
                layout.branches.push_back({parent, child, axis, travel});
                next.push_back(child);
            }
        level = std::move(next);
        length *= kLengthRatio;
        half *= kHalfRatio;
    }
    return layout;
}

double BranchLength(const TreeLayout& iLayout, const TreeBranch& iBranch)
{
    const Vec d = iLayout.centres[iBranch.child] - iLayout.centres[iBranch.parent];
    return std::sqrt(Dot(d, d)) - iLayout.halves[iBranch.parent] - iLayout.halves[iBranch.child];
}

// The rings between a branch's two end faces: the section turns from the
// faces' square to a circle within the first and last fifth, and its size
// runs linearly from the parent joint's to the child's.
void TreeTube(MeshData& ioData, const TreeLayout& iLayout, const TreeBranch& iBranch, int iK, int iNbSteps,
              std::vector<int> iStart, const std::vector<int>& iEnd)
{
    const Vec from = iLayout.centres[iBranch.parent], to = iLayout.centres[iBranch.child];
    const double fromHalf = iLayout.halves[iBranch.parent], toHalf = iLayout.halves[iBranch.child];
    const Vec axis = Unit(to - from);
    const Vec start = from + fromHalf * axis, end = to - toHalf * axis;
    Vec u, v;  // u x v = axis, as the joints list their rings
    const int ua = iBranch.travel ? (iBranch.axis + 1) % 3 : (iBranch.axis + 2) % 3;
    const int va = iBranch.travel ? (iBranch.axis + 2) % 3 : (iBranch.axis + 1) % 3;
    (ua == 0 ? u.x : ua == 1 ? u.y : u.z) = 1;
    (va == 0 ? v.x : va == 1 ? v.y : v.z) = 1;
    const int around = 4 * iK;
    std::vector<int> ring(around);
    for (int step = 1; step < iNbSteps; ++step) {
        const double s = static_cast<double>(step) / iNbSteps;
        const double half = fromHalf + s * (toHalf - fromHalf);
        const double roundness = std::min({1.0, 5 * s, 5 * (1 - s)});
        const Vec centre = start + s * (end - start);
        for (int j = 0; j < around; ++j) {
            const std::array<long long, 2> square = SquareRingPoint(j, iK);
            const double su = 2.0 * square[0] / iK - 1, sv = 2.0 * square[1] / iK - 1;
            const double angle = 1.25 * std::numbers::pi + 2 * std::numbers::pi * j / around;
            const double cu = (1 - roundness) * su + roundness * std::cos(angle);
            const double cv = (1 - roundness) * sv + roundness * std::sin(angle);
            ring[j] = AddVertex(ioData, centre + (half * cu) * u + (half * cv) * v);
        }
        Bridge(ioData, iStart, ring);
        iStart = ring;
    }
    Bridge(ioData, iStart, iEnd);
}

// Moves a cube-surface coordinate in [-1, 1] towards the face centre: the
// spacing there is 1 / 7 of the uniform one and at the edges 19 / 7.
double CrowdTowardsCentre(double iU)
{
    constexpr double kCubic = 6.0;
    return (iU + kCubic * iU * iU * iU) / (1 + kCubic);
}

struct Spike {
    Vec direction;
    double length, cosWidth, width;
};

std::vector<Spike> BlobSpikes()
{
    constexpr int kNbSpikes = 40;
    std::vector<Spike> spikes;
    const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
    for (int i = 0; i < kNbSpikes; ++i) {
        const double z = 1 - (2 * i + 1.0) / kNbSpikes;
        const double r = std::sqrt(1 - z * z);
        // Low-discrepancy lengths and widths: deterministic, unordered.
        const double lengthMix = std::fmod(i * 0.7548776662, 1.0), widthMix = std::fmod(i * 0.5698402910, 1.0);
        const double width = 0.08 + 0.12 * widthMix;
        spikes.push_back({{r * std::cos(golden * i), r * std::sin(golden * i), z}, 0.6 + 1.8 * lengthMix,
                          std::cos(width), width});
    }
    return spikes;
}

double BlobRadius(const Vec& iDirection, const std::vector<Spike>& iSpikes)
{
    double radius = 1.0;
    for (const Spike& spike : iSpikes) {
        const double c = Dot(iDirection, spike.direction);
        if (c <= spike.cosWidth) continue;
        const double fall = 1 - std::acos(std::min(1.0, c)) / spike.width;
        radius += spike.length * fall * fall;
    }
    return radius;
}

}  // namespace

MeshData KnotTube(long long triangles)
{
    constexpr int kLobes = 4;
    constexpr double kCrowding = 0.95;  // rings 39 times closer where the tube is thinnest
    constexpr double kThin = 0.025, kThick = 0.25;
    const int around = std::max(8, static_cast<int>(std::lround(std::sqrt(triangles / 120.0))));
    const int along = std::max(16, static_cast<int>(std::lround(triangles / (2.0 * around))));
    std::vector<double> params(along + 1);
    std::vector<Vec> centres(along + 1), tangents(along + 1);
    for (int i = 0; i <= along; ++i) {
        // dt/ds = 1 + kCrowding cos(2 pi kLobes s) is least where t = s =
        // (2m + 1) / (2 kLobes): where the radius below is least.
        const double s = static_cast<double>(i % along) / along;
        params[i] = s + kCrowding * std::sin(2 * std::numbers::pi * kLobes * s) / (2 * std::numbers::pi * kLobes);
        centres[i] = TrefoilAt(params[i]);
        tangents[i] = TrefoilTangent(params[i]);
    }
    const std::vector<Vec> normals = RotationMinimisingNormals(centres, tangents);
    // The frame comes back turned about the tangent: spread that turn over
    // the loop so that the last ring meets the first.
    const double twist = std::atan2(Dot(Cross(normals[0], normals[along]), tangents[0]), Dot(normals[0], normals[along]));
    MeshData m;
    std::vector<std::vector<int>> rings(along, std::vector<int>(around));
    for (int i = 0; i < along; ++i) {
        const double swell = (1 + std::cos(2 * std::numbers::pi * kLobes * params[i])) / 2;
        const double radius = kThin * std::pow(kThick / kThin, swell);
        const Vec binormal = Cross(tangents[i], normals[i]);
        for (int j = 0; j < around; ++j) {
            const double angle = 2 * std::numbers::pi * j / around - twist * i / along;
            rings[i][j] = AddVertex(m, centres[i] + (radius * std::cos(angle)) * normals[i] +
                                           (radius * std::sin(angle)) * binormal);
        }
    }
    for (int i = 0; i < along; ++i) Bridge(m, rings[i], rings[(i + 1) % along]);
    return m;
}

MeshData TubeTree(long long triangles)
{
    const TreeLayout layout = TreeOfDepth(6);
    // Joints: 5 closed faces at the root and the leaves, 3 elsewhere.
    long long closedFaces = 0;
    std::vector<int> nbBranches(layout.centres.size(), 0);
    for (const TreeBranch& b : layout.branches) ++nbBranches[b.parent], ++nbBranches[b.child];
    for (int n : nbBranches) closedFaces += 6 - n;
    double slenderness = 0;  // sum of length over mean half size
    for (const TreeBranch& b : layout.branches)
        slenderness += BranchLength(layout, b) / (0.5 * (layout.halves[b.parent] + layout.halves[b.child]));
    // Near-square triangles: rings about 2 pi half / around apart.
    const double around = std::sqrt(static_cast<double>(triangles) / (slenderness / std::numbers::pi + closedFaces / 8.0));
    const int k = std::max(2, static_cast<int>(std::lround(around / 4)));
    const double tubeTriangles = std::max(1.0, static_cast<double>(triangles) - 2.0 * k * k * closedFaces);
    const double stepsPerSlenderness = tubeTriangles / (8.0 * k * slenderness);

    MeshData m;
    std::vector<std::unique_ptr<TreeJoint>> joints;
    for (std::size_t i = 0; i < layout.centres.size(); ++i)
        joints.push_back(std::make_unique<TreeJoint>(m, layout.centres[i], layout.halves[i], k));
    for (const TreeBranch& b : layout.branches) {
        joints[b.parent]->Open(b.axis, b.travel);
        joints[b.child]->Open(b.axis, 1 - b.travel);
    }
    for (const TreeBranch& b : layout.branches) {
        const double halfMean = 0.5 * (layout.halves[b.parent] + layout.halves[b.child]);
        const int steps = std::max(1, static_cast<int>(std::lround(stepsPerSlenderness * BranchLength(layout, b) / halfMean)));
        TreeTube(m, layout, b, k, steps, joints[b.parent]->Ring(b.axis, b.travel, b.travel),
                 joints[b.child]->Ring(b.axis, 1 - b.travel, b.travel));
    }
    for (auto& joint : joints) joint->CloseRemainingFaces();
    return m;
}

MeshData SpikyBlob(long long triangles)
{
    const int n = std::max(4, static_cast<int>(std::lround(std::sqrt(triangles / 12.0))));
    MeshData m = Box(ORBMathPoint(-1, -1, -1), ORBMathPoint(1, 1, 1), n);
    const std::vector<Spike> spikes = BlobSpikes();
    // Every vertex moves along its ray from the centre: the surface stays
    // star-shaped, hence closed, unfolded and outward.
    for (ORBMathPoint& p : m.vertices) {
        const Vec direction = Unit({CrowdTowardsCentre(p.x), CrowdTowardsCentre(p.y), CrowdTowardsCentre(p.z)});
        const Vec q = BlobRadius(direction, spikes) * direction;
        p = ORBMathPoint(q.x, q.y, q.z);
    }
    return m;
}

}  // namespace PolyComparMeshGen
