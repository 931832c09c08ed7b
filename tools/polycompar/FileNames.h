#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace polycompar {

// ".CSV" and ".csv" alike: the extension with its dot, in lower case.
inline std::string LowerExtension(const std::filesystem::path& iFile)
{
    std::string extension = iFile.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace polycompar
