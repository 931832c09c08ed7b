# The dynamic symbol table of the shared library: exported classes present,
# hidden implementation classes absent.
execute_process(COMMAND nm -DC --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(required
  "ORBPolyComparCreateDistanceMapPointsContainer()"
  "ORBPolyComparCreateDistanceMapPointsContainerf()"
  "PolyComparPointLifeCycle::Release()"
  "PolyComparPointLifeCycle::Replace(")
set(forbidden
  "ORBPolyComparDistanceMapPointsImpl"
  "PolyComparLog::")
# Each subsystem appends to `required` and `forbidden` in its own file.
file(GLOB lists ${CMAKE_CURRENT_LIST_DIR}/exports/*.cmake)
foreach(f IN LISTS lists)
  include(${f})
endforeach()
foreach(s IN LISTS required)
  string(FIND "${symbols}" "${s}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${s}")
  endif()
endforeach()
foreach(s IN LISTS forbidden)
  string(FIND "${symbols}" "${s}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "leaks from the library: ${s}")
  endif()
endforeach()
message(STATUS "exports ok")
