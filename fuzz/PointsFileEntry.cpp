// The points-file readers on any bytes: points that are all finite, or an
// InputError. Any other exception (an allocation sized from a header that
// the body does not back, say) escapes and counts as a crash.

#include "FuzzCheck.h"
#include "FuzzEntries.h"
#include "FuzzTempFile.h"

#include "PointsIO.h"
#include "ToolErrors.h"

#include <cmath>
#include <iterator>

namespace polycomparfuzz {
namespace {

bool Finite(const ORBMathPoint& iPoint)
{
    return std::isfinite(iPoint.x) && std::isfinite(iPoint.y) && std::isfinite(iPoint.z);
}

bool Finite(const ORBMathPoint2D& iPoint) { return std::isfinite(iPoint.x) && std::isfinite(iPoint.y); }

}  // namespace

int FuzzPointsFile(const uint8_t* iData, size_t iSize)
{
    static const char* const kExtensions[] = {".xyz", ".txt", ".csv", ".ply", ".XYZ", ".obj", ".asc", ".pts"};
    const std::filesystem::path file = WriteInputFile(iData, iSize, kExtensions, std::size(kExtensions));
    // Odd first bytes read plane points where the format has them.
    const bool plane = iSize > 0 && (iData[0] / std::size(kExtensions)) % 2 == 1 &&
                       file.extension() != ".ply" && file.extension() != ".obj";
    try {
        if (plane) {
            for (const ORBMathPoint2D& p : polycompar::ReadPlanePoints(file)) POLYCOMPAR_FUZZ_CHECK(Finite(p));
        } else {
            for (const ORBMathPoint& p : polycompar::ReadPoints(file)) POLYCOMPAR_FUZZ_CHECK(Finite(p));
        }
    } catch (const polycompar::InputError& error) {
        // A refusal must name the file.
        POLYCOMPAR_FUZZ_CHECK(std::string(error.what()).find(file.string()) == 0);
    }
    return 0;
}

}  // namespace polycomparfuzz
