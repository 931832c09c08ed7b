# The polycompar tool: unit tests of its readers, writers, colour map and
# report, linked with the tool's parts (which reach the library only through
# its shared form).
add_executable(polycompar_tool_tests
  tool/ColourMapTest.cpp
  tool/MeshFileWriters.cpp
  tool/MeshIOTest.cpp
  tool/PointsIOTest.cpp
  tool/ReportTest.cpp
  tool/WritersTest.cpp)
target_include_directories(polycompar_tool_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tool)
target_link_libraries(polycompar_tool_tests PRIVATE polycompar_parts GTest::gtest_main orbpolycompar_flags)
gtest_discover_tests(polycompar_tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
