# Dexel sampler: exported whole; its settings, thinning set and ray test stay
# hidden.
list(APPEND required
  "ORBPolyComparAlaDexelMeshSampler::ORBPolyComparAlaDexelMeshSampler(double, ORBIPolyMesh const*)"
  "ORBPolyComparAlaDexelMeshSampler::~ORBPolyComparAlaDexelMeshSampler()"
  "ORBPolyComparAlaDexelMeshSampler::Sample() const"
  "ORBPolyComparAlaDexelMeshSampler::IsPointInSamplingZone("
  "ORBPolyComparAlaDexelMeshSampler::SampleForDistanceMapDouble() const"
  "ORBPolyComparAlaDexelMeshSampler::SampleForDistanceMapFloat() const"
  "vtable for ORBPolyComparAlaDexelMeshSampler")
list(APPEND forbidden
  "ORBPolyComparPointCloudSculptingSettings"
  "ORBPolyCompar2DPixBox"
  "ORBPolyComparSetOf3DPointByVoxel"
  "ComputeIntersectionTriangleRay")
