list(APPEND required
  "ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe("
  "ORBPolyComparPointsProjectionAlongCanonicalDirOpe::~ORBPolyComparPointsProjectionAlongCanonicalDirOpe()")
list(APPEND forbidden
  "ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl"
  "PolyComparPixelTriangles")
