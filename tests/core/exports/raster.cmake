list(APPEND required
  "ORBPolyComparRaster::ORBPolyComparRaster("
  "ORBPolyComparRaster::Init("
  "ORBPolyComparRaster::GetRasterSpecs("
  "ORBPolyComparRaster::GetPixelsImpactedByTriangle("
  "ORBPolyComparRaster::GetPixelsImpactedBySegment(")
