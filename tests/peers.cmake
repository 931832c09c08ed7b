# The peer benchmark's table script on a small results file (the standard
# library is all it needs); skipped where no Python is found.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME polycompar_peer_table COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/peers/table_test.py)
endif()
