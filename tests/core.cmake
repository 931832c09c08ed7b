polycompar_add_test_suite(polycompar_core_tests
  core/PlatformTest.cpp
  core/PolyComparPointLifeCycleTest.cpp
  core/ORBPolyComparVec3Test.cpp
  core/ORBPolyComparDistanceMapPointsTest.cpp
  core/PolyComparMeshGenTest.cpp
  core/PolyComparParallelTest.cpp
  core/PolyComparLeastMaxOffsetsTest.cpp)

# The exported surface, checked once: what must leave the shared library
# does, and the hidden implementation classes do not.
add_test(NAME polycompar_exported_symbols
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:ORBPolyComparOperators>
          -P ${CMAKE_CURRENT_SOURCE_DIR}/core/CheckExports.cmake)

# A host project that installs the library, finds it with find_package and
# links the one target.
# Skipped under sanitizers: the consumer is built without them.
if(NOT ORBPOLYCOMPAR_SANITIZE)
  add_test(NAME polycompar_consumer_project
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/consumer
            -DCONSUMER_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
            -P ${CMAKE_CURRENT_SOURCE_DIR}/core/BuildConsumer.cmake)
  set_tests_properties(polycompar_consumer_project PROPERTIES TIMEOUT 600)
endif()
