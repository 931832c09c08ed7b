# The polycompar tool: unit tests of its readers, writers, colour map and
# report, linked with the tool's parts (which reach the library only through
# its shared form).
add_executable(polycompar_tool_tests
  tool/ColourMapTest.cpp
  tool/MeshFileWriters.cpp
  tool/MeshIOTest.cpp
  tool/MeshReadersTest.cpp
  tool/OperationsTest.cpp
  tool/PointsIOTest.cpp
  tool/RendererTest.cpp
  tool/ReportTest.cpp
  tool/SamplingPlanTest.cpp
  tool/TextScanTest.cpp
  tool/ToleranceTest.cpp
  tool/WritersTest.cpp)
target_include_directories(polycompar_tool_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tool)
target_link_libraries(polycompar_tool_tests PRIVATE polycompar_parts GTest::gtest_main orbpolycompar_flags)
gtest_discover_tests(polycompar_tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

find_package(nlohmann_json 3 REQUIRED)

# End to end: the built binary on files the tests write in every format, and
# on the committed files of tool/data.
add_executable(polycompar_tool_e2e_tests
  tool/HtmlReportTest.cpp
  tool/MeshFileWriters.cpp
  tool/PlacementEndToEndTest.cpp
  tool/ScanWorkflowTest.cpp
  tool/ToolEndToEndTest.cpp
  tool/ToolRunner.cpp
  tool/ToolTables.cpp
  tool/ViewerOutputsTest.cpp)
target_include_directories(polycompar_tool_e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tool)
# Debian's libstb-dev: the PNG decoder that reads the report's pictures back.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
target_include_directories(polycompar_tool_e2e_tests SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_compile_definitions(polycompar_tool_e2e_tests PRIVATE
  POLYCOMPAR_BINARY="$<TARGET_FILE:polycompar>"
  POLYCOMPAR_TOOL_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tool/data")
target_link_libraries(polycompar_tool_e2e_tests PRIVATE PolyComparMeshGen nlohmann_json::nlohmann_json
  GTest::gtest_main orbpolycompar_flags)
add_dependencies(polycompar_tool_e2e_tests polycompar)
gtest_discover_tests(polycompar_tool_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
