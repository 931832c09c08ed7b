#pragma once

// Result codes of the library's operations. Callers test for
// ORBPolyComparOK; every other value is a failure.
enum ORBPolyComparErrorTypes : int {
    ORBPolyComparOK = 0,
    // A required input or internal object is missing, or a set-up step failed.
    ORBPolyComparNullPointer = 1,
    // A sampling grid cannot be sized: a cell size comes out below 1e-30.
    ORBPolyComparDegenerateGrid = 2,
    // A call to the mesh interface reported failure.
    ORBPolyComparMeshQueryFailed = 8,
    // An enumerated argument lies outside its range.
    ORBPolyComparInvalidArgument = 47,
    // The computation stopped before completion (stop request, no samples).
    ORBPolyComparAborted = 49,
};
