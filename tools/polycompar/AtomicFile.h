#pragma once
// An output file that appears whole or not at all: written to a temporary
// file beside it, renamed over the target by Commit. A file that is not
// committed (an error, an exception, a stop request) is removed.

#include <filesystem>
#include <fstream>

namespace polycompar {

class AtomicFile {
public:
    // Throws InputError when the temporary file cannot be created.
    explicit AtomicFile(const std::filesystem::path& iTarget);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::ofstream& Stream() { return m_Stream; }
    // Throws InputError when writing failed, Interrupted on a stop request
    // (the target is then left as it was).
    void Commit();

private:
    void Discard();

    std::filesystem::path m_Target;
    std::filesystem::path m_Temporary;
    std::ofstream m_Stream;
    bool m_Done = false;
};

// Throws InputError when the file's folder does not exist, so a run fails
// before its computation rather than after.
void CheckOutputFolder(const std::filesystem::path& iTarget);

}  // namespace polycompar
