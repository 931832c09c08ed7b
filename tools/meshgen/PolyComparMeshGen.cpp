#include "PolyComparMeshGen.h"

#include <cmath>
#include <map>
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

// Shares vertices by their integer lattice coordinates.
class LatticeBuilder {
public:
    LatticeBuilder(const ORBMathPoint& origin, double step) : m_Origin(origin), m_Step(step) {}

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

    MeshData Take() { return std::move(m_Data); }

private:
    ORBMathPoint m_Origin;
    double m_Step;
    std::map<std::tuple<long long, long long, long long>, int> m_Index;
    MeshData m_Data;
};

}  // namespace

MeshData VoxelSolid(int nx, int ny, int nz, double cell, const ORBMathPoint& origin,
                    const std::function<bool(int, int, int)>& filled, int sub)
{
    LatticeBuilder b(origin, cell / sub);
    auto solid = [&](int i, int j, int k) {
        return i >= 0 && j >= 0 && k >= 0 && i < nx && j < ny && k < nz && filled(i, j, k);
    };
    const long long s = sub;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                if (!solid(i, j, k)) continue;
                for (int axis = 0; axis < 3; ++axis) {
                    for (int side = 0; side < 2; ++side) {
                        int n[3] = {i, j, k};
                        n[axis] += side ? 1 : -1;
                        if (solid(n[0], n[1], n[2])) continue;
                        // u, v span the face; for the low side swap them so
                        // that u x v points out of the cell.
                        const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
                        for (long long p = 0; p < s; ++p)
                            for (long long q = 0; q < s; ++q) {
                                std::array<long long, 3> o = {i * s, j * s, k * s};
                                o[axis] += side ? s : 0;
                                o[ua] += p;
                                o[va] += q;
                                std::array<long long, 3> u = {0, 0, 0}, v = {0, 0, 0};
                                u[ua] = 1;
                                v[va] = 1;
                                if (side) b.Quad(o, u, v);
                                else b.Quad(o, v, u);
                            }
                    }
                }
            }
    return b.Take();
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

}  // namespace PolyComparMeshGen
