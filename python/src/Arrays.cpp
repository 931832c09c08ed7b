/*
 * Moves data between numpy and the library's containers. Inputs pass through ToRealRows or
 * ToIndexRows, which check dtype and shape before converting, and then through a copy step that
 * checks every value for finiteness with the GIL released. Results go the other way: a vector or
 * container is put under shared ownership and a capsule ties that ownership to the numpy array.
 * Views of one container share it, so it lives as long as the longest-lived of them. Creating
 * arrays needs the GIL; the finite check and the copies do not.
 */
#include "Arrays.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace polycompar::python {
namespace {

// The library's points are read and written as packed rows of doubles.
static_assert(sizeof(ORBMathPoint) == 3 * sizeof(double) && std::is_standard_layout_v<ORBMathPoint>);
static_assert(sizeof(ORBPolyComparVec3<double>) == 3 * sizeof(double));
// Triangle indices below 2^63 have the same bits as size_t and as int64.
static_assert(sizeof(std::size_t) == sizeof(std::int64_t));

// Writes a shape as Python does: "(2, 3)" for two dimensions, "(5,)" with its trailing comma for
// one.
std::string ShapeText(const py::array& iArray)
{
    std::string text = "(";
    for (py::ssize_t i = 0; i < iArray.ndim(); ++i)
        text += (i ? ", " : "") + std::to_string(iArray.shape(i));
    return text + (iArray.ndim() == 1 ? ",)" : ")");
}

py::array ToArray(py::handle iObject, const char* iName)
{
    // ensure() clears the Python error and returns an empty handle on failure, so the ValueError
    // below can name the argument instead.
    py::array array = py::array::ensure(iObject);
    if (!array)
        throw py::value_error(std::string(iName) + ": expected an array of numbers");
    return array;
}

void CheckRows(const py::array& iArray, const char* iName, py::ssize_t iColumns)
{
    // The dimension count is tested first because shape(1) does not exist on an array with fewer
    // than two dimensions.
    if (iArray.ndim() != 2 || iArray.shape(1) != iColumns)
        throw py::value_error(std::string(iName) + ": expected shape (n, " + std::to_string(iColumns) + "), got " +
                              ShapeText(iArray));
}

void CheckKind(const py::array& iArray, const char* iName, const char* iKinds, const char* iWanted)
{
    // numpy's kind letters are f for floats, i and u for signed and unsigned integers. Booleans,
    // complex numbers and objects match none of the lists used here; forcecast would otherwise
    // convert a complex value by dropping its imaginary part.
    if (std::strchr(iKinds, iArray.dtype().kind()) == nullptr)
        throw py::value_error(std::string(iName) + ": expected " + iWanted + ", got dtype " +
                              py::str(iArray.dtype()).cast<std::string>());
}

// Any float or integer dtype converts (forcecast); what fails here is the
// memory for the converted copy.
template <class Rows>
Rows Converted(const py::array& iArray, const char* iName)
{
    Rows rows = Rows::ensure(iArray);
    if (!rows)
        throw py::value_error(std::string(iName) + ": cannot be converted to " +
                              py::str(py::dtype::of<typename Rows::value_type>()).cast<std::string>());
    return rows;
}

template <class T>
py::array_t<T> OwningView(std::shared_ptr<void> iOwner, const T* iData, std::vector<py::ssize_t> iShape)
{
    // The shared_ptr itself goes on the heap: the capsule can carry only a plain pointer, and
    // deleting this holder gives up one share of the owner.
    auto* holder = new std::shared_ptr<void>(std::move(iOwner));
    const py::capsule base(holder, [](void* iHolder) { delete static_cast<std::shared_ptr<void>*>(iHolder); });
    // Given a base object, pybind11 wraps iData without copying and marks the array writeable,
    // const pointer or not. Memory that others also use must therefore be copied first. With a
    // null pointer, as for zero rows, numpy allocates its own buffer.
    return py::array_t<T>(std::move(iShape), iData, base);
}

template <class T>
py::array_t<T> VectorView(std::vector<T>&& iValues, std::vector<py::ssize_t> iShape)
{
    // Moving the vector keeps its heap buffer, so no values are copied; the pointer is read only
    // after the move, from the final owner.
    auto owner = std::make_shared<std::vector<T>>(std::move(iValues));
    return OwningView<T>(owner, owner->data(), std::move(iShape));
}

// iCopy(values, rows) without the GIL, once every value is known finite.
template <class Copy>
auto CopyChecked(const RealRows& iRows, std::size_t iColumns, const char* iName, Copy iCopy)
{
    // Shape and data pointer are read while the GIL is still held; after its release only raw
    // memory is touched. A throw from the check takes the GIL back as the stack unwinds.
    const std::size_t rows = static_cast<std::size_t>(iRows.shape(0));
    const double* values = iRows.data();
    py::gil_scoped_release released;
    CheckFinite(values, rows, iColumns, iName);
    return iCopy(values, rows);
}

py::ssize_t RowsOf(const ORBPolyComparDistanceMapPoints<double>& iPoints)
{
    return static_cast<py::ssize_t>(iPoints.GetNbPoints());
}

}  // namespace

RealRows ToRealRows(py::handle iArray, const char* iName, py::ssize_t iColumns)
{
    const py::array array = ToArray(iArray, iName);
    CheckKind(array, iName, "fiu", "real numbers");
    CheckRows(array, iName, iColumns);
    return Converted<RealRows>(array, iName);
}

IndexRows ToIndexRows(py::handle iArray, const char* iName, py::ssize_t iColumns)
{
    const py::array array = ToArray(iArray, iName);
    // Floats are refused here although ToRealRows accepts integers: forcecast would silently
    // truncate an index of 1.7 to 1.
    CheckKind(array, iName, "iu", "integers");
    CheckRows(array, iName, iColumns);
    // uint64 beyond int64 wraps negative: still refused as out of range.
    return Converted<IndexRows>(array, iName);
}

void CheckFinite(const double* iValues, std::size_t iRows, std::size_t iColumns, const char* iName)
{
    // Walks the packed rows as one flat run, so the row is the quotient: with 3 columns, i = 7 is
    // reported as row 2.
    for (std::size_t i = 0; i < iRows * iColumns; ++i)
        if (!std::isfinite(iValues[i])) {
            char value[32];
            std::snprintf(value, sizeof(value), "%g", iValues[i]);
            throw py::value_error(std::string(iName) + ": row " + std::to_string(i / iColumns) + " holds " + value +
                                  "; every value must be finite");
        }
}

std::vector<ORBMathPoint> ToPoints(const RealRows& iRows, const char* iName)
{
    return CopyChecked(iRows, 3, iName, [](const double* iValues, std::size_t iCount) {
        std::vector<ORBMathPoint> points(iCount);
        if (iCount)
            std::memcpy(static_cast<void*>(points.data()), iValues, iCount * sizeof(ORBMathPoint));
        return points;
    });
}

std::vector<ORBMathPoint2D> ToPlanePoints(const RealRows& iRows, const char* iName)
{
    return CopyChecked(iRows, 2, iName, [](const double* iValues, std::size_t iCount) {
        std::vector<ORBMathPoint2D> points(iCount);
        // Built through the constructor, value by value: only the three-dimensional types have
        // their layout asserted above.
        for (std::size_t i = 0; i < iCount; ++i)
            points[i] = ORBMathPoint2D(iValues[2 * i], iValues[2 * i + 1]);
        return points;
    });
}

PointsHandle<double> ToPointsContainer(const RealRows& iRows, const char* iName)
{
    return CopyChecked(iRows, 3, iName, [](const double* iValues, std::size_t iCount) {
        PointsHandle<double> container(ORBPolyComparCreateDistanceMapPointsContainer());
        // Sized before the copy, since GetPointsData must point at room for iCount points.
        container->Resize(iCount);
        if (iCount)
            std::memcpy(container->GetPointsData(0), iValues, iCount * sizeof(ORBPolyComparVec3<double>));
        return container;
    });
}

std::vector<double> ClosestOffsets(ORBPolyComparDistanceMapPoints<double>& iPoints)
{
    // The container keeps its offsets in no promised layout.
    std::vector<double> offsets(3 * iPoints.GetNbPoints());
    for (std::size_t i = 0; i < iPoints.GetNbPoints(); ++i) {
        const ORBPolyComparVec3<double>& offset = iPoints.GetClosestOffset(i);
        offsets[3 * i] = offset.x;
        offsets[3 * i + 1] = offset.y;
        offsets[3 * i + 2] = offset.z;
    }
    return offsets;
}

std::shared_ptr<ORBPolyComparDistanceMapPoints<double>> Share(PointsHandle<double>&& iPoints)
{
    // release() hands the container over without freeing it, and the deleter frees it with the
    // last share. Should the shared_ptr fail to allocate, it calls that deleter itself.
    return std::shared_ptr<ORBPolyComparDistanceMapPoints<double>>(iPoints.release(), PointsReleaser<double>());
}

py::array_t<double> PointsView(std::shared_ptr<ORBPolyComparDistanceMapPoints<double>> iOwner)
{
    // The row count and the pointer are read before iOwner is moved away. An empty container has
    // no point 0 to take an address from, hence the null pointer.
    const py::ssize_t rows = RowsOf(*iOwner);
    const double* data = rows ? &iOwner->GetPointsData(0)->x : nullptr;
    return OwningView<double>(std::move(iOwner), data, {rows, 3});
}

py::array_t<double> DistancesView(std::shared_ptr<ORBPolyComparDistanceMapPoints<double>> iOwner)
{
    const py::ssize_t rows = RowsOf(*iOwner);
    const double* data = rows ? iOwner->GetDistancesData(0) : nullptr;
    return OwningView<double>(std::move(iOwner), data, {rows});
}

py::array_t<std::int64_t> TrianglesView(std::shared_ptr<ORBPolyComparDistanceMapPoints<double>> iOwner)
{
    const py::ssize_t rows = RowsOf(*iOwner);
    const auto* data = rows ? reinterpret_cast<const std::int64_t*>(iOwner->GetClosestTrianglesData(0)) : nullptr;
    return OwningView<std::int64_t>(std::move(iOwner), data, {rows});
}

py::array_t<double> PointsView(std::vector<ORBMathPoint>&& iPoints)
{
    auto owner = std::make_shared<std::vector<ORBMathPoint>>(std::move(iPoints));
    const py::ssize_t rows = static_cast<py::ssize_t>(owner->size());
    return OwningView<double>(owner, rows ? &owner->front().x : nullptr, {rows, 3});
}

py::array_t<double> ValuesView(std::vector<double>&& iValues)
{
    const py::ssize_t rows = static_cast<py::ssize_t>(iValues.size());
    return VectorView(std::move(iValues), {rows});
}

py::array_t<double> RowsView(std::vector<double>&& iValues, py::ssize_t iColumns)
{
    // The size is taken before the move empties the vector: 12 values in 3 columns give 4 rows.
    const py::ssize_t rows = static_cast<py::ssize_t>(iValues.size()) / iColumns;
    return VectorView(std::move(iValues), {rows, iColumns});
}

py::array_t<bool> FlagsView(std::vector<std::uint8_t>&& iFlags)
{
    // The flags are 0 or 1, which is numpy's bool byte.
    auto owner = std::make_shared<std::vector<std::uint8_t>>(std::move(iFlags));
    const py::ssize_t rows = static_cast<py::ssize_t>(owner->size());
    // Reinterprets the bytes in place, which holds only while each flag is exactly 0 or 1.
    return OwningView<bool>(owner, reinterpret_cast<const bool*>(owner->data()), {rows});
}

py::array_t<std::int64_t> IndicesArray(const std::vector<std::int32_t>& iIndices)
{
    // A fresh array that owns its memory; the element width changes from 4 to 8 bytes, so a view
    // is not possible.
    py::array_t<std::int64_t> indices(static_cast<py::ssize_t>(iIndices.size()));
    std::int64_t* out = indices.mutable_data();
    for (std::size_t i = 0; i < iIndices.size(); ++i)
        out[i] = iIndices[i];
    return indices;
}

}  // namespace polycompar::python
