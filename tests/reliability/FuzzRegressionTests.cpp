// Every committed fuzz input (the seed corpus and the inputs that once
// crashed or hung a target) goes through the target's entry again, built
// with the ordinary compiler and, in the sanitizer build, under ASan and
// UBSan. An entry aborts on a broken invariant, so a passing case is one
// that returned.

#include "FuzzEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Entry = int (*)(const uint8_t*, size_t);

struct FuzzTarget {
    const char* name;
    Entry entry;
};

const FuzzTarget kTargets[] = {
    {"raster", polycomparfuzz::FuzzRaster},
    {"voxeliser", polycomparfuzz::FuzzVoxeliser},
#ifdef POLYCOMPAR_HAVE_FILE_FUZZ_ENTRIES
    {"points_file", polycomparfuzz::FuzzPointsFile},
    {"mesh_file", polycomparfuzz::FuzzMeshFile},
    {"matrix_file", polycomparfuzz::FuzzMatrixFile},
#endif
};

struct FuzzCase {
    const FuzzTarget* target;
    std::filesystem::path file;
};

std::vector<FuzzCase> CollectCases(std::initializer_list<const char*> iFolders)
{
    const std::filesystem::path root = POLYCOMPAR_FUZZ_DIR;
    std::vector<FuzzCase> cases;
    for (const FuzzTarget& target : kTargets) {
        for (const char* folder : iFolders) {
            const std::filesystem::path dir = root / folder / target.name;
            if (!std::filesystem::is_directory(dir)) continue;
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                if (entry.is_regular_file() && entry.path().filename() != ".gitkeep") files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files) cases.push_back({&target, file});
        }
    }
    return cases;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& iFile)
{
    std::ifstream in(iFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PrintTo(const FuzzCase& iCase, std::ostream* oStream) { *oStream << iCase.file.string(); }

class FuzzReplay : public testing::TestWithParam<FuzzCase> {};

TEST_P(FuzzReplay, RunsThroughItsEntry)
{
    const FuzzCase& c = GetParam();
    const std::vector<uint8_t> bytes = ReadBytes(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    EXPECT_EQ(c.target->entry(bytes.data(), bytes.size()), 0);
}

std::string CaseName(const testing::TestParamInfo<FuzzCase>& iInfo)
{
    const std::filesystem::path& file = iInfo.param.file;
    std::string name = std::string(iInfo.param.target->name) + "_" +
                       file.parent_path().parent_path().filename().string() + "_" + file.filename().string();
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Committed, FuzzReplay, testing::ValuesIn(CollectCases({"corpus", "regressions"})),
                         CaseName);
// Finds that are not fixed yet (fuzz/open-findings/README.md): listed, not run.
INSTANTIATE_TEST_SUITE_P(DISABLED_Open, FuzzReplay, testing::ValuesIn(CollectCases({"open-findings"})), CaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzReplay);

// The corpus is what CI's short fuzzing run starts from: every target has
// seeds, so a missing folder is a packaging fault, not an empty run.
TEST(FuzzCorpus, EveryTargetHasSeeds)
{
    const std::filesystem::path root = POLYCOMPAR_FUZZ_DIR;
    for (const FuzzTarget& target : kTargets) {
        const std::filesystem::path dir = root / "corpus" / target.name;
        ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
        EXPECT_GE(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2)
            << dir;
    }
}

}  // namespace
