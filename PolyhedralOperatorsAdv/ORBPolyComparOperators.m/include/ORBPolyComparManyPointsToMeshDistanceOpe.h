#pragma once

#include "ORBPolyComparDistanceMapPoints.h"
#include "ORBPolyComparErrorTypes.h"
#include "ORBPolyComparExport.h"

#include <functional>

class ORBIPolyMesh;
class ORBPolyComparPerfo;
class ORBTolerance;

// Distance from every point of a container to the nearest triangle of a
// mesh, on all cores over a voxel partition.
//
// After Run, for every point i of the container: the distance (squared when
// SetKeepSquaredDistances(true), negative when signed and the point lies
// below its closest triangle's plane) and the index of the closest triangle;
// with SetComputeClosestPoints(true) also the offset (nearest point on the
// mesh minus the point); in signed mode also the second-closest triangle and
// its squared distance.
//
// Holds one reference on the mesh and one on the container while they are
// set. One operator is run by one thread at a time; the mesh and the
// container must not change during a run. Run reads the mesh from worker
// threads, several at once: its read operations must be safe for concurrent
// readers. The mesh's triangle iterator may number the triangles sparsely
// (memory and mesh calls follow the triangles it lists); a negative index
// ends the run with ORBPolyComparMeshQueryFailed before anything is sized.
class ORBPOLYCOMPAR_API ORBPolyComparManyPointsToMeshDistanceOpe {
public:
    // Receives the percentage of work done (0 at the start, 100 at the end,
    // steps in between from worker threads, possibly concurrently and out of
    // order); returns 0 to go on, anything else to stop. A stop asked once
    // every voxel is searched (at 100) keeps the complete results, warns and
    // lets Run return ORBPolyComparOK; one asked before returns
    // ORBPolyComparAborted with the distances partial and still squared.
    using InterruptCallback = std::function<int(double)>;

    virtual void SetTargetMesh(const ORBIPolyMesh* iMesh) = 0;
    virtual void SetPointsContainer(ORBPolyComparDistanceMapPoints<double>* iPoints) = 0;
    virtual void SetSignedDistance(bool iSigned) = 0;
    virtual void SetKeepSquaredDistances(bool iKeepSquared) = 0;
    // Lower end (a squared distance) of the points still searched in rings.
    virtual void SetMinSearchDistance(double iSquaredDistance) = 0;
    virtual void SetComputeClosestPoints(bool iCompute) = 0;
    virtual ORBPolyComparErrorTypes Run() = 0;
    // An empty callable makes the next Run throw std::bad_function_call.
    virtual void SetInterruptCallback(InterruptCallback iCallback) = 0;
    // Borrowed: the host keeps the spy alive while the operator may use it.
    virtual void SetSpy(ORBPolyComparPerfo* iSpy);
    virtual ~ORBPolyComparManyPointsToMeshDistanceOpe();

protected:
    ORBPolyComparManyPointsToMeshDistanceOpe() = default;
};

// Null only when the allocation fails. The tolerance is borrowed.
ORBPOLYCOMPAR_API ORBPolyComparManyPointsToMeshDistanceOpe* ORBPolyComparCreateCPUDistanceOpe(
    const ORBTolerance& iTolerance);
