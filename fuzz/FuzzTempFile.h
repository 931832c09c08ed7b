#pragma once
// The file readers take paths: each input is written to one file of a
// per-process folder, named with the extension that picks the reader.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace polycomparfuzz {

// The extension is chosen by the first byte (modulo the count); the rest of
// the input is the file's content.
std::filesystem::path WriteInputFile(const uint8_t* iData, size_t iSize, const char* const* iExtensions,
                                     size_t iNbExtensions);

}  // namespace polycomparfuzz
