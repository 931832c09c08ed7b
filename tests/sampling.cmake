# Tests of this area are added here.
polycompar_add_test_suite(polycompar_raster_tests raster/ORBPolyComparRasterTest.cpp)
