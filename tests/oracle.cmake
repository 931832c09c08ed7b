# CGAL as an independent oracle: its AABB tree answers the distance, ray and
# sampling queries of the library on the same meshes. CGAL is header-only as
# Debian ships it; only CgalMeshOracle.cpp includes it.
find_package(CGAL REQUIRED)
polycompar_add_test_suite(polycompar_oracle_tests
  oracle/CgalMeshOracle.cpp
  oracle/OracleFixtures.cpp
  oracle/DistanceOracleTest.cpp
  oracle/ProjectionSamplerOracleTest.cpp)
target_link_libraries(polycompar_oracle_tests PRIVATE CGAL::CGAL)
target_include_directories(polycompar_oracle_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/oracle)
