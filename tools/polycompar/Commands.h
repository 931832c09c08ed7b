#pragma once
// The commands behind the command line: each takes its parsed options,
// prints its summary on `out` and throws the errors of ToolErrors.h.

#include "ColourMap.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace polycompar {

class ProgressBar;

struct CommandContext {
    std::ostream& out;  // the summary; a stream that discards with --quiet
    ProgressBar& progress;
    std::ostream& notes;  // warnings, on stderr; discarded with --quiet
    bool outsideTolerance = false;  // set by a run whose verdict is FAIL
};

// How A is put into B's frame before anything is measured (Placement.h).
struct PlacementOptions {
    double scaleA = 1.0, scaleB = 1.0;
    std::filesystem::path transformFile;  // --transform-a: a known 4x4
    bool align = false;
    std::filesystem::path initialFile;  // --initial: the registration's start
};

// "polycompar: note: ..." on the notes: what the user may want to change
// without the run being wrong.
void Note(CommandContext& ioContext, const std::string& iText);
// "polycompar: warning: ...": a result that may mislead.
void Warn(CommandContext& ioContext, const std::string& iText);

// "wrote a.ply, b.csv,\n      report.json": the files a run wrote, once they
// are whole; nothing for none.
void PrintWrote(CommandContext& ioContext, const std::vector<std::filesystem::path>& iFiles);

// The columns of a text points file that hold the coordinates (--columns):
// header names or 1-based numbers; empty for the default.
using ColumnOption = std::vector<std::string>;

struct CompareOptions {
    std::filesystem::path meshA, meshB;
    std::optional<double> step, stepA, stepB;
    std::optional<double> samples;  // of each mesh, spread by its area
    bool allowLarge = false;        // run even when the estimate exceeds the available memory
    ColumnOption columns;           // of A, when it is a text points file
    bool signedDistances = false;
    bool fast = false;
    std::filesystem::path aToBFile, bToAFile, reportFile;  // empty: not written
    std::filesystem::path aToBMeshFile, bToAMeshFile, htmlFile;
    std::optional<ColourRange> colourRange;
    std::optional<ToleranceBand> tolerance;
    PlacementOptions placement;
};

struct DistanceCommandOptions {
    std::filesystem::path mesh, points, outFile;
    std::filesystem::path outMeshFile, htmlFile;  // the points' mesh coloured; the HTML report
    bool signedDistances = false;
    bool closest = false;
    bool squared = false;
    ColumnOption columns;
    std::optional<ColourRange> colourRange;
    std::optional<ToleranceBand> tolerance;
    PlacementOptions placement;  // A: the points, B: the mesh
};

struct SampleOptions {
    std::filesystem::path mesh, outFile;
    std::optional<double> step;
    std::optional<double> samples;
    bool allowLarge = false;
    bool singlePrecision = false;
};

struct ProjectOptions {
    std::filesystem::path mesh, points, outFile;
    char axis = 'z';
    // The first crossing found instead of all of them: only right on a mesh
    // that covers each line once (a height field).
    bool singleLayer = false;
    ColumnOption columns;
    double mergeTolerance = 0.0;  // rays only
};

struct DemoOptions {
    std::filesystem::path folder = "polycompar-demo";
};

void RunCompare(const CompareOptions& iOptions, CommandContext& ioContext);
void RunDistance(const DistanceCommandOptions& iOptions, CommandContext& ioContext);
void RunSample(const SampleOptions& iOptions, CommandContext& ioContext);
void RunProject(const ProjectOptions& iOptions, CommandContext& ioContext);
void RunRays(const ProjectOptions& iOptions, CommandContext& ioContext);
void RunDemo(const DemoOptions& iOptions, CommandContext& ioContext);

// The whole tool: parses argv, runs the command, maps every failure to its
// exit code with a one-line message on stderr.
int RunTool(int argc, char** argv);

}  // namespace polycompar
