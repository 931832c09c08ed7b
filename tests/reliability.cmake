# Reliability: fuzz regressions replayed, interrupted runs, and (not a test)
# the soak executable that repeats comparisons and reports memory.
polycompar_add_test_suite(polycompar_reliability_tests reliability/FuzzRegressionTests.cpp)
target_link_libraries(polycompar_reliability_tests PRIVATE polycompar_fuzz_geometry)
target_compile_definitions(polycompar_reliability_tests PRIVATE
  POLYCOMPAR_FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz")
if(TARGET polycompar_fuzz_files)
  target_link_libraries(polycompar_reliability_tests PRIVATE polycompar_fuzz_files)
  target_compile_definitions(polycompar_reliability_tests PRIVATE POLYCOMPAR_HAVE_FILE_FUZZ_ENTRIES)
endif()
