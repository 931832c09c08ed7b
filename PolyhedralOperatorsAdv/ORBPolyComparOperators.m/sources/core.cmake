list(APPEND ORBPOLYCOMPAR_SOURCES
  ORBPolyComparDistanceMapPointsImpl.cpp
  ORBPolyComparLog.cpp
  ORBPolyComparVec3.cpp
  PolyComparPointLifeCycle.cpp)
