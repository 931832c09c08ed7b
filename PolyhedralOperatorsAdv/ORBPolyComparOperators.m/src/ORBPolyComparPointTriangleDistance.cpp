#include "ORBPolyComparPointTriangleDistance.h"

#include "ORBPolyComparDistanceMapPoints.h"
#include "ORBPolyComparLog.h"
#include "ORBPolyhedralInterfaces.h"

#include <atomic>

namespace PolyComparPointTriangle {
namespace {

// Armed when the library loads; the first point whose sign cannot be told
// disarms it in the same atomic step that tests it, so the line appears at
// most once per process even when worker threads get there together.
std::atomic<bool> s_DoublyOnTriangleArmed{true};

double SideOfTriangle(const ORBIPolyMesh& iMesh, std::size_t iTriangle, const Vec& iPoint)
{
    ORBMathPoint vertices[3];
    iMesh.GetTrianglePositions(static_cast<int>(iTriangle), vertices);
    return SideOfPlane(vertices, iPoint);
}

}  // namespace

void SignDistance(const ORBIPolyMesh& iMesh, const ORBPolyComparDistanceMapPoints<double>& iPoints,
                  double* iDistances, std::size_t i, double iUnreached)
{
    double& distance = iDistances[i];
    if (!(distance > kUnsignedBelow) || distance == iUnreached) return;
    const Vec& point = *iPoints.GetPointAddress(i);
    const std::size_t closest = iPoints.GetClosestTriangle(i);
    double side = SideOfTriangle(iMesh, closest, point);
    if (side == 0) {
        // In the closest triangle's plane but away from it (the distance is
        // not 0): the second-closest triangle decides.
        const std::size_t second = iPoints.GetSecondClosestTriangle(i);
        side = SideOfTriangle(iMesh, second, point);
        if (side == 0) {
            if (s_DoublyOnTriangleArmed.exchange(false))
                PolyComparLog::Plain(PolyComparLog::Cat("Doubly On Triangle Sign may be wrong for Point Id",
                                                        i, " Closest Tri=", closest,
                                                        " 2nd Closest Tri=", second, "\n"));
            return;
        }
    }
    if (side < 0) distance = -distance;
}

}  // namespace PolyComparPointTriangle
