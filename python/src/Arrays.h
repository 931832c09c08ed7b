#pragma once
// numpy in and out, at the boundary and once: inputs are checked and turned
// into float64 or int64 C-ordered arrays (the argument itself when it
// already is one); results are numpy views of the memory the C++ side
// filled, which the arrays own from then on, so that nothing is copied and
// nothing freed while an array still looks at it.

#include "Operations.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace polycompar::python {

namespace py = pybind11;

using RealRows = py::array_t<double, py::array::c_style | py::array::forcecast>;
using IndexRows = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// An (n, iColumns) array of real numbers (any float or integer dtype) as
// float64. ValueError naming the argument for another shape or dtype.
RealRows ToRealRows(py::handle iArray, const char* iName, py::ssize_t iColumns);

// An (n, iColumns) array of integers as int64. ValueError naming the
// argument for another shape, or a dtype that is not an integer one.
IndexRows ToIndexRows(py::handle iArray, const char* iName, py::ssize_t iColumns);

// ValueError naming the argument and the row of the first NaN or infinite
// value. Touches no Python object: may run without the GIL.
void CheckFinite(const double* iValues, std::size_t iRows, std::size_t iColumns, const char* iName);

// The rows copied into the library's points, checked by CheckFinite; the
// copy runs without the GIL.
std::vector<ORBMathPoint> ToPoints(const RealRows& iRows, const char* iName);
std::vector<ORBMathPoint2D> ToPlanePoints(const RealRows& iRows, const char* iName);
PointsHandle<double> ToPointsContainer(const RealRows& iRows, const char* iName);
// The closest-point offsets of a container, packed (x, y, z per point).
std::vector<double> ClosestOffsets(ORBPolyComparDistanceMapPoints<double>& iPoints);

// Views that own what they show.
py::array_t<double> PointsView(std::shared_ptr<ORBPolyComparDistanceMapPoints<double>> iOwner);
py::array_t<double> DistancesView(std::shared_ptr<ORBPolyComparDistanceMapPoints<double>> iOwner);
py::array_t<std::int64_t> TrianglesView(std::shared_ptr<ORBPolyComparDistanceMapPoints<double>> iOwner);
py::array_t<double> PointsView(std::vector<ORBMathPoint>&& iPoints);
py::array_t<double> ValuesView(std::vector<double>&& iValues);
// (size / iColumns, iColumns).
py::array_t<double> RowsView(std::vector<double>&& iValues, py::ssize_t iColumns);
py::array_t<bool> FlagsView(std::vector<std::uint8_t>&& iFlags);
// Copied: the library's 32-bit indices widened to numpy's usual int64.
py::array_t<std::int64_t> IndicesArray(const std::vector<std::int32_t>& iIndices);

// Shared ownership of a container, released with its last holder.
std::shared_ptr<ORBPolyComparDistanceMapPoints<double>> Share(PointsHandle<double>&& iPoints);

}  // namespace polycompar::python
