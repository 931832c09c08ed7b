/*
 * Reads a 4x4 matrix from a small text file, refuses one that cannot serve as the requested kind
 * of motion, and applies or prints such motions. A file passes through a bounded read, a strict
 * parse, a check of the values and, for a rigid start, a projection onto the nearest true
 * rotation. Each stage relies on the one before it, and bad input leaves as an InputError. The
 * remaining functions work on a finished Transform and keep no state.
 */
#include "RigidTransform.h"

#include "MeshIO.h"
#include "TextScan.h"
#include "ToolErrors.h"

#include <Eigen/SVD>

#include <cmath>
#include <cstdio>
#include <fstream>

namespace polycompar {
namespace {

// A matrix file is a few lines; anything this large is the wrong file.
constexpr std::size_t kLargestMatrixFile = 1 << 16;
// How far a printed rotation may stray from orthonormal: six significant
// digits round each entry by up to 5e-7.
constexpr double kRigidTolerance = 1e-5;

using Matrix4 = Eigen::Matrix4d;

// Parsing can succeed and still yield an infinity or NaN, so finiteness is tested separately,
// before the value can reach the determinant or the SVD.
double ParseEntry(const std::filesystem::path& iFile, std::string_view iToken, std::size_t iLine)
{
    const std::optional<double> value = ParseReal(iToken);
    if (!value)
        throw InputError(iFile, "line " + std::to_string(iLine) + ": " + Quoted(iToken) + " is not a number");
    if (!std::isfinite(*value))
        throw InputError(iFile, "line " + std::to_string(iLine) + ": " + Quoted(iToken) + " is not a finite number");
    return *value;
}

Matrix4 ParseMatrix(const std::filesystem::path& iFile, const std::string& iText)
{
    const std::string expected = "expected 4 rows of 4 numbers (row-major, '#' comments)";
    TextCursor cursor(iText, 1, '#');
    Matrix4 matrix;
    for (int row = 0; row < 4; ++row) {
        // The first number of a row may follow blank or comment lines, but the other three must
        // share its line. A file that ends after three rows stops here with row = 3, which is also
        // the count reported.
        std::string_view token = cursor.NextToken();
        if (token.empty())
            throw InputError(iFile, expected + ", found " + std::to_string(row) + " rows");
        // Taken after the row's first token, so that messages name the line the row stands on.
        const std::size_t line = cursor.Line();
        for (int column = 0; column < 4; ++column) {
            if (column > 0)
                token = cursor.NextTokenOnLine();
            if (token.empty())
                throw InputError(iFile, "line " + std::to_string(line) + ": " + expected + ", found " +
                                            std::to_string(column) + " numbers on this row");
            matrix(row, column) = ParseEntry(iFile, token, line);
        }
        if (!cursor.NextTokenOnLine().empty())
            throw InputError(iFile, "line " + std::to_string(line) + ": " + expected +
                                        ", found more than 4 numbers on this row");
    }
    if (!cursor.NextToken().empty())
        throw InputError(iFile, "line " + std::to_string(cursor.Line()) + ": " + expected + ", found more rows");
    return matrix;
}

void CheckMatrix(const std::filesystem::path& iFile, const Matrix4& iMatrix, MatrixKind iKind)
{
    // Compared exactly, without a tolerance: even 1e-9 in place of a 0 is refused.
    if (iMatrix.row(3) != Eigen::RowVector4d(0.0, 0.0, 0.0, 1.0))
        throw InputError(iFile, "the last row must be 0 0 0 1 (a projective matrix cannot move a mesh)");
    const Eigen::Matrix3d linear = iMatrix.topLeftCorner<3, 3>();
    // The test below is negated so that a NaN, which huge finite entries can produce by overflow,
    // is refused as well.
    const double determinant = linear.determinant();
    // A mirror turns the mesh inside out (its signed distances flip); a
    // singular matrix flattens it.
    if (!(determinant > 0.0))
        throw InputError(iFile, "the 3x3 part has determinant " + FormatNumber(determinant) +
                                    ": it mirrors or flattens the mesh (only a positive determinant keeps its sides)");
    // A mirror also satisfies R^T R = I, so this test relies on the determinant having been
    // checked first. A uniform scale of 1.001 leaves about 0.002 on the diagonal and is refused.
    if (iKind == MatrixKind::Rigid &&
        (linear.transpose() * linear - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() > kRigidTolerance)
        throw InputError(iFile, "the 3x3 part is not a rotation (a rigid start needs R^T R = I within " +
                                    FormatNumber(kRigidTolerance) + ")");
}

// Bounded, so that a device or a wrong large file is refused rather than read.
std::string ReadSmallFile(const std::filesystem::path& iFile)
{
    CheckReadableFile(iFile);
    std::ifstream in(iFile, std::ios::binary);
    // One byte more than the limit, so that a file of exactly 65536 bytes can be told from a
    // larger one.
    std::string bytes(kLargestMatrixFile + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer ends the read with eofbit and failbit set, which is the
    // normal case; badbit alone signals a read error.
    if (in.bad())
        throw InputError(iFile, "cannot be read");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kLargestMatrixFile)
        throw InputError(iFile, "is too large for a 4x4 matrix file (4 rows of 4 numbers)");
    return bytes;
}

}  // namespace

Transform ReadTransformFile(const std::filesystem::path& iFile, MatrixKind iKind)
{
    const Matrix4 matrix = ParseMatrix(iFile, ReadSmallFile(iFile));
    // Must come before NearestRigid, which would silently turn a scaled or sheared matrix into a
    // rotation.
    CheckMatrix(iFile, matrix, iKind);
    Transform transform(matrix);
    return iKind == MatrixKind::Rigid ? NearestRigid(transform) : transform;
}

Transform NearestRigid(const Transform& iTransform)
{
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(iTransform.linear(), Eigen::ComputeFullU | Eigen::ComputeFullV);
    // With the 3x3 part written as U S V^T, leaving out S removes the stretch and keeps the turn.
    Eigen::Matrix3d rotation = svd.matrixU() * svd.matrixV().transpose();
    // U V^T can be a reflection if the input mirrors. Singular values come in decreasing order, so
    // flipping the last column of U changes the least significant direction: diag(3, 2, -1) first
    // gives diag(1, 1, -1), then the identity. Matrices that passed CheckMatrix do not need this.
    if (rotation.determinant() < 0.0) {
        Eigen::Matrix3d u = svd.matrixU();
        u.col(2) = -u.col(2);
        rotation = u * svd.matrixV().transpose();
    }
    Transform rigid = Transform::Identity();
    rigid.linear() = rotation;
    rigid.translation() = iTransform.translation();
    return rigid;
}

Eigen::Vector3d ToVector(const ORBMathPoint& iPoint)
{
    return Eigen::Vector3d(iPoint.x, iPoint.y, iPoint.z);
}

void ApplyTransform(const Transform& iTransform, std::vector<ORBMathPoint>& ioPoints)
{
    for (ORBMathPoint& point : ioPoints) {
        // The product includes the shift: a pure translation by (1, 0, 0) takes (2, 3, 4) to (3,
        // 3, 4).
        const Eigen::Vector3d moved = iTransform * ToVector(point);
        point = ORBMathPoint(moved.x(), moved.y(), moved.z());
    }
}

// Twelve significant digits round a rotation's entries by at most 5e-13, far inside
// kRigidTolerance, so a printed rigid matrix passes the check when read back.
std::string FormatMatrix(const Transform& iTransform, const std::string& iIndent)
{
    std::string text;
    for (int row = 0; row < 4; ++row) {
        text += iIndent;
        for (int column = 0; column < 4; ++column) {
            char entry[32];
            // + 0.0: no "-0" in the printout.
            std::snprintf(entry, sizeof(entry), column ? " %.12g" : "%.12g", iTransform.matrix()(row, column) + 0.0);
            text += entry;
        }
        text += '\n';
    }
    return text;
}

nlohmann::json MatrixJson(const Transform& iTransform)
{
    nlohmann::json rows = nlohmann::json::array();
    for (int row = 0; row < 4; ++row)
        rows.push_back({iTransform.matrix()(row, 0), iTransform.matrix()(row, 1), iTransform.matrix()(row, 2),
                        iTransform.matrix()(row, 3)});
    return rows;
}

}  // namespace polycompar
