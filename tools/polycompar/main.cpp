// Placeholder until the comparison commands land: proves the tool links.
#include "ORBPolyComparOperators.h"

#include <cstdio>

int main()
{
    ORBPolyComparDistanceMapPoints<double>* points = ORBPolyComparCreateDistanceMapPointsContainer();
    std::printf("polycompar: library loaded, %zu points\n", points->GetNbPoints());
    points->Release();
    return 0;
}
