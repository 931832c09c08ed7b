#include "Renderer.h"

#include "HtmlReport.h"
#include "PngImage.h"

#include <gtest/gtest.h>

using namespace polycompar;

namespace {

Rgb PixelAt(const RgbImage& iImage, int iX, int iY)
{
    const std::size_t at = (static_cast<std::size_t>(iY) * iImage.width + iX) * 3;
    return {iImage.pixels[at], iImage.pixels[at + 1], iImage.pixels[at + 2]};
}

const ViewDirection& Front()
{
    return StandardViews().front();
}

// Two squares seen from the front (-y), the red one nearer the camera and
// half covering the blue one.
TEST(RendererTest, TheNearerSurfaceHidesTheFartherWhateverTheOrder)
{
    const std::vector<ORBMathPoint> vertices = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2},       // blue, y = 0
                                                {1, -1, 0}, {3, -1, 0}, {3, -1, 2}, {1, -1, 2}};  // red, y = -1
    const std::vector<Rgb> colours = {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255},
                                      {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}};
    const std::vector<std::array<int, 3>> blueFirst = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
    const std::vector<std::array<int, 3>> redFirst = {{4, 6, 5}, {4, 7, 6}, {0, 2, 1}, {0, 3, 2}};
    const ViewFrame frame = FitView(Front(), {&vertices}, 300, 200);
    for (const auto& triangles : {blueFirst, redFirst}) {
        const RgbImage image = RenderMesh(vertices, triangles, colours, frame);
        ASSERT_EQ(image.pixels.size(), 300u * 200u * 3u);
        // Facing the camera: full brightness. x from 0 to 3 across the picture.
        EXPECT_EQ(PixelAt(image, 60, 100), (Rgb{0, 0, 255}));   // blue only
        EXPECT_EQ(PixelAt(image, 150, 100), (Rgb{255, 0, 0}));  // both: red is nearer
        EXPECT_EQ(PixelAt(image, 240, 100), (Rgb{255, 0, 0}));  // red only
        EXPECT_EQ(PixelAt(image, 2, 2), (Rgb{250, 250, 250}));  // the margin
    }
}

TEST(RendererTest, ColoursBlendAcrossATriangleAndSlantedFacesAreDarker)
{
    const std::vector<ORBMathPoint> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {1, 1, 0}, {0, 1, 1}};
    const std::vector<Rgb> colours = {{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, {200, 200, 200}, {200, 200, 200}, {200, 200, 200}};
    const ViewFrame frame = FitView(Front(), {&vertices}, 200, 200);
    const RgbImage facing = RenderMesh(vertices, {{0, 1, 2}}, colours, frame);
    // Near the middle of the hypotenuse: half red, half green.
    const Rgb middle = PixelAt(facing, 99, 99);
    EXPECT_NEAR(middle[0], 100, 6);
    EXPECT_NEAR(middle[1], 100, 6);
    // Tilted 45 degrees from the view: dimmer than the colour itself.
    const RgbImage slanted = RenderMesh(vertices, {{3, 4, 5}}, colours, frame);
    const Rgb lit = PixelAt(slanted, 40, 150);
    EXPECT_LT(lit[0], 200);
    EXPECT_GT(lit[0], 100);
    // A triangle naming a missing vertex is left out.
    const RgbImage none = RenderMesh(vertices, {{0, 1, 9}}, colours, frame);
    EXPECT_EQ(PixelAt(none, 40, 150), (Rgb{250, 250, 250}));
}

TEST(PngImageTest, Base64OfKnownTextsAndAPngSignature)
{
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                         {"foobar", "Zm9vYmFy"}};
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(Base64(text), encoded) << text;
    EXPECT_EQ(Base64(std::string("\xff\xfe", 2)), "//4=");
    RgbImage image;
    image.width = 3;
    image.height = 2;
    image.pixels.assign(18, 7);
    EXPECT_EQ(EncodePng(image).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(HtmlReportTest, EscapesMarkupInTextAndAttributes)
{
    EXPECT_EQ(EscapeHtml("a<b>&\"c'd"), "a&lt;b&gt;&amp;&quot;c&#39;d");
    EXPECT_EQ(EscapeHtml("plain/file name.ply"), "plain/file name.ply");
}

}  // namespace
