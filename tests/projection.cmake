# Tests of this area are added here.
polycompar_add_test_suite(polycompar_projection_tests
  projection/ORBPolyComparPointsProjectionAlongCanonicalDirOpeTest.cpp
  projection/ProjectionClosedMeshTest.cpp)
