# Tests of this area are added here.
polycompar_add_test_suite(polycompar_distance_tests
  distance/DistanceAllPairsTest.cpp
  distance/ORBPolyComparManyPointsToMeshDistanceCPUOpeImplTest.cpp
  distance/ORBPolyComparPointTriangleDistanceTest.cpp
  distance/ORBPolyComparVoxeliserBaseComputationTest.cpp)
