// A host that knows the library only through its installed package.
#include "ORBPolyComparOperators.h"
#include "ORBPolyTriangleMesh.h"

#include <cstdio>

// The exit status carries the verdict, 0 for success and 1 for failure.
int main()
{
    ORBPolyComparDistanceMapPoints<double>* points = ORBPolyComparCreateDistanceMapPointsContainer();
    points->AddPoint(1.0, 2.0, 3.0);
    points->AddPoint(-1.0, 0.5, 4.0);
    // Both corners start at zero, so low.x = -1 and high.z = 4 can only come from the two points.
    ORBPolyComparVec3<double> low(0, 0, 0), high(0, 0, 0);
    points->ComputeBoundingBox(low, high);
    // Everything is read before Release, after which the container must not be touched.
    const bool ok = points->GetNbPoints() == 2 && low.x == -1.0 && high.z == 4.0;
    points->Release();

    ORBPolyTriangleMesh* mesh = new ORBPolyTriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    const bool meshOk = mesh->GetNbTriangles() == 1;
    mesh->Release();
    std::printf("consumer: %s\n", ok && meshOk ? "ok" : "FAILED");
    return ok && meshOk ? 0 : 1;
}
