# Tests of this area are added here.
polycompar_add_test_suite(polycompar_spy_tests
  spy/ORBPolyComparPerfoTimerTest.cpp
  spy/ORBPolyComparPerfoTest.cpp)
