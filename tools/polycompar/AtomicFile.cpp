/*
 * Output goes through one temporary file: the constructor creates it, the caller fills it through
 * the stream, and Commit checks the writes, then renames it. Commit's failure paths go through
 * Discard, which sets m_Done so that the destructor does not clean up a second time.
 */
#include "AtomicFile.h"

#include "Interrupt.h"
#include "ToolErrors.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace polycompar {
namespace {

// Staying in the target's folder keeps the later rename within one folder. The process id
// separates concurrent runs, the counter files of one run: out.csv in process 812 gives
// .out.csv.tmp-812-0 first.
std::filesystem::path TemporaryBeside(const std::filesystem::path& iTarget)
{
    static std::atomic<unsigned> counter{0};
    std::string name = ".";
    name += iTarget.filename().string();
    name += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    return iTarget.parent_path() / name;
}

std::string SystemError()
{
    return std::strerror(errno);
}

}  // namespace

void CheckOutputFolder(const std::filesystem::path& iTarget)
{
    if (iTarget.filename().empty())
        throw InputError(iTarget, "names a folder, not a file");
    const std::filesystem::path folder = iTarget.parent_path().empty() ? "." : iTarget.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw InputError(iTarget, "cannot be written: folder " + folder.string() + " does not exist");
    if (std::filesystem::is_directory(iTarget, error))
        throw InputError(iTarget, "cannot be written: it is a folder");
}

AtomicFile::AtomicFile(const std::filesystem::path& iTarget)
    : m_Target(iTarget), m_Temporary(TemporaryBeside(iTarget))
{
    CheckOutputFolder(iTarget);
    // Registered before the open, so the file never exists without its name being known.
    SetTemporaryFile(m_Temporary.string());
    m_Stream.open(m_Temporary, std::ios::binary | std::ios::trunc);
    if (!m_Stream) {
        // Read at once, because later calls may change errno.
        const std::string reason = SystemError();
        ClearTemporaryFile();
        throw InputError(m_Target, "cannot be written (" + reason + ")");
    }
}

AtomicFile::~AtomicFile()
{
    if (!m_Done)
        Discard();
}

void AtomicFile::Commit()
{
    m_Stream.flush();
    const bool written = static_cast<bool>(m_Stream);
    m_Stream.close();
    // Closing can fail even after a good flush, so both results count.
    if (!written || m_Stream.fail()) {
        const std::string reason = SystemError();
        Discard();
        throw InputError(m_Target, "cannot be written (" + reason + ")");
    }
    // The last chance to stop: past this check the target is replaced.
    if (StopRequested()) {
        Discard();
        throw Interrupted();
    }
    std::error_code error;
    std::filesystem::rename(m_Temporary, m_Target, error);
    if (error) {
        Discard();
        throw InputError(m_Target, "cannot be written (" + error.message() + ")");
    }
    m_Done = true;
    ClearTemporaryFile();
}

void AtomicFile::Discard()
{
    m_Done = true;
    if (m_Stream.is_open())
        m_Stream.close();
    std::error_code ignored;
    std::filesystem::remove(m_Temporary, ignored);
    ClearTemporaryFile();
}

}  // namespace polycompar
