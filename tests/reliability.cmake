# Reliability: fuzz regressions replayed, interrupted runs of the library and
# of the tool, and (not a test) the soak executable that repeats comparisons
# and reports memory.
polycompar_add_test_suite(polycompar_reliability_tests
  reliability/FuzzRegressionTests.cpp
  reliability/InterruptedDistanceTests.cpp)
target_link_libraries(polycompar_reliability_tests PRIVATE polycompar_fuzz_geometry)
target_compile_definitions(polycompar_reliability_tests PRIVATE
  POLYCOMPAR_FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz")
if(TARGET polycompar_fuzz_files)
  target_link_libraries(polycompar_reliability_tests PRIVATE polycompar_fuzz_files)
  target_compile_definitions(polycompar_reliability_tests PRIVATE POLYCOMPAR_HAVE_FILE_FUZZ_ENTRIES)
endif()

# Several host threads running operators at once on shared meshes; its own
# executable so that the tsan preset can build and run it alone.
polycompar_add_test_suite(polycompar_concurrency_tests reliability/ConcurrentHostThreadsTests.cpp)

# The built tool, signalled in each phase of a run (the tool's own runner).
if(TARGET polycompar)
  add_executable(polycompar_signal_tests reliability/SignalledToolTests.cpp tool/ToolRunner.cpp)
  target_include_directories(polycompar_signal_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tool)
  target_compile_definitions(polycompar_signal_tests PRIVATE POLYCOMPAR_BINARY="$<TARGET_FILE:polycompar>")
  target_link_libraries(polycompar_signal_tests PRIVATE GTest::gtest_main orbpolycompar_flags)
  add_dependencies(polycompar_signal_tests polycompar)
  # One run at a time: each signal is timed against a run's phase.
  gtest_discover_tests(polycompar_signal_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endif()

# Not a test: repeated and large comparisons, printing wall time and memory
# (see its header for the runs quoted in the reliability notes).
add_executable(polycompar_soak reliability/Soak.cpp)
target_link_libraries(polycompar_soak PRIVATE ORBPolyComparOperators PolyComparMeshGen TBB::tbb orbpolycompar_flags)
