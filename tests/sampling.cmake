# Tests of this area are added here.
polycompar_add_test_suite(polycompar_raster_tests raster/ORBPolyComparRasterTest.cpp)
polycompar_add_test_suite(polycompar_sampling_tests
  sampling/ORBPolyComparPointCloudSculptingSettingsTest.cpp
  sampling/ORBPolyComparSetOf3DPointByVoxelTest.cpp
  sampling/ORBPolyComparAlaDexelMeshSamplerRayTest.cpp
  sampling/ORBPolyComparAlaDexelMeshSamplerTest.cpp
  sampling/SamplerClosedMeshTest.cpp)
