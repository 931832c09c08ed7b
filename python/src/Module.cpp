// polycompar._core: the comparison library on numpy arrays. Every function
// checks its arguments, converts them once (Arrays.h), runs the tool's own
// operations (Operations.h, Report.h) with the GIL released (ReleasedRun.h)
// and hands back numpy arrays that own their memory.
#include "Arrays.h"
#include "ReleasedRun.h"

#include "MeshIO.h"
#include "Operations.h"
#include "Progress.h"
#include "Report.h"
#include "SamplingPlan.h"
#include "ToolErrors.h"

#include "ORBMathStream.h"

#include <pybind11/stl.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

namespace py = pybind11;
using namespace polycompar;
using namespace polycompar::python;

namespace {

// Immutable once built, so one mesh serves concurrent calls and threads.
struct Mesh {
    // Copying a Mesh copies only this pointer. The work lambdas below capture Mesh by value, so
    // the geometry outlives the Python object if a run is still using it.
    std::shared_ptr<const ORBPolyTriangleMesh> mesh;

    const ORBPolyTriangleMesh& operator*() const { return *mesh; }
    const ORBPolyTriangleMesh* operator->() const { return mesh.get(); }
};

Mesh ShareMesh(MeshHandle&& iMesh)
{
    // Ownership passes from the unique handle to the shared pointer, and MeshReleaser frees the
    // mesh when the last copy of the Mesh goes.
    return Mesh{std::shared_ptr<const ORBPolyTriangleMesh>(iMesh.release(), MeshReleaser())};
}

// Row i of each array belongs to point i of the input. The distance and triangle arrays are views
// of the same container, which stays alive while either is held.
struct DistanceResult {
    py::array_t<double> distance;
    py::array_t<std::int64_t> triangle;
    // Stays None unless Distance was asked for closest points; a py::object can hold both None and
    // an array.
    py::object closest = py::none();
};

// Wraps the library's plain numbers in a type of its own for the Python class. It holds no Python
// object apart from that, so copying it is cheap.
struct Statistics {
    DistanceStatistics values;
};

// The Python-side form of the library's histogram: the bounds are copied and the counts become an
// int64 array.
struct HistogramResult {
    double low = 0.0;
    double high = 0.0;
    py::array_t<std::int64_t> counts;
};

// The three arrays are views of one container, with the same sample in the same row of each;
// statistics and histogram summarise its distances.
struct DistanceMap {
    py::array_t<double> points;
    py::array_t<double> distance;
    py::array_t<std::int64_t> triangle;
    Statistics statistics;
    HistogramResult histogram;
};

struct ComparisonResult {
    DistanceMap aToB, bToA;
    double hausdorff = 0.0;
    // The steps actually used, filled in also when the caller gave none.
    std::array<double, 2> steps{};
    bool signedDistances = false;
};

// One row per input point, in input order, misses included, so the three arrays line up with the
// points passed in.
struct Projection {
    py::array_t<double> projected;
    py::array_t<bool> hit;
    py::array_t<double> displacement;
};

// One entry per crossing, not per line: a line that crosses twice fills two entries with the same
// line index, and one that misses fills none. linesHit is therefore kept apart from the array
// lengths.
struct Crossings {
    py::array_t<std::int64_t> line;
    py::array_t<double> point;
    py::array_t<double> depth;
    py::array_t<std::int64_t> triangle;
    std::size_t linesHit = 0;
};

// The library writes its progress and log lines to one console; Python
// programs get none of it unless they ask (set_verbose).
void SetVerbose(bool iVerbose)
{
    // A null sink silences the console. The sink belongs to the whole process, so the setting
    // reaches runs in other threads too.
    ORBKRNOutput::GetOut().SetSink(iVerbose ? &std::cerr : nullptr);
}

// Builds a mesh from Python arrays and also restores a pickled one. Everything is validated before
// MakeMesh is called: dtype and shape first, then the counts, the coordinates and last each index.
Mesh MeshFromArrays(py::handle iVertices, py::handle iTriangles)
{
    const RealRows vertices = ToRealRows(iVertices, "vertices", 3);
    const IndexRows triangles = ToIndexRows(iTriangles, "triangles", 3);
    const std::size_t nbVertices = static_cast<std::size_t>(vertices.shape(0));
    const std::size_t nbTriangles = static_cast<std::size_t>(triangles.shape(0));
    // The library's vertex indices are int, so larger counts could not be addressed; this also
    // makes the cast of each index below lossless.
    if (nbVertices > static_cast<std::size_t>(INT_MAX) || nbTriangles > static_cast<std::size_t>(INT_MAX))
        throw py::value_error("vertices, triangles: a mesh holds at most 2^31 - 1 of each");
    if (nbTriangles == 0)
        throw py::value_error("triangles: the mesh needs at least one triangle");
    MeshData data;
    // The finite check happens in here, together with the copy; ToRealRows has looked only at
    // dtype and shape.
    data.vertices = ToPoints(vertices, "vertices");
    data.triangles.resize(nbTriangles);
    const std::int64_t* corners = triangles.data();
    for (std::size_t t = 0; t < nbTriangles; ++t)
        for (int c = 0; c < 3; ++c) {
            // Corners lie packed row by row: corner 1 of triangle 2 is value 7.
            const std::int64_t vertex = corners[3 * t + c];
            // Tested at 64 bits, before the narrowing to int, so that a huge index cannot wrap
            // into the valid range. With 4 vertices, 0 to 3 pass and -1 or 4 is refused; with no
            // vertices every index is refused.
            if (vertex < 0 || vertex >= static_cast<std::int64_t>(nbVertices))
                throw py::value_error("triangles: row " + std::to_string(t) + " names vertex " +
                                      std::to_string(vertex) + ", outside the " + std::to_string(nbVertices) +
                                      " vertices");
            data.triangles[t][c] = static_cast<int>(vertex);
        }
    return ShareMesh(MakeMesh(std::move(data)));
}

py::array_t<double> VerticesOf(const Mesh& iMesh)
{
    // Copied on purpose of ownership: the array takes over this vector and is writeable, while the
    // mesh may be shared by other calls and must not change.
    std::vector<ORBMathPoint> vertices = iMesh->GetVertices();
    return PointsView(std::move(vertices));
}

py::array_t<std::int64_t> TrianglesOf(const Mesh& iMesh)
{
    const auto& triangles = iMesh->GetTriangles();
    // A new array rather than a view, because the library's int corners have to be widened to
    // int64.
    py::array_t<std::int64_t> corners(std::vector<py::ssize_t>{static_cast<py::ssize_t>(triangles.size()), 3});
    std::int64_t* out = corners.mutable_data();
    for (std::size_t t = 0; t < triangles.size(); ++t)
        for (int c = 0; c < 3; ++c)
            out[3 * t + c] = triangles[t][c];
    return corners;
}

std::string MeshRepr(const Mesh& iMesh)
{
    return "<polycompar.Mesh: " + std::to_string(iMesh->GetNbVertices()) + " vertices, " +
           std::to_string(iMesh->GetNbTriangles()) + " triangles>";
}

std::filesystem::path PathOf(const py::object& iPath)
{
    // os.fspath returns a str unchanged, asks a PathLike object for its path and raises TypeError
    // for a type such as int. It calls into Python, so it must run before the GIL is released.
    return py::str(py::module_::import("os").attr("fspath")(iPath)).cast<std::string>();
}

Mesh ReadMeshFile(const py::object& iPath)
{
    const std::filesystem::path file = PathOf(iPath);
    try {
        // The lambda holds its own copy of the path and touches no Python object, as it runs
        // without the GIL. The stop query is left unused: ReadMesh takes only the file.
        return ShareMesh(RunReleasedFor([file](const StopQuery&) { return ReadMesh(file); }, std::nullopt));
    } catch (const InputError& error) {
        // This overload of exists() reports a failure through the code instead of throwing a
        // filesystem_error, which would replace the error being handled. When the file is there,
        // the InputError goes on unchanged to the translator set up in RegisterExceptions.
        std::error_code ignored;
        if (std::filesystem::exists(file, ignored))
            throw;
        // The standard exception for it, so that `except FileNotFoundError` works.
        PyErr_SetObject(PyExc_FileNotFoundError, py::make_tuple(ENOENT, error.what(), file.string()).ptr());
        // Picks up the Python error just set and carries it through C++ to the caller. The tuple
        // (errno, message, path) fills the exception's errno, strerror and filename.
        throw py::error_already_set();
    }
}
DistanceOptions MakeDistanceOptions(bool iSigned, bool iClosest, bool iSquared)
{
    DistanceOptions options;
    options.signedDistances = iSigned;
    options.closestPoints = iClosest;
    options.squared = iSquared;
    return options;
}

// Checks and copies the arguments with the GIL held, fills the container in a released run, then
// wraps that same container in arrays. The distances and triangles are never copied on the way
// out.
DistanceResult Distance(const Mesh& iMesh, py::handle iPoints, bool iSigned, bool iClosest, bool iSquared,
                        std::optional<int> iThreads)
{
    // Taken first, so a bad thread count is reported before the points are converted and copied.
    const std::optional<int> threads = ThreadLimit(iThreads);
    const RealRows points = ToRealRows(iPoints, "points", 3);
    // Shared rather than owned by this call: the work holds one share and the resulting arrays the
    // others, so the container survives whichever ends first.
    const auto container = Share(ToPointsContainer(points, "points"));
    const DistanceOptions options = MakeDistanceOptions(iSigned, iClosest, iSquared);
    // Offsets are the one result that has to be packed into new memory, so this is done inside the
    // run, still without the GIL.
    std::vector<double> offsets = RunReleasedFor(
        [iMesh, container, options](const StopQuery& iStopRequested) {
            ProgressBar noBar(false);
            ComputeDistances(*iMesh, *container, options, noBar, "distances", iStopRequested);
            // The empty vector only satisfies the return type; it is not read unless closest
            // points were asked for.
            return options.closestPoints ? ClosestOffsets(*container) : std::vector<double>();
        },
        threads);
    DistanceResult result{DistancesView(container), TrianglesView(container)};
    if (iClosest)
        result.closest = RowsView(std::move(offsets), 3);
    return result;
}
// Returns the step so that a check can stand where the value is used. Zero, negative, infinite and
// NaN lengths all fail; iName tells a single step from one of a pair.
double CheckedStep(double iStep, const char* iName)
{
    if (!(std::isfinite(iStep) && iStep > 0.0))
        throw py::value_error(std::string(iName) + ": must be a positive finite length, got " + std::to_string(iStep));
    return iStep;
}

py::array_t<double> Sample(const Mesh& iMesh, std::optional<double> iStep, std::optional<int> iThreads)
{
    const std::optional<int> threads = ThreadLimit(iThreads);
    // A missing step stays empty here; its default is worked out from the mesh later, inside the
    // released run.
    const std::optional<double> step = iStep ? std::optional<double>(CheckedStep(*iStep, "step")) : std::nullopt;
    PointsHandle<double> samples = RunReleasedFor(
        [iMesh, step](const StopQuery& iStopRequested) {
            // Unlike the points of Distance, the samples are created by the work itself and come
            // back as a handle that owns them.
            PointsHandle<double> points =
                SampleMesh(*iMesh, step ? *step : DefaultSamplingStep({iMesh.mesh.get()}), "the mesh");
            // SampleMesh is not given the stop query, so a stop is looked for once the sampling is
            // done.
            ThrowIfStopRequested(iStopRequested);
            return points;
        },
        threads);
    // The samples are only shared now, and the array becomes the holder that keeps the container
    // alive.
    return PointsView(Share(std::move(samples)));
}
using StepArgument = std::variant<double, std::array<double, 2>>;

// Brings the three forms of the argument to one: None gives no value, 2.0 gives {2.0, 2.0}, and a
// pair is kept with each half checked under its own name.
std::optional<std::array<double, 2>> CheckedSteps(const std::optional<StepArgument>& iStep)
{
    if (!iStep)
        return std::nullopt;
    // One number serves both meshes, so a single check covers both entries.
    if (const double* both = std::get_if<double>(&*iStep))
        return std::array<double, 2>{CheckedStep(*both, "step"), *both};
    const auto& pair = std::get<std::array<double, 2>>(*iStep);
    return std::array<double, 2>{CheckedStep(pair[0], "step[0]"), CheckedStep(pair[1], "step[1]")};
}

// Summaries in plain C++ types, so that they can be computed without the GIL; ToDistanceMap turns
// them into Python-side results afterwards.
struct MapSummary {
    DistanceStatistics statistics;
    polycompar::Histogram histogram;
};

MapSummary Summarise(ORBPolyComparDistanceMapPoints<double>& iMap)
{
    const std::size_t n = iMap.GetNbPoints();
    // An empty map has no distance 0 to point at, so the library gets a null pointer with a count
    // of 0.
    const double* distances = n ? iMap.GetDistancesData(0) : nullptr;
    // Uses the bin count that is also the default of histogram(), so binning a map's distances
    // again by hand gives the same bins.
    return {ComputeStatistics(distances, n), ComputeHistogram(distances, n, kReportHistogramBins)};
}

HistogramResult ToHistogramResult(const polycompar::Histogram& iHistogram)
{
    // Allocates a Python object, so this must run with the GIL held, after the work has finished.
    py::array_t<std::int64_t> counts(static_cast<py::ssize_t>(iHistogram.counts.size()));
    for (std::size_t i = 0; i < iHistogram.counts.size(); ++i)
        counts.mutable_at(i) = static_cast<std::int64_t>(iHistogram.counts[i]);
    return {iHistogram.low, iHistogram.high, std::move(counts)};
}

DistanceMap ToDistanceMap(PointsHandle<double>&& iMap, const MapSummary& iSummary)
{
    // Consumes the map: the three arrays each take a share, and when this local share goes they
    // are its only holders. Keeping just the distances therefore still keeps the points and
    // triangles in memory.
    const auto shared = Share(std::move(iMap));
    return {PointsView(shared), DistancesView(shared), TrianglesView(shared), Statistics{iSummary.statistics},
            ToHistogramResult(iSummary.histogram)};
}

py::array_t<double> DistanceValues(py::handle iDistances)
{
    const py::array array = py::array::ensure(iDistances);
    // The empty handle is tested first, because the dimension and dtype questions need a real
    // array.
    if (!array || array.ndim() != 1 || std::strchr("fiu", array.dtype().kind()) == nullptr)
        throw py::value_error("distances: expected a one-dimensional array of real numbers");
    // Returns the argument's own memory when it is already packed float64, otherwise a converted
    // copy. Callers must keep the returned array while they use its data pointer.
    return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
}

// Runs on the calling thread with the GIL held, unlike the mesh operations; the local array keeps
// the values alive for the computation.
Statistics StatisticsOf(py::handle iDistances)
{
    const py::array_t<double> distances = DistanceValues(iDistances);
    return {ComputeStatistics(distances.data(), static_cast<std::size_t>(distances.size()))};
}

HistogramResult HistogramOf(py::handle iDistances, std::size_t iBins)
{
    // Refused before the distances are converted, so no histogram is ever asked for with zero
    // bins.
    if (iBins == 0)
        throw py::value_error("bins: must be at least 1");
    const py::array_t<double> distances = DistanceValues(iDistances);
    return ToHistogramResult(ComputeHistogram(distances.data(), static_cast<std::size_t>(distances.size()), iBins));
}

// The tool's: about 1e6 samples of each mesh, more on finer ones, as far as
// the memory allows.
std::array<double, 2> DefaultCompareSteps(const Mesh& iMeshA, const Mesh& iMeshB)
{
    // The plan takes the memory available at the moment of the call, so the steps may differ
    // between two calls on the same meshes. Both meshes are planned together and the results keep
    // the order A, B.
    const SamplingPlan plan = PlanSampling({iMeshA.mesh.get(), iMeshB.mesh.get()}, {{}, {}}, AvailableMemoryBytes());
    return {plan.meshes[0].step, plan.meshes[1].step};
}

// What the comparison's work hands back.
struct ExactRun {
    std::array<double, 2> steps{};
    polycompar::Comparison maps;
    MapSummary aToB, bToA;
};

// Checks the arguments, does all the heavy work in one released run, and builds the Python objects
// only once that run is back. Each mesh is captured by value, so a mesh dropped by the caller
// during the run stays alive.
ComparisonResult Compare(const Mesh& iMeshA, const Mesh& iMeshB, const std::optional<StepArgument>& iStep, bool iSigned,
                         std::optional<int> iThreads)
{
    const std::optional<int> threads = ThreadLimit(iThreads);
    // The checks can raise ValueError, so they come before the run; the work receives steps
    // already known to be positive and finite.
    const std::optional<std::array<double, 2>> givenSteps = CheckedSteps(iStep);
    ExactRun run = RunReleasedFor(
        [iMeshA, iMeshB, givenSteps, iSigned](const StopQuery& iStopRequested) {
            ExactRun exact;
            // Planning the default steps also happens inside the run, so other Python threads are
            // not held up by it.
            exact.steps = givenSteps ? *givenSteps : DefaultCompareSteps(iMeshA, iMeshB);
            ProgressBar noBar(false);
            exact.maps = CompareExact(*iMeshA, *iMeshB, exact.steps, iSigned, noBar, iStopRequested);
            // Summarised before the maps leave the run, since reading every distance for the
            // statistics and bins needs no GIL.
            exact.aToB = Summarise(*exact.maps.aToB);
            exact.bToA = Summarise(*exact.maps.bToA);
            return exact;
        },
        threads);
    ComparisonResult comparison;
    // Needs only the two summaries, not the distances themselves.
    comparison.hausdorff = HausdorffDistance(run.aToB.statistics, run.bToA.statistics);
    // Moves the map out of run but only reads its summary, so the two directions can be converted
    // one after the other.
    comparison.aToB = ToDistanceMap(std::move(run.maps.aToB), run.aToB);
    comparison.bToA = ToDistanceMap(std::move(run.maps.bToA), run.bToA);
    comparison.steps = run.steps;
    comparison.signedDistances = iSigned;
    return comparison;
}
// Accepts an axis by name or by number and returns its letter. Text other than the three names and
// numbers outside 0 to 2 fall through to the one error at the end.
char AxisOf(const py::object& iAxis)
{
    if (py::isinstance<py::str>(iAxis)) {
        const std::string name = iAxis.cast<std::string>();
        if (name == "x" || name == "y" || name == "z")
            return name[0];
    } else if (py::isinstance<py::int_>(iAxis) && !py::isinstance<py::bool_>(iAxis)) {
        // True and False do not get here, though bool is a subclass of int in Python; True would
        // otherwise mean the y axis.
        const long index = iAxis.cast<long>();
        // The letters follow one another, so 2 becomes 'x' + 2, which is 'z'.
        if (index >= 0 && index <= 2)
            return static_cast<char>('x' + index);
    }
    // repr keeps the quotes, so the message tells the text '1' from the number 1.
    throw py::value_error("axis: expected 'x', 'y', 'z' or 0, 1, 2, got " + py::repr(iAxis).cast<std::string>());
}

Projection Project(const Mesh& iMesh, py::handle iPoints, const py::object& iAxis, bool iOverlap)
{
    // Built first, so a bad axis is reported before any point is converted.
    const AxisQuery query{AxisOf(iAxis), iOverlap};
    // Held through a shared pointer to const: capturing it copies the pointer, not the points, and
    // the work keeps them alive on its own.
    auto points = std::make_shared<const std::vector<ORBMathPoint>>(ToPoints(ToRealRows(iPoints, "points", 3), "points"));
    // This operation takes no thread limit from the caller, hence the empty optional at the end.
    AxisProjection projection = RunReleasedFor(
        [iMesh, points, query](const StopQuery& iStopRequested) {
            ProgressBar noBar(false);
            return ProjectAlongAxis(*iMesh, *points, query, noBar, iStopRequested);
        },
        std::nullopt);
    // Each array takes over the vector the library filled, so nothing is copied here.
    return {PointsView(std::move(projection.projected)), FlagsView(std::move(projection.hit)),
            ValuesView(std::move(projection.displacement))};
}
Crossings Rays(const Mesh& iMesh, py::handle iPlanePoints, const py::object& iAxis, bool iOverlap, double iMerge)
{
    const AxisQuery query{AxisOf(iAxis), iOverlap};
    // Zero is allowed here, unlike for a sampling step; negative, infinite and NaN lengths are
    // refused.
    if (!(std::isfinite(iMerge) && iMerge >= 0.0))
        throw py::value_error("merge: must be a finite length >= 0, got " + std::to_string(iMerge));
    // Two columns only: the coordinate along the axis is left out, since each row stands for a
    // whole line.
    auto lines = std::make_shared<const std::vector<ORBMathPoint2D>>(ToPlanePoints(ToRealRows(iPlanePoints, "uv", 2), "uv"));
    RayCrossings crossings = RunReleasedFor(
        [iMesh, lines, query, iMerge](const StopQuery& iStopRequested) {
            ProgressBar noBar(false);
            return CastRays(*iMesh, *lines, query, iMerge, noBar, iStopRequested);
        },
        std::nullopt);
    // The two index lists are 32-bit and are copied into wider arrays, so they are passed by
    // reference; the positions and depths are moved and keep their memory.
    return {IndicesArray(crossings.line), PointsView(std::move(crossings.position)),
            ValuesView(std::move(crossings.depth)), IndicesArray(crossings.triangle), crossings.linesHit};
}
// The order of insertion counts: Python dicts keep it, and StatisticsRepr prints the values in it.
py::dict StatisticsDict(const Statistics& iStatistics)
{
    const DistanceStatistics& s = iStatistics.values;
    py::dict values;
    values["samples"] = s.samples;
    values["min"] = s.min;
    values["max"] = s.max;
    values["mean"] = s.mean;
    values["rms"] = s.rms;
    values["mean_abs"] = s.meanAbs;
    values["p95_abs"] = s.p95Abs;
    values["max_abs"] = s.maxAbs;
    return values;
}

std::string StatisticsRepr(const Statistics& iStatistics)
{
    std::string text = "Statistics(";
    bool first = true;
    // Goes through the dict, so a value added there shows up in the text as well, in the form
    // "Statistics(samples=3, min=0.5, ...)".
    for (const auto& [key, value] : StatisticsDict(iStatistics)) {
        text += (first ? "" : ", ") + key.cast<std::string>() + "=" + py::repr(value).cast<std::string>();
        first = false;
    }
    return text + ")";
}

void RegisterExceptions(py::module_& ioModule)
{
    // Static because the translator below is a lambda without captures that runs long after this
    // function has returned; it can still name static variables.
    static py::exception<InputError> inputError(ioModule, "InputError", PyExc_OSError);
    inputError.doc() = "A mesh file that cannot be read: the message names the file and the fault.";
    // Derived from RuntimeError, so code that already catches that also catches a failed
    // operation.
    static py::exception<ComputationError> computationError(ioModule, "ComputationError", PyExc_RuntimeError);
    computationError.doc() = "A library operation that failed; the message names its result code or error.";
    // Rethrows the C++ exception to find its type. One that matches no clause leaves the lambda,
    // and pybind11 then tries the translators registered before it.
    py::register_exception_translator([](std::exception_ptr iError) {
        try {
            if (iError)
                std::rethrow_exception(iError);
        } catch (const InputError& error) {
            inputError(error.what());
        } catch (const ComputationError& error) {
            computationError(error.what());
        } catch (const Interrupted&) {
            // Only a signal handler stops a run, and its own exception wins
            // (ReleasedRun.h); this is the fallback.
            PyErr_SetNone(PyExc_KeyboardInterrupt);
        }
    });
}

}  // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "Mesh comparison operators on numpy arrays (the compiled part of the polycompar package).";
    // Done at import, before any function can run, so the library starts silent.
    SetVerbose(false);
    RegisterExceptions(m);
    // Work that an interrupted call left running must end before the process does.
    py::module_::import("atexit").attr("register")(py::cpp_function(&WaitForAbandonedWork));

    m.def("set_verbose", &SetVerbose, py::arg("verbose"),
          R"doc(Show the library's own console lines (progress, partition sizes, timings) on stderr, or not.

They are off when the module is imported; the setting is process-wide.)doc");

    py::class_<Mesh>(m, "Mesh", R"doc(A triangle mesh, immutable once built.

Mesh(vertices, triangles): vertices is an (n, 3) array of real numbers,
triangles an (m, 3) array of integer indices into the vertices, m >= 1. Any
float or integer dtype and any memory layout are accepted (converted once).
ValueError, naming the argument, for a wrong shape or dtype, a NaN or
infinite coordinate or an index outside the vertices.

One mesh may be used by several threads at once. Meshes pickle (for
multiprocessing and Dask) to the same vertices and triangles.)doc")
        .def(py::init(&MeshFromArrays), py::arg("vertices"), py::arg("triangles"))
        .def_property_readonly("vertices", &VerticesOf, "The (n, 3) float64 vertex positions (a copy).")
        .def_property_readonly("triangles", &TrianglesOf, "The (m, 3) int64 vertex indices of the triangles (a copy).")
        .def_property_readonly(
            "vertex_count", [](const Mesh& iMesh) { return iMesh->GetNbVertices(); }, "Number of vertices.")
        .def_property_readonly(
            "triangle_count", [](const Mesh& iMesh) { return iMesh->GetNbTriangles(); }, "Number of triangles.")
        .def("__repr__", &MeshRepr)
        .def(py::pickle([](const Mesh& iMesh) { return py::make_tuple(VerticesOf(iMesh), TrianglesOf(iMesh)); },
                        [](const py::tuple& iState) {
                            // The length is checked before the entries are read, as a state tuple
                            // may hold any number of them.
                            if (iState.size() != 2)
                                throw py::value_error("Mesh: a pickled mesh holds (vertices, triangles)");
                            // Unpickling goes through the same constructor as Python code, so a
                            // damaged state meets the same shape, finite and index checks.
                            return MeshFromArrays(iState[0], iState[1]);
                        }));

    m.def("read_mesh", &ReadMeshFile, py::arg("path"),
          R"doc(Read a mesh file: STL (ASCII or binary), OBJ, PLY (ASCII or binary), OFF, or any other
format Assimp reads; polygons are fanned into triangles and vertices at exactly the same
position merged, as the polycompar tool reads them.

path: str or os.PathLike. Raises FileNotFoundError for a missing file and
polycompar.InputError (an OSError) for a file that cannot be read, is not a
mesh or holds no triangle; the message names the file and the fault.)doc");

    py::class_<DistanceResult>(m, "DistanceResult", "What distance() found for each point, in the points' order.")
        .def_readonly("distance", &DistanceResult::distance,
                      "float64 (n,): distance to the mesh (squared and/or signed when asked).")
        .def_readonly("triangle", &DistanceResult::triangle, "int64 (n,): index of the closest triangle.")
        .def_readonly("closest", &DistanceResult::closest,
                      "float64 (n, 3) offsets from each point to its nearest point on the mesh "
                      "(points + closest are those points), or None unless closest=True.")
        .def("__repr__", [](const DistanceResult& iResult) {
            // Counts on the distance array, which has one value per point; numpy's size counts
            // values, so the closest array would give three times as many.
            return "<polycompar.DistanceResult: " + std::to_string(iResult.distance.size()) + " points>";
        });

    // Everything after kw_only must be passed by name, so a call cannot mix up the three
    // neighbouring flags by position.
    m.def("distance", &Distance, py::arg("mesh"), py::arg("points"), py::kw_only(), py::arg("signed") = false,
          py::arg("closest") = false, py::arg("squared") = false, py::arg("threads") = py::none(),
          R"doc(Distance from every point to the nearest triangle of the mesh.

mesh: a Mesh. points: an (n, 3) array of real numbers (any dtype or layout;
converted once), every value finite.
signed: negative below the closest triangle's plane (the side its normal
  points away from).
closest: also the offset from each point to its nearest point on the mesh.
squared: the squared distances (signed squared with signed=True).
threads: at most that many threads; None: every core.

Returns a DistanceResult (distance, triangle, closest). The GIL is released
while it computes; Ctrl-C stops it with KeyboardInterrupt. Raises ValueError
naming the argument for bad points or threads, ComputationError when the
library fails.)doc");

    m.def(
        "default_step",
        [](const Mesh& iA, std::optional<Mesh> iB) {
            // The plain pointers are good for this call only: iA and iB hold their meshes until
            // the lambda returns.
            std::vector<const ORBIPolyMesh*> meshes{iA.mesh.get()};
            if (iB)
                meshes.push_back(iB->mesh.get());
            return DefaultSamplingStep(meshes);
        },
        py::arg("a"), py::arg("b") = py::none(),
        R"doc(The sampling step sample() takes when given none: 1/200 of the diagonal of the box
that holds the mesh (or both meshes).)doc");

    // Binds the very function that compare() falls back on when it gets no step.
    m.def("default_steps", &DefaultCompareSteps, py::arg("a"), py::arg("b"),
          R"doc(The sampling steps (step_a, step_b) compare() takes when given none, as the tool's
compare: about 1e6 samples of each mesh (2 per triangle on meshes of more than
500000), fewer where the memory available would not hold them.)doc");

    m.def("sample", &Sample, py::arg("mesh"), py::arg("step") = py::none(), py::kw_only(),
          py::arg("threads") = py::none(),
          R"doc(Points on the surface of the mesh: axis-parallel rays cast through three grids of
spacing about `step` over its box, their crossings thinned to one per small voxel.

step: a positive length; None: 1/200 of the mesh's box diagonal (the tool's
default). threads: at most that many threads; None: every core.
Returns a float64 (k, 3) array. The GIL is released; Ctrl-C raises KeyboardInterrupt.)doc");

    py::class_<Statistics>(m, "Statistics", R"doc(Summary of one distance map, the numbers the tool prints.

p95_abs is the nearest-rank 95th percentile of |d|; with no sample every value is NaN.)doc")
        .def_property_readonly("samples", [](const Statistics& s) { return s.values.samples; })
        .def_property_readonly("min", [](const Statistics& s) { return s.values.min; })
        .def_property_readonly("max", [](const Statistics& s) { return s.values.max; })
        .def_property_readonly("mean", [](const Statistics& s) { return s.values.mean; })
        .def_property_readonly("rms", [](const Statistics& s) { return s.values.rms; })
        .def_property_readonly("mean_abs", [](const Statistics& s) { return s.values.meanAbs; })
        .def_property_readonly("p95_abs", [](const Statistics& s) { return s.values.p95Abs; })
        .def_property_readonly("max_abs", [](const Statistics& s) { return s.values.maxAbs; })
        .def("as_dict", &StatisticsDict, "The values by their names (the keys of the tool's JSON report).")
        .def("__repr__", &StatisticsRepr)
        .def(py::pickle(
            [](const Statistics& s) {
                const DistanceStatistics& v = s.values;
                // The order is a contract with the reader below: samples first, then the seven
                // doubles in the order of its fields table.
                return py::make_tuple(v.samples, v.min, v.max, v.mean, v.rms, v.meanAbs, v.p95Abs, v.maxAbs);
            },
            [](const py::tuple& iState) {
                // Checked before indexing, so a state of another length gives a clear ValueError.
                if (iState.size() != 8)
                    throw py::value_error("Statistics: a pickled summary holds 8 values");
                DistanceStatistics v;
                v.samples = iState[0].cast<std::size_t>();
                // Entry i of the table is filled from state i + 1, because state 0 is the sample
                // count: min comes from state 1 and max_abs from state 7.
                double* fields[] = {&v.min, &v.max, &v.mean, &v.rms, &v.meanAbs, &v.p95Abs, &v.maxAbs};
                for (std::size_t i = 0; i < 7; ++i)
                    *fields[i] = iState[i + 1].cast<double>();
                return Statistics{v};
            }));

    // Bound under the plain name; the C++ type is called HistogramResult to keep it apart from the
    // library's own Histogram.
    py::class_<HistogramResult>(m, "Histogram", R"doc(Counts of the distances in equal bins over [low, high], the
last bin closed; one bin when all distances are equal, none without samples.)doc")
        .def_readonly("low", &HistogramResult::low)
        .def_readonly("high", &HistogramResult::high)
        .def_readonly("counts", &HistogramResult::counts, "int64 counts, one per bin.")
        .def(py::pickle(
            [](const HistogramResult& h) { return py::make_tuple(h.low, h.high, h.counts); },
            [](const py::tuple& iState) {
                if (iState.size() != 3)
                    throw py::value_error("Histogram: a pickled histogram holds (low, high, counts)");
                // The braces follow the member order low, high, counts, the same order in which
                // the state was written.
                return HistogramResult{iState[0].cast<double>(), iState[1].cast<double>(),
                                       iState[2].cast<py::array_t<std::int64_t>>()};
            }))
        .def("__repr__", [](const HistogramResult& iHistogram) {
            return "<polycompar.Histogram: " + std::to_string(iHistogram.counts.size()) + " bins>";
        });

    m.def("statistics", &StatisticsOf, py::arg("distances"),
          R"doc(The Statistics of a one-dimensional array of distances, computed as compare() and the
tool compute them (sums in index order: the same bits whatever the threads).)doc");
    m.def("histogram", &HistogramOf, py::arg("distances"), py::arg("bins") = kReportHistogramBins,
          R"doc(The Histogram of a one-dimensional array of distances, as compare() bins them (32 bins).)doc");
    // Works on two Statistics alone, so the distance is available even when the maps have been
    // dropped or the summaries were unpickled.
    m.def(
        "hausdorff",
        [](const Statistics& iAToB, const Statistics& iBToA) { return HausdorffDistance(iAToB.values, iBToA.values); },
        py::arg("a_to_b"), py::arg("b_to_a"),
        R"doc(The Hausdorff distance of two maps' Statistics: the larger largest |d|, a map without
samples not counting.)doc");

    // Registered after Statistics and Histogram, so pybind11 already knows their Python names when
    // it writes the signatures of these attributes.
    py::class_<DistanceMap>(m, "DistanceMap", "One direction of a comparison: samples of one mesh measured against the other.")
        .def_readonly("points", &DistanceMap::points, "float64 (k, 3): the samples.")
        .def_readonly("distance", &DistanceMap::distance, "float64 (k,): each sample's distance to the other mesh.")
        .def_readonly("triangle", &DistanceMap::triangle, "int64 (k,): the closest triangle of the other mesh.")
        .def_readonly("statistics", &DistanceMap::statistics)
        .def_readonly("histogram", &DistanceMap::histogram)
        .def("__repr__", [](const DistanceMap& iMap) {
            // The sample count comes from the distances; for 10 samples points.size() would be 30.
            return "<polycompar.DistanceMap: " + std::to_string(iMap.distance.size()) + " samples>";
        });

    // a_to_b and b_to_a refer to the members inside this object and keep it alive, so holding one
    // direction also holds the other.
    py::class_<ComparisonResult>(m, "Comparison", "Both distance maps of compare() and the Hausdorff distance.")
        .def_readonly("a_to_b", &ComparisonResult::aToB, "Samples of A against B.")
        .def_readonly("b_to_a", &ComparisonResult::bToA, "Samples of B against A.")
        .def_readonly("hausdorff", &ComparisonResult::hausdorff, "The larger of the two maps' largest |d|.")
        .def_property_readonly(
            "steps", [](const ComparisonResult& c) { return py::make_tuple(c.steps[0], c.steps[1]); },
            "The sampling steps of A and B.")
        .def_readonly("signed", &ComparisonResult::signedDistances)
        .def("__repr__", [](const ComparisonResult& iComparison) {
            // Python's repr gives the shortest text that reads back as the same number;
            // std::to_string would show 1e-9 as 0.000000.
            return "<polycompar.Comparison: hausdorff " + py::repr(py::float_(iComparison.hausdorff)).cast<std::string>() +
                   ">";
        });

    // The two meshes may be given by position, the rest by name only. The step converts from a
    // number or from a sequence of two numbers.
    m.def("compare", &Compare, py::arg("a"), py::arg("b"), py::kw_only(), py::arg("step") = py::none(),
          py::arg("signed") = false, py::arg("threads") = py::none(),
          R"doc(The exact two-way comparison of meshes a and b, as `polycompar compare` runs it: each mesh
sampled (see sample()) and every sample measured against the other mesh.

step: one positive length for both meshes, a pair (step_a, step_b), or None:
  default_steps(a, b).
signed: signed distances. threads: at most that many threads; None: every core.
Returns a Comparison: a_to_b and b_to_a (points, distance, triangle,
statistics, histogram of 32 bins) and hausdorff, the same numbers as the
tool's console and JSON report. The GIL is released; Ctrl-C raises
KeyboardInterrupt.)doc");

    py::class_<Projection>(m, "Projection", "Where each point lands when moved along the axis onto the mesh.")
        .def_readonly("projected", &Projection::projected, "float64 (n, 3): the landing points; NaN for a miss.")
        .def_readonly("hit", &Projection::hit, "bool (n,): whether the point's line meets the mesh.")
        .def_readonly("displacement", &Projection::displacement,
                      "float64 (n,): the signed move along the axis; NaN for a miss.")
        .def("__repr__", [](const Projection& iProjection) {
            // The hit array has one flag per point, so its size is the point count, misses
            // included.
            return "<polycompar.Projection: " + std::to_string(iProjection.hit.size()) + " points>";
        });

    m.def("project", &Project, py::arg("mesh"), py::arg("points"), py::arg("axis"), py::arg("overlap") = true,
          R"doc(Move every point parallel to an axis onto the mesh.

points: an (n, 3) array of real numbers, finite. axis: 'x', 'y', 'z' or 0, 1, 2.
overlap: test every triangle the line meets (the default); False ends at the
  first one found, faster but right only on height fields along the axis.
Returns a Projection (projected, hit, displacement).)doc");

    // The C++ struct Crossings appears in Python as RayCrossings.
    py::class_<Crossings>(m, "RayCrossings", R"doc(Every crossing of the axis-parallel lines with the mesh,
one entry per crossing: lines in order, each line's crossings by depth.)doc")
        .def_readonly("line", &Crossings::line, "int64 (k,): the row of uv the crossing's line goes through.")
        .def_readonly("point", &Crossings::point, "float64 (k, 3): the crossing point.")
        .def_readonly("depth", &Crossings::depth, "float64 (k,): its coordinate along the axis.")
        .def_readonly("triangle", &Crossings::triangle, "int64 (k,): the triangle crossed.")
        .def_readonly("lines_hit", &Crossings::linesHit, "How many lines cross the mesh at least once.")
        .def("__repr__", [](const Crossings& iCrossings) {
            // One depth per crossing; the point array would count three values for each.
            return "<polycompar.RayCrossings: " + std::to_string(iCrossings.depth.size()) + " crossings>";
        });

    // The default merge of 0 passes the check in Rays, which refuses only negative and non-finite
    // lengths.
    m.def("rays", &Rays, py::arg("mesh"), py::arg("uv"), py::arg("axis"), py::arg("overlap") = true,
          py::arg("merge") = 0.0,
          R"doc(Every crossing of the mesh with the axis-parallel line through each plane point.

uv: a (k, 2) array of the two other coordinates in order (axis 'x': y, z;
  'y': x, z; 'z': x, y), finite. axis: 'x', 'y', 'z' or 0, 1, 2.
overlap: as in project(). merge: crossings of one line within this length of
  the last kept one count once (>= 0).
Returns RayCrossings (line, point, depth, triangle, lines_hit).)doc");
}
