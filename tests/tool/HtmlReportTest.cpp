// The HTML report through the tool: one file that needs nothing else, its
// pictures decoded here and drawn by a real browser.
#include "MeshFileWriters.h"
#include "ToolRunner.h"
#include "ToolTestFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include <cmath>
#include <memory>
#include <cstring>

using namespace polycompar_test;

namespace {

const ORBMathPoint kOrigin(0.0, 0.0, 0.0);

// A decoded image with three bytes per pixel, so rgb holds 3 * width * height values. An empty rgb
// means that decoding failed.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// The final argument 3 makes stb_image deliver RGB whatever channels the PNG holds, which the size
// computed below depends on. The buffer has to go back through stbi_image_free, hence the custom
// deleter. On failure the pointer is null and rgb stays empty, so callers notice through their
// size or pixel checks.
Picture DecodePng(const std::string& iBytes)
{
    Picture picture;
    int channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(iBytes.data()), static_cast<int>(iBytes.size()),
                              &picture.width, &picture.height, &channels, 3),
        stbi_image_free);
    if (pixels)
        picture.rgb.assign(pixels.get(), pixels.get() + 3 * picture.width * picture.height);
    return picture;
}

// Collects six bits per digit and emits a byte whenever eight are waiting. For "TWFu", T (19) and
// W (22) give 12 bits; shifting right by 4 yields 77, the letter M, and leaves 4 bits for the next
// byte. The whole text decodes to "Man". Decoding ends at the first character outside the
// alphabet.
std::string DecodeBase64(const std::string& iText)
{
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned group = 0;
    int bits = 0;
    for (const char c : iText) {
        const std::size_t digit = kDigits.find(c);
        if (digit == std::string::npos)
            break;  // '=' padding
        // Old bits are never cleared from group: being unsigned, it drops them off the top without
        // undefined behaviour, and the 0xff mask below picks out just the current byte.
        group = (group << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xff);
        }
    }
    return bytes;
}

// Pixels of strong colour: the heat maps' hues, not the page's white, black
// and greys.
std::size_t ColouredPixels(const Picture& iPicture)
{
    std::size_t count = 0;
    for (std::size_t p = 0; p + 2 < iPicture.rgb.size(); p += 3) {
        // The initializer-list form of std::minmax returns values, so the binding does not refer
        // to destroyed temporaries.
        const auto [low, high] = std::minmax({iPicture.rgb[p], iPicture.rgb[p + 1], iPicture.rgb[p + 2]});
        // The comparison adds 0 or 1. A grey such as (221, 221, 221) has a spread of 0 and is not
        // counted; (180, 4, 38) has a spread of 176 and is.
        count += high - low >= 60;
    }
    return count;
}

// Mean of the squares minus the square of the mean, over all channel bytes pooled together. A
// plain white image gives 0, and one that is half black and half white gives 16256.25. An empty
// picture gives 0 instead of dividing by zero.
double Variance(const Picture& iPicture)
{
    double sum = 0.0, squares = 0.0;
    for (const unsigned char value : iPicture.rgb) {
        sum += value;
        squares += static_cast<double>(value) * value;
    }
    const double n = static_cast<double>(iPicture.rgb.size());
    return n > 0 ? squares / n - (sum / n) * (sum / n) : 0.0;
}

constexpr const char* kPngSource = "src=\"data:image/png;base64,";

// The base64 text of every embedded PNG, in page order.
std::vector<std::pair<std::size_t, std::size_t>> PngSpans(const std::string& iHtml)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // Each pair is the offset and length of the base64 text alone, without the prefix or the
    // closing quote. Moving at past the prefix also lets the next search start beyond the current
    // match; otherwise the loop would find the same one again.
    for (std::size_t at = iHtml.find(kPngSource); at != std::string::npos; at = iHtml.find(kPngSource, at)) {
        at += std::strlen(kPngSource);
        const std::size_t end = iHtml.find('"', at);
        spans.emplace_back(at, end - at);
    }
    return spans;
}

std::vector<std::string> EmbeddedPngs(const std::string& iHtml)
{
    std::vector<std::string> pictures;
    for (const auto& [at, length] : PngSpans(iHtml))
        pictures.push_back(DecodeBase64(iHtml.substr(at, length)));
    return pictures;
}

// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
std::size_t Occurrences(const std::string& iText, const std::string& iPart)
{
    std::size_t count = 0;
    for (std::size_t at = iText.find(iPart); at != std::string::npos; at = iText.find(iPart, at + 1))
        ++count;
    return count;
}

// Every src="..." and href="..." that does not start with data:.
std::size_t OutsideReferences(const std::string& iHtml)
{
    std::size_t count = 0;
    // Looks at the five characters after the opening quote: src="data:image/png adds 0,
    // href="x.css" adds 1. Only double-quoted attributes are seen.
    for (const char* attribute : {"src=\"", "href=\""})
        for (std::size_t at = iHtml.find(attribute); at != std::string::npos; at = iHtml.find(attribute, at + 1))
            count += iHtml.compare(at + std::strlen(attribute), 5, "data:") != 0;
    return count;
}

// Gives each test a scratch folder named after it and runs the tool and the browser there, which
// is why the tests can pass bare file names as arguments.
class HtmlReportTest : public ::testing::Test {
protected:
    HtmlReportTest() : m_Folder(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    ToolRun Run(const std::vector<std::string>& iArguments) const { return RunPolycompar(iArguments, m_Folder.Path()); }

    // The page as headless Chromium draws it, window sized to hold it all.
    Picture Screenshot(const std::string& iHtml, const std::string& iStem) const
    {
        // The timeout command ends a hanging browser after 120 seconds with a non-zero exit code.
        // Profile and screenshot are named after iStem, so two calls in one test need different
        // stems to keep their files apart.
        std::vector<std::string> command = {"timeout", "120", FindProgram("chromium"), "--headless", "--disable-gpu",
                                            "--disable-quic", "--no-first-run", "--disable-background-networking",
                                            "--disable-component-update", "--disable-sync",
                                            "--user-data-dir=" + (m_Folder / (iStem + "-profile")).string(),
                                            "--screenshot=" + (m_Folder / (iStem + ".png")).string(),
                                            "--window-size=1300,3600"};
        if (::geteuid() == 0)
            command.push_back("--no-sandbox");  // Chromium refuses to run as root with its sandbox
        command.push_back("file://" + (m_Folder / iHtml).string());
        const ToolRun run = RunProgram(command, m_Folder.Path());
        // EXPECT rather than ASSERT, because googletest's ASSERT macros need a function returning
        // void. Execution continues after a failure, so callers check the size of the picture
        // themselves.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return DecodePng(ReadBytes(m_Folder / (iStem + ".png")));
    }

    ScratchFolder m_Folder;
};

TEST_F(HtmlReportTest, OneFileWithTheVerdictEscapedNamesAndTenRenders)
{
    // A file name that would be markup if it were not escaped.
    const std::string strangeName = "a<i>&\"x'.ply";
    m_Folder.Write(strangeName, MeshFileBytes(PolyComparMeshGen::UVSphere(1.0, kOrigin, 16, 32), MeshFormat::PlyBinary));
    // For a unit direction the bump function peaks at 0.05, where x and y are both about 0.707.
    // That is above the tolerance of 0.03 passed below, so the comparison is expected to fail.
    m_Folder.Write("b.ply", MeshFileBytes(PolyComparMeshGen::BumpedSphere(1.0, kOrigin, 16, 32, [](const ORBMathPoint& d) {
                                              return 0.1 * d.x * d.y;
                                          }),
                                          MeshFormat::PlyBinary));
    const ToolRun run = Run({"compare", strangeName, "b.ply", "--signed", "--tolerance", "0.03", "--html", "r.html"});
    // Exit code 4 accompanies the FAIL verdict looked for in the page; the browser test below
    // compares the same shapes without a tolerance and expects 0.
    ASSERT_EQ(run.exitCode, 4) << run.err;
    const std::string html = ReadBytes(m_Folder / "r.html");

    // The raw name must not appear anywhere in the page, inline script included; the next check
    // makes sure it was escaped rather than dropped.
    EXPECT_EQ(html.find(strangeName), std::string::npos);
    EXPECT_NE(html.find("a&lt;i&gt;&amp;&quot;x&#39;.ply"), std::string::npos);
    EXPECT_NE(html.find(">FAIL</div>"), std::string::npos);
    // Nothing to fetch: one inline script (the rotatable view), no
    // stylesheet link, no source but data:.
    EXPECT_EQ(Occurrences(html, "<script"), 1u);
    // The bare tag has no attributes, so the single script counted above cannot load its code from
    // elsewhere.
    EXPECT_NE(html.find("<script>\n"), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_EQ(OutsideReferences(html), 0u);
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    // The rotatable view of each mesh.
    EXPECT_EQ(Occurrences(html, "<canvas class=\"view3d\""), 2u);
    // Each direction's histogram and the legend.
    EXPECT_EQ(Occurrences(html, "<svg"), 3u);

    // Both meshes from five sides, each a picture of the heat map, not a blank.
    const std::vector<std::string> pngs = EmbeddedPngs(html);
    // Two meshes times five views. This stops the test early, since the checks in the loop would
    // pass unnoticed on an empty list.
    ASSERT_EQ(pngs.size(), 10u);
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        const Picture picture = DecodePng(pngs[i]);
        ASSERT_EQ(picture.width, 800) << i;
        ASSERT_EQ(picture.height, 600) << i;
        EXPECT_GT(Variance(picture), 500.0) << i;
        // At least a tenth of the frame, 48000 of 480000 pixels, has to be strongly coloured, so a
        // grey drawing does not pass however much contrast it has.
        EXPECT_GT(ColouredPixels(picture), 800u * 600u / 10u) << i;
    }
}

TEST_F(HtmlReportTest, DistanceDrawsThePointsWhenTheyAreAMesh)
{
    m_Folder.Write("a.ply", MeshFileBytes(PolyComparMeshGen::UVSphere(1.0, kOrigin, 8, 16), MeshFormat::PlyBinary));
    m_Folder.Write("b.off", MeshFileBytes(PolyComparMeshGen::UVSphere(1.2, kOrigin, 8, 16), MeshFormat::Off));
    m_Folder.Write("p.xyz", "0 0 2\n0 0 0.5\n");
    ToolRun run = Run({"distance", "a.ply", "b.off", "--html", "mesh.html"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Five pictures and not ten: unlike compare, distance draws one of its two inputs.
    EXPECT_EQ(EmbeddedPngs(ReadBytes(m_Folder / "mesh.html")).size(), 5u);
    run = Run({"distance", "a.ply", "p.xyz", "--html", "points.html"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string html = ReadBytes(m_Folder / "points.html");
    // Bare points have no surface to draw, so the report holds no picture, but its table still has
    // to list both points.
    EXPECT_EQ(EmbeddedPngs(html).size(), 0u);
    EXPECT_NE(html.find("<td>P -&gt; M</td><td>2</td>"), std::string::npos);
}

TEST_F(HtmlReportTest, ChromiumDrawsThePicturesOfTheReport)
{
    if (FindProgram("chromium").empty())
        GTEST_SKIP() << "chromium is not installed: the HTML report is not checked in a browser";
    m_Folder.Write("a.ply", MeshFileBytes(PolyComparMeshGen::UVSphere(1.0, kOrigin, 16, 32), MeshFormat::PlyBinary));
    m_Folder.Write("b.ply", MeshFileBytes(PolyComparMeshGen::BumpedSphere(1.0, kOrigin, 16, 32, [](const ORBMathPoint& d) {
                                              return 0.1 * d.x * d.y;
                                          }),
                                          MeshFormat::PlyBinary));
    ASSERT_EQ(Run({"compare", "a.ply", "b.ply", "--signed", "--html", "r.html"}).exitCode, 0);
    const std::string html = ReadBytes(m_Folder / "r.html");

    // The same page with pictures that cannot be decoded: what the renders
    // add to the screenshot is the difference.
    std::string broken = html;
    // The spans were measured in html and fit its copy. Replacing from the last to the first
    // matters because "AAAA" differs in length from the text it replaces, which shifts everything
    // after it; the earlier offsets stay valid.
    const auto spans = PngSpans(html);
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
        broken.replace(span->first, span->second, "AAAA");
    m_Folder.Write("broken.html", broken);

    // Both pages are drawn in the same window size, so their pixel counts can be compared
    // directly.
    const Picture page = Screenshot("r.html", "page");
    const Picture control = Screenshot("broken.html", "control");
    ASSERT_EQ(page.width, 1300);
    ASSERT_EQ(control.width, 1300);
    // The renders replace flat page areas with shaded colour, so the real page should vary more
    // than the control.
    EXPECT_GT(Variance(page), Variance(control));
    // Ten renders shown at 400 x 300, each sphere colouring a good part.
    const std::size_t added = ColouredPixels(page) - std::min(ColouredPixels(page), ColouredPixels(control));
    // The limit is 150000 pixels, an eighth of the area of ten 400 x 300 pictures. Subtracting the
    // smaller of the two counts above keeps the unsigned difference at 0 if the control has more
    // colour, where a plain subtraction would wrap to a huge value and pass.
    EXPECT_GT(added, 10u * 400u * 300u / 8u) << "coloured pixels: page " << ColouredPixels(page) << ", control "
                                             << ColouredPixels(control);
    // The histograms are drawn without the pictures too.
    EXPECT_GT(ColouredPixels(control), 2u * 570u * 40u);
}

}  // namespace
