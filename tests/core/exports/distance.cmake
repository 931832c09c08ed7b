# The distance operator and the voxeliser leave the library; the CPU
# implementation stays inside.
list(APPEND required
  "ORBPolyComparCreateCPUDistanceOpe(ORBTolerance const&)"
  "ORBPolyComparManyPointsToMeshDistanceOpe::SetSpy(ORBPolyComparPerfo*)"
  "ORBPolyComparManyPointsToMeshDistanceOpe::~ORBPolyComparManyPointsToMeshDistanceOpe()"
  "ORBPolyComparVoxeliserBaseComputation::ORBPolyComparVoxeliserBaseComputation(ORBPolyVoxelPartition const&)"
  "ORBPolyComparVoxeliserBaseComputation::VoxeliseOneTriangle("
  "ORBPolyComparVoxeliserBaseComputation::SetApplyOBBToTriangleCoord(ORBMathOBB const&)")
list(APPEND forbidden
  "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl"
  "PolyComparPointTriangle::")
