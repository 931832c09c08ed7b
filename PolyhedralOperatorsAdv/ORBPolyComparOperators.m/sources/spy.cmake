list(APPEND ORBPOLYCOMPAR_SOURCES
  ORBPolyComparPerfo.cpp
  ORBPolyComparPerfoTimer.cpp)
