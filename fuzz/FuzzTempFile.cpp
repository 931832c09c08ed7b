/*
 * Puts each fuzz input on disk, overwriting the last one with the same extension, so a returned
 * path keeps its content only until the next such call.
 */
#include "FuzzTempFile.h"

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace polycomparfuzz {
namespace {

const std::filesystem::path& InputFolder()
{
    // Made once; the process id keeps parallel fuzzers apart.
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("polycompar-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

std::filesystem::path WriteInputFile(const uint8_t* iData, size_t iSize, const char* const* iExtensions,
                                     size_t iNbExtensions)
{
    // With 5 extensions, first byte 7 picks index 2; empty input picks index 0 and gives an empty
    // file.
    const size_t choice = iSize > 0 ? iData[0] % iNbExtensions : 0;
    const std::filesystem::path file = InputFolder() / (std::string("input") + iExtensions[choice]);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (iSize > 1) out.write(reinterpret_cast<const char*>(iData + 1), static_cast<std::streamsize>(iSize - 1));
    // Closing flushes the buffer, so the test below also catches late write failures.
    out.close();
    if (!out) throw std::runtime_error("cannot write the fuzz input file " + file.string());
    return file;
}

}  // namespace polycomparfuzz
