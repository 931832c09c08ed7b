/*
 * Draws triangle meshes into RGB pictures in software, with a parallel projection and a depth
 * buffer. FitView first finds a centre and scale that hold all given vertex sets, so several
 * meshes can share one frame. RenderMesh then projects the vertices with that frame, shades each
 * triangle as a whole and hands it to Rasteriser, which keeps the nearest surface at each pixel.
 * Greater depth means nearer to the camera throughout.
 */
#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace polycompar {
namespace {

constexpr std::uint8_t kBackground = 250;
constexpr double kMargin = 0.06;  // of the picture, on every side
constexpr double kAmbient = 0.3;  // the light a surface seen edge-on still gets

double Dot(const ORBMathPoint& iA, const ORBMathPoint& iB)
{
    return iA.x * iB.x + iA.y * iB.y + iA.z * iB.z;
}

// A vertex in picture coordinates: x right, y down (pixels), depth towards
// the camera.
struct ScreenPoint {
    double x, y, depth;
};

ScreenPoint ToScreen(const ViewFrame& iFrame, const ORBMathPoint& iPoint)
{
    // The centre of the frame lands in the middle of the picture, and up is subtracted because
    // rows count downwards. In a picture 200 pixels high at 10 pixels per unit, a point 3 units
    // above the centre gets y = 100 - 30 = 70.
    const double right = Dot(iPoint, iFrame.view.right) - iFrame.centreRight;
    const double up = Dot(iPoint, iFrame.view.up) - iFrame.centreUp;
    return {0.5 * iFrame.width + right * iFrame.pixelsPerUnit, 0.5 * iFrame.height - up * iFrame.pixelsPerUnit,
            Dot(iPoint, iFrame.view.towardsCamera)};
}

// Two-sided Lambert under a light at the camera: the same for the whole
// triangle, so that facets read as a surface.
double Brightness(const ViewFrame& iFrame, const ORBMathPoint iCorners[3])
{
    const ORBMathPoint u(iCorners[1].x - iCorners[0].x, iCorners[1].y - iCorners[0].y, iCorners[1].z - iCorners[0].z);
    const ORBMathPoint v(iCorners[2].x - iCorners[0].x, iCorners[2].y - iCorners[0].y, iCorners[2].z - iCorners[0].z);
    const ORBMathPoint normal(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    const double length = std::sqrt(Dot(normal, normal));
    // The absolute value makes the winding irrelevant. A triangle without area has no normal and
    // gets the ambient light alone; a facing of 0.5 gives 0.3 + 0.7 * 0.5 = 0.65.
    const double facing = length > 0.0 ? std::fabs(Dot(normal, iFrame.view.towardsCamera)) / length : 0.0;
    return kAmbient + (1.0 - kAmbient) * facing;
}

class Rasteriser {
public:
    // Every depth starts at minus infinity, so the first surface with a finite depth wins over the
    // background. The frame is kept by reference and must outlive the rasteriser.
    explicit Rasteriser(const ViewFrame& iFrame)
        : m_Frame(iFrame),
          m_Depth(static_cast<std::size_t>(iFrame.width) * static_cast<std::size_t>(iFrame.height),
                  -std::numeric_limits<double>::infinity())
    {
        m_Image.width = iFrame.width;
        m_Image.height = iFrame.height;
        m_Image.pixels.assign(m_Depth.size() * 3, kBackground);
    }

    // Pixel centres inside the triangle (either winding) take the
    // interpolated colour where the triangle is nearer than what is drawn.
    void Draw(const ScreenPoint iCorners[3], const Rgb* const iColours[3], double iBrightness)
    {
        const ScreenPoint &a = iCorners[0], &b = iCorners[1], &c = iCorners[2];
        // Twice the signed area. Dividing the weights by it cancels the sign, which is why both
        // windings work. Triangles seen edge-on or with NaN corners are left out before anything
        // is divided or converted to int.
        const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0.0 || !std::isfinite(area))
            return;
        // The box round the triangle is cut to the picture, so pixel indices stay in range; a
        // triangle wholly outside leaves an empty loop.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(m_Frame.width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(m_Frame.height - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                const double wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                const double wc = 1.0 - wa - wb;
                // A weight of exactly zero lies on an edge and is kept, so that triangles sharing
                // the edge leave no gap there.
                if (wa < 0.0 || wb < 0.0 || wc < 0.0)
                    continue;
                const std::size_t pixel = static_cast<std::size_t>(y) * m_Frame.width + x;
                // Under a parallel projection depth and colour vary linearly across the picture,
                // so the same weights serve both without a perspective correction.
                const double depth = wa * a.depth + wb * b.depth + wc * c.depth;
                // At equal depth the triangle drawn first stays.
                if (depth <= m_Depth[pixel])
                    continue;
                m_Depth[pixel] = depth;
                for (int channel = 0; channel < 3; ++channel) {
                    const double value = wa * (*iColours[0])[channel] + wb * (*iColours[1])[channel] +
                                         wc * (*iColours[2])[channel];
                    m_Image.pixels[pixel * 3 + channel] =
                        static_cast<std::uint8_t>(std::clamp(std::lround(value * iBrightness), 0L, 255L));
                }
            }
    }

    // Moves the picture out, so it is called once, after the last Draw.
    RgbImage Take() { return std::move(m_Image); }

private:
    const ViewFrame& m_Frame;
    std::vector<double> m_Depth;
    RgbImage m_Image;
};

}  // namespace

const std::vector<ViewDirection>& StandardViews()
{
    // In each row the first vector is the cross product of the other two, and all are unit vectors
    // at right angles. ToScreen does not normalise, so a new view must keep to this.
    static const std::vector<ViewDirection> kViews = {
        {"front", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  {"back", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"left", {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},  {"right", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"top", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    return kViews;
}

ViewFrame FitView(const ViewDirection& iView, const std::vector<const std::vector<ORBMathPoint>*>& iVertexSets,
                  int iWidth, int iHeight)
{
    double lowRight = std::numeric_limits<double>::infinity(), highRight = -lowRight;
    double lowUp = lowRight, highUp = -lowRight;
    for (const std::vector<ORBMathPoint>* vertices : iVertexSets)
        for (const ORBMathPoint& vertex : *vertices) {
            const double right = Dot(vertex, iView.right), up = Dot(vertex, iView.up);
            lowRight = std::min(lowRight, right);
            highRight = std::max(highRight, right);
            lowUp = std::min(lowUp, up);
            highUp = std::max(highUp, up);
        }
    ViewFrame frame;
    frame.view = iView;
    frame.width = iWidth;
    frame.height = iHeight;
    // Without vertices the limits are still infinite and the wrong way round; the frame then keeps
    // its default centre and scale.
    if (!(lowRight <= highRight))
        return frame;  // nothing to draw
    frame.centreRight = 0.5 * (lowRight + highRight);
    frame.centreUp = 0.5 * (lowUp + highUp);
    const double usable = 1.0 - 2.0 * kMargin;
    const double extentRight = highRight - lowRight, extentUp = highUp - lowUp;
    // A scale of 0 marks a direction without extent, which avoids a division by zero.
    const double scaleRight = extentRight > 0.0 ? usable * iWidth / extentRight : 0.0;
    const double scaleUp = extentUp > 0.0 ? usable * iHeight / extentUp : 0.0;
    // The smaller scale lets both directions fit: 10 by 5 units in 800 by 600 pixels give 70.4 and
    // 105.6, so 70.4 is used. A single point, with no extent at all, gets 1.
    frame.pixelsPerUnit = scaleRight > 0.0 && scaleUp > 0.0 ? std::min(scaleRight, scaleUp)
                                                            : std::max({scaleRight, scaleUp, 1.0});
    return frame;
}

RgbImage RenderMesh(const std::vector<ORBMathPoint>& iVertices, const std::vector<std::array<int, 3>>& iTriangles,
                    const std::vector<Rgb>& iColours, const ViewFrame& iFrame)
{
    std::vector<ScreenPoint> screen(iVertices.size());
    for (std::size_t v = 0; v < iVertices.size(); ++v)
        screen[v] = ToScreen(iFrame, iVertices[v]);
    Rasteriser rasteriser(iFrame);
    // A corner needs both a position and a colour, so the shorter list sets the limit; triangles
    // with an index outside it are skipped.
    const int vertexCount = static_cast<int>(std::min(iVertices.size(), iColours.size()));
    for (const std::array<int, 3>& triangle : iTriangles) {
        if (std::any_of(triangle.begin(), triangle.end(), [&](int v) { return v < 0 || v >= vertexCount; }))
            continue;
        const ORBMathPoint corners[3] = {iVertices[triangle[0]], iVertices[triangle[1]], iVertices[triangle[2]]};
        const ScreenPoint projected[3] = {screen[triangle[0]], screen[triangle[1]], screen[triangle[2]]};
        const Rgb* const colours[3] = {&iColours[triangle[0]], &iColours[triangle[1]], &iColours[triangle[2]]};
        rasteriser.Draw(projected, colours, Brightness(iFrame, corners));
    }
    return rasteriser.Take();
}

}  // namespace polycompar
