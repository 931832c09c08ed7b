/*
 * Gives a test a private folder under the system's temporary directory, with helpers to fill it,
 * list it and read files back byte for byte. The folder lives exactly as long as its object, so
 * paths handed out by it must not be used afterwards.
 */
#pragma once
// Scratch folders and files for the tool's tests.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace polycompar_test {

// A fresh folder per test, removed with the object.
class ScratchFolder {
public:
    // The process id keeps test processes running side by side apart. Within one process the name
    // must be unique, because construction wipes an existing folder of that name.
    explicit ScratchFolder(const std::string& iName)
        : m_Path(std::filesystem::temp_directory_path() /
                 ("polycompar-" + iName + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_Path);
        std::filesystem::create_directories(m_Path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_Path); }
    // A copy would remove the folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    std::filesystem::path operator/(const std::string& iName) const { return m_Path / iName; }

    std::filesystem::path Write(const std::string& iName, const std::string& iBytes) const
    {
        const std::filesystem::path file = m_Path / iName;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << iBytes;
        return file;
    }

    // The names of the folder's entries, sorted, each followed by a space.
    std::string Listing() const
    {
        // Directory iteration has no specified order; the set makes the result comparable with a
        // fixed string.
        std::set<std::string> sorted;
        for (const auto& entry : std::filesystem::directory_iterator(m_Path))
            sorted.insert(entry.path().filename().string());
        std::string names;
        for (const std::string& name : sorted)
            names += name + " ";
        return names;
    }

private:
    std::filesystem::path m_Path;
};

// A file that cannot be opened reads as an empty string, without an exception.
inline std::string ReadBytes(const std::filesystem::path& iFile)
{
    std::ifstream in(iFile, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace polycompar_test
