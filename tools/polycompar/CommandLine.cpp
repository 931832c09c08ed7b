// The command tree, the options every command shares, and the one place
// where failures become messages and exit codes.
#include "Commands.h"

#include "Interrupt.h"
#include "Progress.h"
#include "ToolErrors.h"

#include "ORBMathStream.h"

#include <CLI/CLI.hpp>
#include <tbb/global_control.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace polycompar {
namespace {

// One instance serves all the commands: each binds its options to these same fields, which works
// because a run takes exactly one command.
struct CommonOptions {
    int threads = 0;  // 0: all cores
    bool verbose = false;
    bool quiet = false;
};

// Discards everything written to it (the summary under --quiet).
class NullBuffer : public std::streambuf {
protected:
    // No buffer is ever set, so characters end up here. Returning something other than end-of-file
    // reports success, and the stream stays in a good state.
    int overflow(int iChar) override { return traits_type::not_eof(iChar); }
};

// A CLI11 validator sees the option's text and returns an empty string to accept it, or the error
// message to refuse it. The finite test is needed besides the sign test: infinity is greater than
// 0, and a NaN compares false with everything.
const CLI::Validator kFinitePositive(
    [](std::string& ioText) {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(ioText, value) || !std::isfinite(value) || value <= 0.0)
            return std::string("must be a finite number greater than 0");
        return std::string();
    },
    "POSITIVE");

// CLI11's own check of a whole number prints its type's 300-digit range.
const CLI::Validator kThreadCount(
    [](std::string& ioText) {
        int value = 0;
        // Zero is refused here although it is the field's default: "all cores" is expressed by
        // leaving the option out, and an untouched default is not validated.
        if (!CLI::detail::lexical_cast(ioText, value) || value < 1)
            return std::string("must be a whole number of threads, 1 or more (leave --threads out to use all cores)");
        return std::string();
    },
    "POSITIVE");

// Parsed as a double so that exponent notation works; fractions such as 2.5 therefore pass too,
// while 0.5 is refused.
const CLI::Validator kSampleCount(
    [](std::string& ioText) {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(ioText, value) || !std::isfinite(value) || value < 1.0)
            return std::string("must be a number of samples, 1 or more (1e6 and 2500000 alike)");
        return std::string();
    },
    "POSITIVE");

// Differs from kFinitePositive only in accepting 0, so that --merge 0 is valid.
const CLI::Validator kFiniteNonNegative(
    [](std::string& ioText) {
        double value = 0.0;
        if (!CLI::detail::lexical_cast(ioText, value) || !std::isfinite(value) || value < 0.0)
            return std::string("must be a finite number, 0 or more");
        return std::string();
    },
    "NONNEGATIVE");

// Called once per command, so these options are written after the command's name, not before it.
void AddCommonOptions(CLI::App& ioCommand, CommonOptions& ioCommon)
{
    ioCommand.add_option("--threads", ioCommon.threads, "Use at most N threads (default: all cores)")
        ->type_name("N")
        ->check(kThreadCount);
    CLI::Option* verbose =
        ioCommand.add_flag("--verbose,-v", ioCommon.verbose, "Show the library's console lines (on stderr)");
    ioCommand.add_flag("--quiet,-q", ioCommon.quiet, "Print only errors")->excludes(verbose);
}

// CLI11 enforces exactly two values, so the vector ends up empty or with two entries.
// ToColourRange relies on this when it reads the second one.
void AddRangeOption(CLI::App& ioCommand, std::vector<double>& oRange)
{
    ioCommand.add_option("--range", oRange, "Fix the colour map's ends (PLY output); default: the data's range")
        ->type_name("LOW HIGH")
        ->expected(2);
}

void AddToleranceOption(CLI::App& ioCommand, std::vector<double>& oValues)
{
    ioCommand
        .add_option("--tolerance", oValues,
                    "Judge the distances: T passes |d| <= T, LOW HIGH passes LOW <= d <= HIGH; prints PASS or "
                    "FAIL, exit code 4 on FAIL")
        ->type_name("T | LOW HIGH")
        ->expected(1, 2);
}

// An empty vector means that --tolerance was not given, and the run then has no band. Otherwise
// ToleranceBandFrom gets the one or two values the option allows.
std::optional<ToleranceBand> ToToleranceBand(const std::vector<double>& iValues)
{
    return iValues.empty() ? std::nullopt : std::optional<ToleranceBand>(ToleranceBandFrom(iValues));
}

// iWhatA, iWhatB: what A and B are to this command.
void AddPlacementOptions(CLI::App& ioCommand, PlacementOptions& ioOptions, const std::string& iWhatA,
                         const std::string& iWhatB)
{
    ioCommand.add_option("--scale-a", ioOptions.scaleA, "Multiply the coordinates of " + iWhatA + " by F, first")
        ->type_name("F")
        ->check(kFinitePositive);
    ioCommand.add_option("--scale-b", ioOptions.scaleB, "Multiply the coordinates of " + iWhatB + " by F, first")
        ->type_name("F")
        ->check(kFinitePositive);
    CLI::Option* transform =
        ioCommand.add_option("--transform-a", ioOptions.transformFile,
                             "Move " + iWhatA + " by a 4x4 matrix (4 rows of 4 numbers, row-major, # comments)")
            ->type_name("FILE");
    CLI::Option* align = ioCommand.add_flag("--align", ioOptions.align,
                                            "Register " + iWhatA + " onto " + iWhatB +
                                                " (rigid ICP) before measuring; results in B's frame");
    // A is placed either by a given matrix or by registration, so giving both is a usage error.
    // --initial is only a starting point for the registration and therefore requires --align.
    transform->excludes(align);
    ioCommand.add_option("--initial", ioOptions.initialFile, "Start the registration from this rigid 4x4")
        ->type_name("FILE")
        ->needs(align);
}

// Runs when the command runs, not while parsing, so its UsageError is turned into an exit code by
// RunCommand. An absent option gives no range, which leaves the choice to MakeColourRule's other
// cases.
std::optional<ColourRange> ToColourRange(const std::vector<double>& iRange)
{
    if (iRange.empty())
        return std::nullopt;
    // The negated comparison also refuses a NaN, and equal ends such as 2 2. The finite tests are
    // still needed: an infinite HIGH would pass the comparison.
    if (!(iRange[0] < iRange[1]) || !std::isfinite(iRange[0]) || !std::isfinite(iRange[1]))
        throw UsageError("--range: LOW must be less than HIGH, both finite");
    return ColourRange{iRange[0], iRange[1]};
}

// Decides by whether the option appeared on the command line, not by its value, so the 0.0 that
// the bound fields start with is not mistaken for a step or a sample count.
std::optional<double> IfGiven(const CLI::Option* iOption, double iValue)
{
    return iOption->count() > 0 ? std::optional<double>(iValue) : std::nullopt;
}

// The delimiter splits one argument into entries: "x,y,z" becomes three names. How many are needed
// depends on the command, so the number is checked later by CheckedColumns.
void AddColumnsOption(CLI::App& ioCommand, ColumnOption& oColumns, const char* iCoordinates)
{
    ioCommand
        .add_option("--columns", oColumns,
                    std::string("Columns of a text points file that hold ") + iCoordinates +
                        ": header names or numbers from 1 (default: by header name, else the first ones)")
        ->type_name("C,C,...")
        ->delimiter(',');
}

// An empty list is accepted and keeps the default choice of columns. Otherwise the number must
// match exactly: "x,y" has two entries and is refused where three coordinates are needed.
ColumnOption CheckedColumns(const ColumnOption& iColumns, std::size_t iCount, const char* iCoordinates)
{
    if (!iColumns.empty() && iColumns.size() != iCount)
        throw UsageError("--columns takes " + std::to_string(iCount) + " columns, for " + iCoordinates +
                         " (header names or numbers from 1)");
    return iColumns;
}

// Hands the option itself back through oSamplesOption, because the caller needs it twice: to
// exclude its own step options, and later to ask IfGiven whether it was used.
void AddSamplesOptions(CLI::App& ioCommand, double& oSamples, bool& oAllowLarge, CLI::Option*& oSamplesOption)
{
    oSamplesOption = ioCommand
                         .add_option("--samples", oSamples,
                                     "About N samples of each mesh, spread by its area (instead of a step)")
                         ->type_name("N")
                         ->check(kSampleCount);
    ioCommand.add_flag("--allow-large", oAllowLarge,
                       "Run even when the estimated memory exceeds what the machine has available");
}

// Each command's options and what running it does.
struct CommandTree {
    CommonOptions common;
    CompareOptions compare;
    DistanceCommandOptions distance;
    SampleOptions sample;
    ProjectOptions project;
    // Same type as project's options but a separate instance, so the default merge tolerance that
    // AddRays sets does not touch project.
    ProjectOptions rays;
    DemoOptions demo;
    // Raw values as CLI11 stores them. The commands' run functions convert them into optional
    // ranges and bands.
    std::vector<double> compareRange, distanceRange, compareTolerance, distanceTolerance;
    double step = 0.0, stepA = 0.0, stepB = 0.0, sampleStep = 0.0, samples = 0.0, sampleSamples = 0.0;
    // Owned by the CLI::App, not by this struct. They are read again when the command runs, so the
    // app must still exist then.
    CLI::Option *stepOption = nullptr, *stepAOption = nullptr, *stepBOption = nullptr, *sampleStepOption = nullptr;
    CLI::Option *samplesOption = nullptr, *sampleSamplesOption = nullptr;
    // Set by the callback of the command that was parsed, and called by RunCommand afterwards.
    std::function<void(CommandContext&)> run;
};

// Binds the options to fields of ioTree and runs nothing yet. CLI11 keeps references to those
// fields, so ioTree must stay at the same address until the command has run. The other Add
// functions for commands follow the same pattern.
void AddCompare(CLI::App& ioApp, CommandTree& ioTree)
{
    CLI::App* command = ioApp.add_subcommand(
        "compare", "Compare two meshes: distances from samples of A to B and of B to A, and the Hausdorff distance");
    CompareOptions& options = ioTree.compare;
    command
        ->add_option("A", options.meshA,
                     "First mesh (STL, OBJ, PLY, OFF, ...), or a point cloud (.xyz, .txt, .csv, .asc, .pts, a PLY "
                     "without faces): its points are measured against B")
        ->type_name("FILE")
        ->required();
    command->add_option("B", options.meshB, "Second mesh")->type_name("FILE")->required();
    ioTree.stepOption =
        command->add_option("--step", ioTree.step, "Sampling step of both meshes (default: --samples 1e6, or 2 per "
                                                   "triangle on larger meshes, as far as the memory allows)")
            ->type_name("S")
            ->check(kFinitePositive);
    ioTree.stepAOption =
        command->add_option("--step-a", ioTree.stepA, "Sampling step of A")->type_name("SA")->check(kFinitePositive);
    ioTree.stepBOption =
        command->add_option("--step-b", ioTree.stepB, "Sampling step of B")->type_name("SB")->check(kFinitePositive);
    // One step for both meshes rules out a step for either. --step-a and --step-b do not exclude
    // each other and can be given together.
    ioTree.stepOption->excludes(ioTree.stepAOption)->excludes(ioTree.stepBOption);
    AddSamplesOptions(*command, ioTree.samples, options.allowLarge, ioTree.samplesOption);
    // A sample count replaces a step, so it conflicts with each of the three step options.
    ioTree.samplesOption->excludes(ioTree.stepOption)->excludes(ioTree.stepAOption)->excludes(ioTree.stepBOption);
    AddColumnsOption(*command, options.columns, "A's x y z");
    CLI::Option* signedOption = command->add_flag(
        "--signed", options.signedDistances, "Signed distances: negative behind the other mesh's triangles");
    // Excludes --signed because this mode produces no distances that could carry a sign.
    command
        ->add_flag("--fast", options.fast,
                   "A quick look at where the two surfaces are apart, without measuring by how much: space is cut "
                   "into ever smaller boxes where both meshes are present, and a box that holds one mesh only "
                   "marks a place where the other is farther away than that box's size (no distances, no maps; "
                   "not quicker than the exact comparison: it tells where, that one tells how far)")
        ->excludes(signedOption);
    command->add_option("--a2b", options.aToBFile, "Write the A-to-B map (.ply coloured, or .csv)")->type_name("FILE");
    command->add_option("--b2a", options.bToAFile, "Write the B-to-A map (.ply coloured, or .csv)")->type_name("FILE");
    command->add_option("--report", options.reportFile, "Write the summary, histograms and timings as JSON")
        ->type_name("FILE.json");
    command->add_option("--a2b-mesh", options.aToBMeshFile, "Write mesh A coloured by its vertices' distances to B")
        ->type_name("FILE.ply");
    command->add_option("--b2a-mesh", options.bToAMeshFile, "Write mesh B coloured by its vertices' distances to A")
        ->type_name("FILE.ply");
    command->add_option("--html", options.htmlFile,
                        "Write a self-contained HTML report: settings, statistics, histograms, verdict and "
                        "pictures of both meshes coloured by distance")
        ->type_name("FILE.html");
    AddRangeOption(*command, ioTree.compareRange);
    AddToleranceOption(*command, ioTree.compareTolerance);
    AddPlacementOptions(*command, options.placement, "A", "B");
    AddCommonOptions(*command, ioTree.common);
    // Works in two stages. While parsing, the callback only stores the work in ioTree.run;
    // RunCommand calls it later, once the interrupt handlers, thread limit and output streams are
    // in place. Exceptions from the checks inside, such as a UsageError, then reach RunCommand's
    // handlers and not the parser's.
    command->callback([&ioTree] {
        ioTree.run = [&ioTree](CommandContext& ioContext) {
            // Works on a copy, so the parsed options in the tree stay as they were. This local
            // name hides nothing that is captured: the lambda holds only the tree.
            CompareOptions options = ioTree.compare;
            options.step = IfGiven(ioTree.stepOption, ioTree.step);
            options.stepA = IfGiven(ioTree.stepAOption, ioTree.stepA);
            options.stepB = IfGiven(ioTree.stepBOption, ioTree.stepB);
            options.samples = IfGiven(ioTree.samplesOption, ioTree.samples);
            // These three conversions can refuse the input, so they come before RunCompare and a
            // usage error costs no computation.
            options.columns = CheckedColumns(options.columns, 3, "x y z");
            options.colourRange = ToColourRange(ioTree.compareRange);
            options.tolerance = ToToleranceBand(ioTree.compareTolerance);
            RunCompare(options, ioContext);
        };
    });
}

// Follows the pattern of AddCompare, without steps or sample counts: the points to measure come
// from a file and are not sampled from a surface.
void AddDistance(CLI::App& ioApp, CommandTree& ioTree)
{
    CLI::App* command =
        ioApp.add_subcommand("distance", "Distance from every point of a file to the nearest triangle of a mesh");
    DistanceCommandOptions& options = ioTree.distance;
    command->add_option("MESH", options.mesh, "The mesh")->type_name("FILE")->required();
    command->add_option("POINTS", options.points, "Points: .xyz/.txt/.asc/.pts, .csv, .ply, or a mesh (its vertices)")
        ->type_name("FILE")->required();
    AddColumnsOption(*command, options.columns, "x y z");
    command->add_flag("--signed", options.signedDistances, "Negative below the closest triangle's plane");
    command->add_flag("--closest", options.closest, "Also write the offsets to the closest points (ox, oy, oz)");
    command->add_flag("--squared", options.squared, "Keep the distances squared");
    command->add_option("--out", options.outFile, "Write x,y,z,distance,triangle[,ox,oy,oz] (.csv or .ply)")
        ->type_name("FILE");
    command->add_option("--out-mesh", options.outMeshFile,
                        "POINTS is a mesh: write it coloured by its vertices' distances (.ply)")
        ->type_name("FILE.ply");
    command->add_option("--html", options.htmlFile,
                        "Write a self-contained HTML report (with pictures when POINTS is a mesh)")
        ->type_name("FILE.html");
    AddRangeOption(*command, ioTree.distanceRange);
    AddToleranceOption(*command, ioTree.distanceTolerance);
    // Mind the letters: A is the points and B the mesh, although MESH comes first on the command
    // line. --scale-a therefore scales the points, and --align moves them onto the mesh.
    AddPlacementOptions(*command, options.placement, "the points (A)", "the mesh (B)");
    AddCommonOptions(*command, ioTree.common);
    command->callback([&ioTree] {
        ioTree.run = [&ioTree](CommandContext& ioContext) {
            DistanceCommandOptions options = ioTree.distance;
            options.columns = CheckedColumns(options.columns, 3, "x y z");
            options.colourRange = ToColourRange(ioTree.distanceRange);
            options.tolerance = ToToleranceBand(ioTree.distanceTolerance);
            RunDistance(options, ioContext);
        };
    });
}

// Uses its own sampleStep and sampleSamples fields, apart from those of compare, together with
// their own option pointers. IfGiven must be asked about the option that belongs to this command.
void AddSample(CLI::App& ioApp, CommandTree& ioTree)
{
    CLI::App* command = ioApp.add_subcommand("sample", "Sample the surface of a mesh into points (dexel sampling)");
    SampleOptions& options = ioTree.sample;
    command->add_option("MESH", options.mesh, "The mesh")->type_name("FILE")->required();
    ioTree.sampleStepOption =
        command->add_option("--step", ioTree.sampleStep, "Sampling step (default: 1/200 of the box diagonal)")
            ->type_name("S")
            ->check(kFinitePositive);
    AddSamplesOptions(*command, ioTree.sampleSamples, options.allowLarge, ioTree.sampleSamplesOption);
    ioTree.sampleSamplesOption->excludes(ioTree.sampleStepOption);
    command->add_option("--out", options.outFile, "Write x,y,z (.csv or .ply)")->type_name("FILE");
    command->add_flag("--float", options.singlePrecision, "Single-precision points");
    AddCommonOptions(*command, ioTree.common);
    command->callback([&ioTree] {
        ioTree.run = [&ioTree](CommandContext& ioContext) {
            SampleOptions options = ioTree.sample;
            // At most one of the two is set, since the options exclude each other. With neither
            // given both stay empty, which tells RunSample to use its default.
            options.step = IfGiven(ioTree.sampleStepOption, ioTree.sampleStep);
            options.samples = IfGiven(ioTree.sampleSamplesOption, ioTree.sampleSamples);
            RunSample(options, ioContext);
        };
    });
}

// Shared by project and rays, which both work along one coordinate axis and keep their settings in
// a ProjectOptions.
void AddAxisOptions(CLI::App& ioCommand, ProjectOptions& ioOptions)
{
    // The comparison is by exact character, so an upper-case X is refused.
    ioCommand.add_option("--axis", ioOptions.axis, "Projection axis")
        ->required()
        ->type_name("x|y|z")
        ->check(CLI::IsMember({'x', 'y', 'z'}));
    // The --overlap flag below is bound to no field: leaving --single-layer out already gives
    // every layer. It is declared so that it still parses, and so that combining it with
    // --single-layer is an error.
    CLI::Option* singleLayer = ioCommand.add_flag(
        "--single-layer", ioOptions.singleLayer,
        "Faster, for height-field meshes only (each line crosses the mesh once): stop at the first crossing found, "
        "which on a closed or folded mesh may be any of them");
    // Every layer used to be opt-in: scripts still pass it.
    ioCommand.add_flag("--overlap")->description("Every layer (the default; kept for older scripts)")->excludes(singleLayer);
    ioCommand.add_option("--out", ioOptions.outFile, "Write the results (.csv or .ply)")->type_name("FILE");
}

void AddProject(CLI::App& ioApp, CommandTree& ioTree)
{
    CLI::App* command = ioApp.add_subcommand("project", "Move points parallel to an axis onto a mesh");
    command->add_option("MESH", ioTree.project.mesh, "The mesh")->type_name("FILE")->required();
    command->add_option("POINTS", ioTree.project.points, "Points: .xyz/.txt/.asc/.pts, .csv, .ply, or a mesh (its vertices)")
        ->type_name("FILE")->required();
    AddAxisOptions(*command, ioTree.project);
    AddColumnsOption(*command, ioTree.project.columns, "x y z");
    command->footer("Output columns: x,y,z,hit,px,py,pz,displacement; a miss has hit 0 and NaN projection.");
    AddCommonOptions(*command, ioTree.common);
    command->callback([&ioTree] {
        ioTree.run = [&ioTree](CommandContext& ioContext) {
            // Changes the tree's options in place, unlike compare, distance and sample, which copy
            // them. That is enough here because run is called once per process.
            ioTree.project.columns = CheckedColumns(ioTree.project.columns, 3, "x y z");
            RunProject(ioTree.project, ioContext);
        };
    });
}

// Like project, but the input points have two coordinates, so the column check asks for 2 and not
// 3.
void AddRays(CLI::App& ioApp, CommandTree& ioTree)
{
    CLI::App* command =
        ioApp.add_subcommand("rays", "Crossings of axis-parallel lines through plane points (u, v) with a mesh");
    command->add_option("MESH", ioTree.rays.mesh, "The mesh")->type_name("FILE")->required();
    command->add_option("POINTS2D", ioTree.rays.points,
                        "Plane points u v (.xyz/.txt/.asc/.pts or .csv): (y, z) along x, (x, z) along y, (x, y) along z")
        ->type_name("FILE")->required();
    AddAxisOptions(*command, ioTree.rays);
    AddColumnsOption(*command, ioTree.rays.columns, "u v");
    // Must come before the option is added: capture_default_str copies the field's current value
    // into the help text at that moment.
    ioTree.rays.mergeTolerance = ORBGetDefaultTolerance().GetResolution();
    command->add_option("--merge", ioTree.rays.mergeTolerance, "Merge crossings closer than TOL along the line")
        ->type_name("TOL")
        ->check(kFiniteNonNegative)
        ->capture_default_str();
    command->footer("Output columns: line,u,v,x,y,z,depth,triangle, one row per crossing.");
    AddCommonOptions(*command, ioTree.common);
    command->callback([&ioTree] {
        ioTree.run = [&ioTree](CommandContext& ioContext) {
            ioTree.rays.columns = CheckedColumns(ioTree.rays.columns, 2, "u v");
            RunRays(ioTree.rays, ioContext);
        };
    });
}

// Needs no input files and has no values to convert or check, so its run function passes the
// options straight on.
void AddDemo(CLI::App& ioApp, CommandTree& ioTree)
{
    CLI::App* command = ioApp.add_subcommand(
        "demo", "Compare a sphere with a bumped sphere built in code; write the meshes, both maps and the report");
    command->add_option("--out-dir", ioTree.demo.folder, "Folder for the files")
        ->type_name("DIR")
        ->capture_default_str();
    AddCommonOptions(*command, ioTree.common);
    command->callback([&ioTree] {
        ioTree.run = [&ioTree](CommandContext& ioContext) { RunDemo(ioTree.demo, ioContext); };
    });
}

// Keeps each message on a single line, even when the text of an exception or a file name contains
// breaks. Each break character becomes one space, so a CR LF pair leaves two.
std::string OneLine(std::string iText)
{
    for (char& c : iText)
        if (c == '\n' || c == '\r')
            c = ' ';
    return iText;
}

// From here the run's outcome is the one main reports, not the watchdog's
// (a stop that comes now changes nothing), unless the watchdog is already
// ending the process.
void SettleOutcome()
{
    // A refused claim means the watchdog already reports the stop. The loop then never returns,
    // which keeps this thread from printing a second message or exiting with a competing code.
    if (!ClaimStopReport())
        for (;;)
            std::this_thread::sleep_for(kStopGrace);
}

// Settles the outcome before printing, so the message is written only when this exit code is the
// one that counts. It writes to std::cerr directly and so still appears under --quiet.
int Fail(int iExitCode, const std::string& iMessage)
{
    SettleOutcome();
    std::cerr << "polycompar: " << OneLine(iMessage) << std::endl;
    return iExitCode;
}

}  // namespace

// Finishes the progress bar first, so that the text does not land on the bar's line. Under --quiet
// the notes stream discards it.
void Note(CommandContext& ioContext, const std::string& iText)
{
    ioContext.progress.Finish();
    ioContext.notes << "polycompar: note: " << OneLine(iText) << std::endl;
}

// Same path as Note with another prefix, so --quiet drops warnings as well; only what ends the run
// goes through Fail.
void Warn(CommandContext& ioContext, const std::string& iText)
{
    ioContext.progress.Finish();
    ioContext.notes << "polycompar: warning: " << OneLine(iText) << std::endl;
}

void PrintWrote(CommandContext& ioContext, const std::vector<std::filesystem::path>& iFiles)
{
    constexpr std::size_t kWidth = 100;
    std::string text, line = "wrote";
    for (std::size_t f = 0; f < iFiles.size(); ++f) {
        const std::string name = iFiles[f].string() + (f + 1 < iFiles.size() ? "," : "");
        // The width counts the joining space and the comma: a line of 60 characters and a name of
        // 45 make 106, over 100, so the name starts a new line. The test for more than 6 is false
        // while the line holds no name yet, so an overlong name is printed whole and no line is
        // left with "wrote" alone.
        if (line.size() > 6 && line.size() + 1 + name.size() > kWidth) {
            text += line + '\n';
            // Five spaces, as wide as "wrote", so the names line up.
            line = "     ";
        }
        line += ' ' + name;
    }
    if (!iFiles.empty())
        ioContext.out << text << line << '\n';
}

namespace {

// Sets up the surroundings of a run, calls the stored command and maps its outcome to an exit
// code. It must follow a successful parse, which is what fills ioTree.run.
int RunCommand(CommandTree& ioTree)
{
    // The library's console lines are for whoever wants them.
    ORBKRNOutput::GetOut().SetSink(ioTree.common.verbose ? &std::cerr : nullptr);
    // TBB applies the limit only while the control object exists, so it is held here for the whole
    // run and not inside the if block.
    std::unique_ptr<tbb::global_control> threadLimit;
    if (ioTree.common.threads > 0)
        threadLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                            static_cast<std::size_t>(ioTree.common.threads));
    // Declared before the stream that uses it, so it is destroyed after that stream.
    NullBuffer discard;
    std::ostream quietStream(&discard);
    // Library lines on stderr would break the bar's line.
    ProgressBar progress(ProgressBar::ShouldShow(ioTree.common.quiet) && !ioTree.common.verbose);
    // Each line reaches a file at once: a run that is killed keeps what it
    // printed.
    std::cout << std::unitbuf;
    // --quiet silences both the summary and the notes. Commands write through this context and
    // need not test the flag themselves.
    CommandContext context{ioTree.common.quiet ? quietStream : std::cout, progress,
                           ioTree.common.quiet ? quietStream : std::cerr};
    // Handlers are tried in order, so the specific ones stand first. std::bad_alloc derives from
    // std::exception and would otherwise get the general message.
    try {
        ioTree.run(context);
        SettleOutcome();
        std::cout.flush();
        // Distances outside the tolerance are a completed run with a verdict, not a failure, so
        // they have their own exit code and print no error here.
        return context.outsideTolerance ? ExitOutsideTolerance : ExitOk;
    } catch (const UsageError& error) {
        return Fail(ExitUsage, error.what());
    } catch (const InputError& error) {
        return Fail(ExitBadInput, error.what());
    } catch (const Interrupted&) {
        // Ends the bar's line before the stop message. Fail is not used because the exit code
        // depends on which signal came: 130 for Ctrl-C, 143 for SIGTERM.
        progress.Finish();
        SettleOutcome();
        std::cerr << kStopMessage << std::endl;
        return StopExitCode();
    } catch (const ComputationError& error) {
        return Fail(ExitComputationFailed, error.what());
    } catch (const std::bad_alloc&) {
        return Fail(ExitComputationFailed, "out of memory");
    } catch (const std::exception& error) {
        return Fail(ExitComputationFailed, std::string("the computation failed: ") + error.what());
    }
}

}  // namespace

// Parses first and runs afterwards. The app and the tree both live until RunCommand returns, as
// the stored run function refers to the tree and, through it, to options the app owns.
int RunTool(int argc, char** argv)
{
    CLI::App app("polycompar: distances between triangle meshes, and from points to a mesh", "polycompar");
    // Exactly one command per run; calling the tool without one is a parse error.
    app.require_subcommand(1);
    app.set_version_flag("--version", "polycompar 0.1.0");
    CommandTree tree;
    AddCompare(app, tree);
    AddDistance(app, tree);
    AddSample(app, tree);
    AddProject(app, tree);
    AddRays(app, tree);
    AddDemo(app, tree);
    app.footer("Exit codes: 0 done, 1 usage error, 2 bad input file, 3 computation failed, 4 done but outside\n"
               "--tolerance (FAIL), 130 interrupted (Ctrl-C), 143 terminated (SIGTERM).\n"
               "Run 'polycompar COMMAND --help' for the options of a command.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also reports --help and --version by throwing. For those exit prints the text and
        // returns 0; its various codes for real errors are all reduced to ExitUsage.
        const int code = app.exit(error);
        return code == 0 ? ExitOk : ExitUsage;
    }
    // Started only after parsing, so help, version and usage errors return without handlers or a
    // watchdog, and both are in place before any command runs.
    InstallInterruptHandlers();
    StartStopWatchdog();
    return RunCommand(tree);
}

}  // namespace polycompar
