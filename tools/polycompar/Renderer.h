#pragma once
// Pictures of coloured meshes for the HTML report, drawn on the CPU: an
// orthographic z-buffer rasteriser with per-vertex colours interpolated
// across each triangle and a headlight, so that a report needs neither a
// GPU nor a display.

#include "ColourMap.h"

#include "ORBMathematics.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace polycompar {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 3 bytes a pixel
};

// Where the camera looks from: the unit direction from the scene towards
// the camera, and the directions that are right and up in the picture.
struct ViewDirection {
    std::string name;
    ORBMathPoint towardsCamera, right, up;
};

// Front (from -y), back (+y), left (-x), right (+x) and top (+z), z up.
const std::vector<ViewDirection>& StandardViews();

// The picture's frame: the same for every mesh of a report in one view, so
// that the meshes are drawn at one scale and place.
struct ViewFrame {
    ViewDirection view;
    double centreRight = 0.0, centreUp = 0.0;  // the scene's middle, in view coordinates
    double pixelsPerUnit = 1.0;
    int width = 0, height = 0;
};

// Fits every given vertex into width x height with a margin.
ViewFrame FitView(const ViewDirection& iView, const std::vector<const std::vector<ORBMathPoint>*>& iVertexSets,
                  int iWidth, int iHeight);

// iColours: one per vertex. Triangles naming a missing vertex are not drawn.
RgbImage RenderMesh(const std::vector<ORBMathPoint>& iVertices, const std::vector<std::array<int, 3>>& iTriangles,
                    const std::vector<Rgb>& iColours, const ViewFrame& iFrame);

}  // namespace polycompar
