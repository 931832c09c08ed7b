#pragma once
// Runs the built polycompar binary and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace polycompar_test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Waits for the run to end. The working folder is the given one.
ToolRun RunPolycompar(const std::vector<std::string>& iArguments, const std::filesystem::path& iFolder);

// Started, not waited for: for tests that signal the process.
struct RunningTool {
    int pid = -1;
    std::filesystem::path outFile, errFile;
};
RunningTool StartPolycompar(const std::vector<std::string>& iArguments, const std::filesystem::path& iFolder);
ToolRun WaitForPolycompar(const RunningTool& iRunning);

// Any program, found on PATH, run the same way (iCommand[0] is its name).
ToolRun RunProgram(const std::vector<std::string>& iCommand, const std::filesystem::path& iFolder);
// The program's full path on PATH; empty when it is not there.
std::string FindProgram(const std::string& iName);

// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& iText);

}  // namespace polycompar_test
