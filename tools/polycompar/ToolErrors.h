#pragma once
// The tool's failures, one type per exit code. Only RunTool (Commands.cpp)
// turns them into messages and exit codes; everything below it throws.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace polycompar {

enum ExitCode : int {
    ExitOk = 0,
    ExitUsage = 1,
    ExitBadInput = 2,
    ExitComputationFailed = 3,
    ExitOutsideTolerance = 4,  // done, every output written, and the verdict is FAIL
    ExitInterrupted = 130,  // SIGINT, 128 + 2
    ExitTerminated = 143,   // SIGTERM, 128 + 15
};

// A command line that cannot be obeyed (beyond what the parser catches).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file that cannot be used: what() is "FILE: what is wrong".
struct InputError : std::runtime_error {
    InputError(const std::filesystem::path& iFile, const std::string& iProblem)
        : std::runtime_error(iFile.string() + ": " + iProblem)
    {
    }
};

// A file of an extension that no reader takes.
struct UnknownFormatError : InputError {
    using InputError::InputError;
};

// A library operation that returned a failure code or threw.
struct ComputationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The user asked the run to stop (SIGINT or SIGTERM).
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

}  // namespace polycompar
