// The 4x4 matrix file reader on any bytes: a matrix that keeps the sides
// (rigid when asked: a rotation to rounding), or an InputError naming the
// file.

#include "FuzzCheck.h"
#include "FuzzEntries.h"
#include "FuzzTempFile.h"

#include "RigidTransform.h"
#include "ToolErrors.h"

#include <cmath>
#include <iterator>

namespace polycomparfuzz {

int FuzzMatrixFile(const uint8_t* iData, size_t iSize)
{
    static const char* const kExtensions[] = {".txt", ".mat"};
    const std::filesystem::path file = WriteInputFile(iData, iSize, kExtensions, std::size(kExtensions));
    // The first byte's next bit asks for a rigid matrix.
    const bool rigid = iSize > 0 && (iData[0] / std::size(kExtensions)) % 2 == 1;
    try {
        const polycompar::Transform transform = polycompar::ReadTransformFile(
            file, rigid ? polycompar::MatrixKind::Rigid : polycompar::MatrixKind::Affine);
        POLYCOMPAR_FUZZ_CHECK(transform.matrix().allFinite());
        POLYCOMPAR_FUZZ_CHECK(transform.matrix().row(3) == Eigen::RowVector4d(0.0, 0.0, 0.0, 1.0));
        POLYCOMPAR_FUZZ_CHECK(transform.linear().determinant() > 0.0);
        if (rigid) {
            const Eigen::Matrix3d error =
                transform.linear().transpose() * transform.linear() - Eigen::Matrix3d::Identity();
            POLYCOMPAR_FUZZ_CHECK(error.cwiseAbs().maxCoeff() < 1e-9);
        }
    } catch (const polycompar::InputError& error) {
        // A refusal must name the file.
        POLYCOMPAR_FUZZ_CHECK(std::string(error.what()).find(file.string()) == 0);
    }
    return 0;
}

}  // namespace polycomparfuzz
