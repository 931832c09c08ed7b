/*
 * Checks that tables written as CSV or PLY keep their values and exact byte layout, and that a
 * refused, abandoned or interrupted write leaves the folder as it was. Data goes from plain
 * vectors through a Table into a scratch folder, then comes back as points or as raw bytes for
 * comparison. The interrupt test raises a real signal, so it has to clear the stop request before
 * it commits again.
 */
#include "AtomicFile.h"
#include "Interrupt.h"
#include "PointsIO.h"
#include "ToolErrors.h"
#include "ToolTestFiles.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <limits>

using namespace polycompar;
using namespace polycompar_test;

namespace {

// Values whose shortest decimal forms differ from their 15-digit ones.
const std::vector<double> kTrickyValues = {0.1, 1.0 / 3.0, -0.0, 1e-300, 5e-324, 123456789.123456789,
                                           std::numeric_limits<double>::max()};

Table XyzTable(const std::vector<ORBMathPoint>& iPoints)
{
    Table table;
    // The row count has to come from the vector, as the columns are given only a bare pointer with
    // no length.
    table.rows = iPoints.size();
    AppendXyzColumns(table, "x", "y", "z", iPoints.data());
    return table;
}

std::vector<ORBMathPoint> TrickyPoints()
{
    std::vector<ORBMathPoint> points;
    // The indices wrap, so each value lands once on every axis, negated on y: point 6 is (max,
    // -0.1, 1/3).
    for (std::size_t i = 0; i < kTrickyValues.size(); ++i)
        points.emplace_back(kTrickyValues[i], -kTrickyValues[(i + 1) % kTrickyValues.size()],
                            kTrickyValues[(i + 2) % kTrickyValues.size()]);
    return points;
}

// Written and read back, every coordinate has the same bits.
TEST(WritersTest, CsvAndPlyRoundTripEveryBit)
{
    const ScratchFolder folder("writers-roundtrip");
    const std::vector<ORBMathPoint> points = TrickyPoints();
    for (const char* name : {"p.csv", "p.ply"}) {
        WriteTable(folder / name, XyzTable(points));
        const std::vector<ORBMathPoint> read = ReadPoints(folder / name);
        // Stops here on a mismatch, since the loop below would index past the end of a shorter
        // result.
        ASSERT_EQ(read.size(), points.size()) << name;
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int axis = 0; axis < 3; ++axis) {
                const double got = read[i][axis], wanted = points[i][axis];
                // Comparing bytes catches a lost sign of zero, which == would miss because 0.0 ==
                // -0.0.
                EXPECT_EQ(std::memcmp(&got, &wanted, sizeof(double)), 0) << name << " point " << i << " axis " << axis;
            }
    }
}

TEST(WritersTest, CsvHasTheHeaderAnd17SignificantDigits)
{
    const ScratchFolder folder("writers-csv");
    const std::vector<double> distances = {0.1, -2.5};
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a narrowing to int would
    // show up.
    const std::vector<std::size_t> triangles = {7, 4000000000u};
    const std::vector<float> floats = {0.1f, 3.0f};
    const std::vector<std::uint8_t> flags = {0, 255};
    const std::vector<std::int32_t> ints = {-3, 12};
    Table table;
    table.rows = 2;
    table.columns = {MakeColumn("distance", distances.data()), MakeColumn("triangle", triangles.data()),
                     MakeColumn("f", floats.data()), MakeColumn("flag", flags.data()), MakeColumn("i", ints.data())};
    WriteTable(folder / "t.csv", table);
    // Floats get 9 significant digits, enough to restore them, so 0.1f gives 0.100000001; the
    // uint8 values must appear as numbers, not characters.
    EXPECT_EQ(ReadBytes(folder / "t.csv"),
              "distance,triangle,f,flag,i\n"
              "0.10000000000000001,7,0.100000001,0,-3\n"
              "-2.5,4000000000,3,255,12\n");
}

TEST(WritersTest, PlyIsBinaryLittleEndianWithOnePropertyPerColumn)
{
    const ScratchFolder folder("writers-ply");
    const std::vector<double> distances = {0.25};
    const std::vector<std::size_t> triangles = {70000};
    const std::vector<std::uint8_t> red = {200};
    Table table;
    table.rows = 1;
    table.columns = {MakeColumn("distance", distances.data()), MakeColumn("triangle", triangles.data()),
                     MakeColumn("red", red.data())};
    WriteTable(folder / "t.ply", table);
    const std::string header = "ply\nformat binary_little_endian 1.0\ncomment written by polycompar\n"
                               "element vertex 1\nproperty double distance\nproperty uint triangle\n"
                               "property uchar red\nend_header\n";
    std::string expected = header;
    // The expected bytes are copied from memory, so they match the little-endian format only on a
    // little-endian host.
    expected.append(reinterpret_cast<const char*>(&distances[0]), 8);
    // The size_t column is stored as a 4-byte uint, so the row takes 8 + 4 + 1 = 13 bytes.
    const std::uint32_t triangle = 70000;
    expected.append(reinterpret_cast<const char*>(&triangle), 4);
    expected.push_back(static_cast<char>(200));
    EXPECT_EQ(ReadBytes(folder / "t.ply"), expected);
}

TEST(WritersTest, RefusesUnknownExtensionsAndMissingFolders)
{
    const ScratchFolder folder("writers-refuse");
    EXPECT_THROW(CheckTableOutput(folder / "t.txt"), UsageError);
    EXPECT_NO_THROW(CheckTableOutput(folder / "t.CSV"));
    // A try block is used because the message is checked as well as the type.
    try {
        WriteTable(folder / "no" / "t.csv", XyzTable(TrickyPoints()));
        FAIL() << "no error";
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()), (folder / "no" / "t.csv").string() + ": cannot be written: folder " +
                                                 (folder / "no").string() + " does not exist");
    }
    EXPECT_EQ(folder.Listing(), "");
}

// An uncommitted file never appears; a stop request before the rename keeps
// the old content of the target.
TEST(AtomicFileTest, LeavesNothingBehindUnlessCommitted)
{
    const ScratchFolder folder("atomic");
    {
        AtomicFile file(folder / "a.csv");
        file.Stream() << "partial";
        // Something is already in the folder before the commit; leaving the scope must remove it.
        EXPECT_NE(folder.Listing(), "");
    }
    EXPECT_EQ(folder.Listing(), "");

    folder.Write("b.csv", "old");
    // Must precede the raise, as the default action of SIGINT would end the test process.
    InstallInterruptHandlers();
    std::raise(SIGINT);
    {
        AtomicFile file(folder / "b.csv");
        file.Stream() << "new";
        EXPECT_THROW(file.Commit(), Interrupted);
    }
    // Without this the request would still be pending at the last commit below.
    ResetStopRequest();
    EXPECT_EQ(folder.Listing(), "b.csv ");
    EXPECT_EQ(ReadBytes(folder / "b.csv"), "old");

    AtomicFile file(folder / "b.csv");
    file.Stream() << "new";
    file.Commit();
    // Read while the AtomicFile is still alive, so the content must be in place once Commit
    // returns.
    EXPECT_EQ(ReadBytes(folder / "b.csv"), "new");
    EXPECT_EQ(folder.Listing(), "b.csv ");
}

}  // namespace
