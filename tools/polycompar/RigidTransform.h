#pragma once
// Affine and rigid motions of points, and the 4x4 matrix files that carry
// them: four rows of four numbers, row-major, '#' starting a comment; the
// last row is 0 0 0 1 and a point p moves to M p (a column vector).

#include "ORBMathematics.h"

#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace polycompar {

using Transform = Eigen::Affine3d;

enum class MatrixKind {
    Affine,  // any map that keeps the orientation (positive determinant)
    Rigid,   // a rotation and a shift; rounding of the printed digits is tolerated
};

// Throws InputError naming the file, and the line where one is at fault.
// A rigid matrix comes back exactly orthonormal.
Transform ReadTransformFile(const std::filesystem::path& iFile, MatrixKind iKind);

// The nearest rotation to the 3x3 part (in the Frobenius sense), the shift kept.
Transform NearestRigid(const Transform& iTransform);

void ApplyTransform(const Transform& iTransform, std::vector<ORBMathPoint>& ioPoints);
Eigen::Vector3d ToVector(const ORBMathPoint& iPoint);

// The four rows as a matrix file holds them, each line starting with iIndent.
std::string FormatMatrix(const Transform& iTransform, const std::string& iIndent);
// [[row 0], [row 1], [row 2], [row 3]].
nlohmann::json MatrixJson(const Transform& iTransform);

}  // namespace polycompar
