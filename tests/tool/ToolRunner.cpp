/*
 * Starts a child process with its own working folder and redirected streams, then waits for it and
 * packs the exit status and printed text into a ToolRun. The output goes through two files rather
 * than pipes, so a child can print any amount before somebody reads it. Starting returns the pid
 * and both file paths; waiting reaps that pid, reads the files and deletes them, so a started run
 * is waited for once.
 */
#include "ToolRunner.h"

#include "ToolTestFiles.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace polycompar_test {

namespace {

RunningTool StartProgram(std::vector<std::string> arguments, const std::filesystem::path& iFolder)
{
    // The counter gives each run its own pair of files: for a folder /tmp/x the first run writes
    // /tmp/x.run0.out and the next /tmp/x.run1.out. They lie beside the folder, so they do not
    // show up in a listing of it.
    static int runNumber = 0;
    RunningTool running;
    const std::string stem = ".run" + std::to_string(runNumber++);
    running.outFile = iFolder.parent_path() / (iFolder.filename().string() + stem + ".out");
    running.errFile = iFolder.parent_path() / (iFolder.filename().string() + stem + ".err");

    // These pointers borrow the strings in arguments, which must stay unchanged until the spawn;
    // the list ends with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, running.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, running.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added. Changing folder last lets relative output
    // paths resolve against the caller's folder, where the parent later reads them.
    posix_spawn_file_actions_addchdir_np(&actions, iFolder.c_str());
    const int status = posix_spawnp(&running.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself instead of setting errno.
    if (status != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return running;
}

}  // namespace

RunningTool StartPolycompar(const std::vector<std::string>& iArguments, const std::filesystem::path& iFolder)
{
    std::vector<std::string> arguments = {POLYCOMPAR_BINARY};
    arguments.insert(arguments.end(), iArguments.begin(), iArguments.end());
    return StartProgram(std::move(arguments), iFolder);
}

ToolRun RunProgram(const std::vector<std::string>& iCommand, const std::filesystem::path& iFolder)
{
    return WaitForPolycompar(StartProgram(iCommand, iFolder));
}

std::string FindProgram(const std::string& iName)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / iName;
        // An empty PATH entry would make the candidate relative to the current folder, so it is
        // skipped.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

ToolRun WaitForPolycompar(const RunningTool& iRunning)
{
    int status = 0;
    waitpid(iRunning.pid, &status, 0);
    ToolRun run;
    // Exit statuses stay within 0 to 255, so the offset keeps signals apart: a process ended by
    // signal 9 gives 1009.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    run.out = ReadBytes(iRunning.outFile);
    run.err = ReadBytes(iRunning.errFile);
    std::filesystem::remove(iRunning.outFile);
    std::filesystem::remove(iRunning.errFile);
    return run;
}

ToolRun RunPolycompar(const std::vector<std::string>& iArguments, const std::filesystem::path& iFolder)
{
    return WaitForPolycompar(StartPolycompar(iArguments, iFolder));
}

std::vector<std::string> Lines(const std::string& iText)
{
    std::vector<std::string> lines;
    std::istringstream stream(iText);
    // A final line feed adds no empty line, but a blank line inside the text is kept: "a\n\nb\n"
    // gives "a", "" and "b".
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace polycompar_test
