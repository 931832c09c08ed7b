/*
 * Turns a run's JSON report and its coloured meshes into one string of HTML, then writes that
 * string to a file. HtmlReportText joins sections that separate helpers build; the tolerance and
 * mesh sections come back as empty strings when their data are absent, so they vanish from the
 * page. One ColourRule passes through the histograms, the legend and the mesh pictures, which is
 * what keeps their colours comparable. Text from the run is escaped as it enters the HTML, through
 * Cell or EscapeHtml, because the helpers that add tags insert what they receive unchanged. Vertex
 * colours are computed once and serve both the still pictures and the rotatable view.
 */
#include "HtmlReport.h"

#include "AtomicFile.h"
#include "FileNames.h"
#include "PngImage.h"
#include "Renderer.h"
#include "ToolErrors.h"

#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace polycompar {
namespace {

// The histogram and the legend both use this width with a left margin of 50 and 20 pixels spare on
// the right, so their plots line up, from x = 50 to x = 620.
constexpr int kHistogramWidth = 640;
constexpr int kHistogramHeight = 200;
// The legend draws the continuous scale as this many flat rectangles, each 570 / 64, about 8.9,
// pixels wide.
constexpr int kLegendSteps = 64;

// Nothing from outside the page: no request; pictures only as data: URLs,
// styles and the one script only inline.
constexpr const char* kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";

// The class names here must match those the sections write. Pictures are shown at 400 x 300, half
// of kRenderWidth x kRenderHeight; change the two together or the pictures are stretched.
constexpr const char* kStyle =
    "<style>\n"
    "body{font-family:sans-serif;margin:24px;color:#222;background:#fff}\n"
    "table{border-collapse:collapse;margin:8px 0 16px}\n"
    "td,th{border:1px solid #ccc;padding:3px 8px;text-align:right}\n"
    "th:first-child,td:first-child,table.settings td{text-align:left}\n"
    ".verdict{font-size:28px;font-weight:bold;padding:8px 16px;display:inline-block;color:#fff}\n"
    ".pass{background:#2a8a2a}.fail{background:#c0202a}\n"
    ".renders{display:flex;flex-wrap:wrap;gap:8px}\n"
    "figure{margin:0}figcaption{font-size:13px;color:#555}\n"
    "img.render{width:400px;height:300px;border:1px solid #ddd}\n"
    "canvas.view3d{border:1px solid #ddd;cursor:grab;touch-action:none}\n"
    "</style>\n";

// Six significant digits, for table cells and SVG attributes alike: 0.1234567 gives 0.123457 and
// 1234567 gives 1.23457e+06. The decimal point follows the C locale, and SVG coordinates need it
// to be a dot.
std::string Number(double iValue)
{
    // A NaN or an infinity reads as a dash, the same as a null in Cell, instead of printf's "nan"
    // or "inf".
    if (!std::isfinite(iValue))
        return "-";
    // The longest results, such as -1.23457e-308, take 13 characters, so nothing is cut off.
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", iValue);
    return text;
}

// A JSON value as a cell: numbers as %.6g, null as "-", strings escaped.
std::string Cell(const nlohmann::json& iValue)
{
    if (iValue.is_number())
        return Number(iValue.get<double>());
    if (iValue.is_boolean())
        return iValue.get<bool>() ? "yes" : "no";
    if (iValue.is_string())
        return EscapeHtml(iValue.get<std::string>());
    if (iValue.is_null())
        return "-";
    // Arrays and objects are shown as their JSON text, whose quotes need escaping as well.
    return EscapeHtml(iValue.dump());
}

// The report's keys ("a", "points") as the command line names them.
std::string UpperCase(std::string iText)
{
    // The cast to unsigned char matters: toupper is undefined for the negative values that bytes
    // above 127 have where char is signed.
    for (char& c : iText)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return iText;
}

std::string HexColour(const Rgb& iColour)
{
    // Exactly '#', six digits and the terminator, which holds as long as each component is at most
    // 255: {255, 128, 0} gives #ff8000.
    char text[8];
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", iColour[0], iColour[1], iColour[2]);
    return text;
}

// Cells go in unescaped, so the caller escapes whatever comes from the run. The tag "th" makes a
// header row.
std::string Row(const std::vector<std::string>& iCells, const char* iTag = "td")
{
    std::string row = "<tr>";
    for (const std::string& cell : iCells)
        row += std::string("<") + iTag + ">" + cell + "</" + iTag + ">";
    return row + "</tr>\n";
}

std::string SettingsTable(const nlohmann::json& iReport, const ColourRule& iRule)
{
    std::string html = "<h2>Settings</h2>\n<table class=\"settings\">\n";
    // Each optional key is tested with contains first, because operator[] on a const JSON object
    // requires the key to exist.
    if (iReport.contains("command"))
        html += Row({"command", Cell(iReport["command"])});
    if (iReport.contains("meshes"))
        for (const auto& [name, mesh] : iReport["meshes"].items()) {
            std::string text = Cell(mesh.value("file", ""));
            // The file name was taken out first since the JSON object iterates its keys in sorted
            // order. The remaining members follow as value then key: a "file" of a.stl with
            // "triangles" of 12 reads "a.stl, 12 triangles".
            for (const auto& [key, value] : mesh.items())
                if (key != "file")
                    text += ", " + Cell(value) + " " + EscapeHtml(key);
            html += Row({EscapeHtml(UpperCase(name)), text});
        }
    if (iReport.contains("steps"))
        for (const auto& [name, step] : iReport["steps"].items())
            html += Row({"sampling step " + EscapeHtml(name), Cell(step)});
    if (iReport.contains("signed"))
        html += Row({"signed distances", Cell(iReport["signed"])});
    if (iRule.band)
        html += Row({"tolerance", EscapeHtml(DescribeBand(*iRule.band))});
    // Unlike the rows above, this one is always there, as it comes from the rule and not from the
    // report. It reads, for instance, "diverging over [-0.5, 0.5]".
    html += Row({"colour scale", std::string(iRule.scale == ColourScale::Diverging ? "diverging" : "sequential") +
                                     " over [" + Number(iRule.range.low) + ", " + Number(iRule.range.high) + "]"});
    return html + "</table>\n";
}

std::string StatisticsTable(const nlohmann::json& iReport, const std::vector<ReportDirection>& iDirections)
{
    // The order must match the header row below, column by column; a key added here needs its
    // heading there.
    static const char* const kKeys[] = {"samples", "min", "max", "mean", "rms", "mean_abs", "p95_abs", "max_abs"};
    std::string html = "<h2>Distances</h2>\n<table>\n" +
                       Row({"", "samples", "min", "max", "mean", "RMS", "mean |d|", "p95 |d|", "max |d|"}, "th");
    for (const ReportDirection& direction : iDirections) {
        std::vector<std::string> cells = {EscapeHtml(direction.label)};
        // A statistic missing from the report becomes null and so a dash. The direction's own key,
        // however, must be present and hold an object, as nothing checks for it here.
        for (const char* key : kKeys)
            cells.push_back(Cell(iReport[direction.key].value(key, nlohmann::json())));
        html += Row(cells);
    }
    html += "</table>\n";
    if (iReport.contains("hausdorff"))
        html += "<p>Hausdorff distance " + Cell(iReport["hausdorff"]) + "</p>\n";
    return html;
}

std::string ToleranceSection(const nlohmann::json& iReport, const std::vector<ReportDirection>& iDirections)
{
    if (!iReport.contains("tolerance"))
        return {};
    const nlohmann::json& tolerance = iReport["tolerance"];
    // Only the exact text PASS passes; a missing or different verdict is shown as FAIL.
    const bool pass = tolerance.value("verdict", "") == "PASS";
    // The pass or fail fragment carries both the end of the class attribute and the visible word,
    // so colour and text cannot disagree.
    std::string html = "<h2>Tolerance " + Cell(tolerance.value("band", "")) + "</h2>\n<div class=\"verdict " +
                       (pass ? "pass\">PASS" : "fail\">FAIL") + "</div>\n<table>\n" +
                       Row({"", "samples", "within", "% within", "largest excursion", "worst d"}, "th");
    for (const ReportDirection& direction : iDirections) {
        // A direction without an entry gets an empty object, and each of its figures then shows as
        // a dash. "directions" itself must be in the tolerance object.
        const nlohmann::json check = tolerance["directions"].value(direction.key, nlohmann::json::object());
        html += Row({EscapeHtml(direction.label), Cell(check.value("samples", nlohmann::json())),
                     Cell(check.value("within", nlohmann::json())), Cell(check.value("percent_within", nlohmann::json())),
                     Cell(check.value("largest_excursion", nlohmann::json())),
                     Cell(check.value("worst_distance", nlohmann::json()))});
    }
    return html + "</table>\n";
}

// iText goes in unescaped: the callers pass only formatted numbers, with the words "below" or
// "above" at most. iY is the text's baseline, not its top.
std::string SvgText(double iX, double iY, const std::string& iText, const char* iAnchor = "middle")
{
    return "<text x=\"" + Number(iX) + "\" y=\"" + Number(iY) + "\" font-size=\"12\" text-anchor=\"" + iAnchor +
           "\">" + iText + "</text>";
}

// Bars coloured as the maps colour the distance at the bin's middle.
std::string HistogramSvg(const nlohmann::json& iHistogram, const ColourRule& iRule)
{
    const std::vector<std::size_t> counts = iHistogram.value("counts", std::vector<std::size_t>());
    // Also the way out for a direction without a histogram, and it keeps max_element and the
    // divisions by the number of bins from meeting an empty list.
    if (counts.empty())
        return "<p>No samples.</p>\n";
    const double low = iHistogram.value("low", 0.0), high = iHistogram.value("high", 0.0);
    // At least 1, so that bins which are all zero give bars of height 0 rather than 0 / 0.
    const std::size_t fullest = std::max<std::size_t>(1, *std::max_element(counts.begin(), counts.end()));
    // The plot is 570 x 160 pixels with its axis at y = 170; the 30 pixels below hold the labels
    // and the 50 on the left the counts.
    const double left = 50.0, top = 10.0, plotWidth = kHistogramWidth - 70.0, plotHeight = kHistogramHeight - 40.0;
    const double barWidth = plotWidth / static_cast<double>(counts.size());
    // Four bins over [-1, 1] are 0.5 wide, and the first one is coloured for its middle, -0.75.
    const double binWidth = (high - low) / static_cast<double>(counts.size());
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kHistogramWidth) +
                      "\" height=\"" + std::to_string(kHistogramHeight) + "\">";
    for (std::size_t b = 0; b < counts.size(); ++b) {
        const double height = plotHeight * static_cast<double>(counts[b]) / static_cast<double>(fullest);
        const double middle = low + binWidth * (static_cast<double>(b) + 0.5);
        // SVG's y grows downwards, so a bar starts at the axis minus its height; the fullest bin
        // reaches y = 10. The title element gives the bin's limits and count as a tooltip.
        svg += "<rect x=\"" + Number(left + barWidth * static_cast<double>(b)) + "\" y=\"" +
               Number(top + plotHeight - height) + "\" width=\"" + Number(barWidth) + "\" height=\"" +
               Number(height) + "\" fill=\"" + HexColour(ColourOf(iRule, middle)) + "\" stroke=\"#444\" " +
               "stroke-width=\"0.5\"><title>" + Number(low + binWidth * static_cast<double>(b)) + " .. " +
               Number(low + binWidth * static_cast<double>(b + 1)) + ": " + std::to_string(counts[b]) +
               "</title></rect>";
    }
    const double axis = top + plotHeight;
    svg += "<line x1=\"" + Number(left) + "\" y1=\"" + Number(axis) + "\" x2=\"" + Number(left + plotWidth) +
           "\" y2=\"" + Number(axis) + "\" stroke=\"#222\"/>";
    // The end labels are anchored inwards to stay within the plot's width, while the counts end 4
    // pixels left of the axis.
    svg += SvgText(left, axis + 16, Number(low), "start") + SvgText(left + plotWidth, axis + 16, Number(high), "end") +
           SvgText(left + plotWidth / 2, axis + 16, Number(0.5 * (low + high))) +
           SvgText(left - 4, top + 10, std::to_string(fullest), "end") + SvgText(left - 4, axis, "0", "end");
    return svg + "</svg>\n";
}

// The colour scale of every map and picture of the run.
std::string LegendSvg(const ColourRule& iRule)
{
    const double left = 50.0, width = kHistogramWidth - 70.0, barHeight = 18.0;
    const bool band = iRule.band.has_value();
    // A band needs the taller picture: its row of swatches reaches down to y = 64, past the 44
    // pixels that the scale and its labels take.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kHistogramWidth) +
                      "\" height=\"" + (band ? "72" : "44") + "\">";
    for (int step = 0; step < kLegendSteps; ++step) {
        // The middle of the step, as the histogram does for its bins: t runs from 0.0078 to 0.992
        // and never touches 0 or 1.
        const double t = (step + 0.5) / kLegendSteps;
        // Each rectangle is half a pixel wider than its step, so the next one overlaps it and no
        // light seam shows between them.
        svg += "<rect x=\"" + Number(left + width * step / kLegendSteps) + "\" y=\"2\" width=\"" +
               Number(width / kLegendSteps + 0.5) + "\" height=\"" + Number(barHeight) + "\" fill=\"" +
               HexColour(ColourAt(iRule.scale, t)) + "\"/>";
    }
    // End labels anchored inwards: centred on the ends, the right one ran past the picture.
    svg += SvgText(left, barHeight + 16, Number(iRule.range.low), "start") +
           SvgText(left + width, barHeight + 16, Number(iRule.range.high), "end") +
           SvgText(left + width / 2, barHeight + 16, Number(0.5 * (iRule.range.low + iRule.range.high)));
    if (band) {
        // Distances outside the band have fixed colours of their own, so they are explained by
        // swatches captioned with the band's limits.
        svg += "<rect x=\"" + Number(left) + "\" y=\"50\" width=\"16\" height=\"14\" fill=\"" +
               HexColour(kBelowBandColour) + "\"/>" +
               SvgText(left + 22, 62, "below " + Number(iRule.band->low), "start") + "<rect x=\"" +
               Number(left + 200) + "\" y=\"50\" width=\"16\" height=\"14\" fill=\"" + HexColour(kAboveBandColour) +
               "\"/>" + SvgText(left + 222, 62, "above " + Number(iRule.band->high), "start");
    }
    return svg + "</svg>\n";
}

std::string HistogramSection(const nlohmann::json& iReport, const std::vector<ReportDirection>& iDirections,
                             const ColourRule& iRule)
{
    std::string html = "<h2>Histograms</h2>\n";
    for (const ReportDirection& direction : iDirections) {
        html += "<h3>" + EscapeHtml(direction.label) + "</h3>\n";
        // The fallback to an empty object makes HistogramSvg say that there are no samples.
        html += HistogramSvg(iReport[direction.key].value("histogram", nlohmann::json::object()), iRule);
    }
    // One legend serves all directions, since they share iRule.
    return html + "<h3>Colour legend</h3>\n" + LegendSvg(iRule);
}

// The rotatable view: each canvas carries its points (int16 x, y, z in
// [-1, 1] of the scene's radius, then r, g, b bytes) and the script splats
// them with a depth buffer, each as large as the points' spacing on a
// sphere of that radius, so that the near side hides the far one; drag
// turns, the wheel zooms.
constexpr const char* kViewScript = R"(<script>
(function(){
function bytes(t){const b=atob(t),a=new Uint8Array(b.length);for(let i=0;i<b.length;i++)a[i]=b.charCodeAt(i);return a;}
document.querySelectorAll('canvas.view3d').forEach(function(c){
const d=bytes(c.dataset.points),n=d.length/9,v=new DataView(d.buffer),p=new Float32Array(3*n),rgb=d.subarray(6*n);
for(let i=0;i<3*n;i++)p[i]=v.getInt16(2*i,true)/32767;
const g=c.getContext('2d'),w=c.width,h=c.height,img=g.createImageData(w,h),z=new Float32Array(w*h);
let yaw=0.5,pitch=0.35,zoom=1,last=null;
function draw(){
const cy=Math.cos(yaw),sy=Math.sin(yaw),cp=Math.cos(pitch),sp=Math.sin(pitch),s=0.48*Math.min(w,h)*zoom;
const r=Math.min(6,Math.max(1,Math.round(0.5*s*Math.sqrt(4*Math.PI/n))));
img.data.fill(250);z.fill(-Infinity);
for(let i=0;i<n;i++){
const x=cy*p[3*i]+sy*p[3*i+1],y=-sy*p[3*i]+cy*p[3*i+1],depth=-(cp*y-sp*p[3*i+2]),up=sp*y+cp*p[3*i+2];
const px=Math.round(w/2+x*s),py=Math.round(h/2-up*s);
for(let dy=-r;dy<=r;dy++)for(let dx=-r;dx<=r;dx++){
const X=px+dx,Y=py+dy;if(X<0||Y<0||X>=w||Y>=h)continue;
const k=Y*w+X;if(depth<=z[k])continue;z[k]=depth;
img.data[4*k]=rgb[3*i];img.data[4*k+1]=rgb[3*i+1];img.data[4*k+2]=rgb[3*i+2];}}
g.putImageData(img,0,0);}
c.onpointerdown=function(e){last=[e.clientX,e.clientY];c.setPointerCapture(e.pointerId);};
c.onpointermove=function(e){if(!last)return;yaw+=0.01*(e.clientX-last[0]);pitch+=0.01*(e.clientY-last[1]);last=[e.clientX,e.clientY];draw();};
c.onpointerup=function(){last=null;};
c.onwheel=function(e){e.preventDefault();zoom*=Math.exp(-0.001*e.deltaY);draw();};
draw();});})();
</script>
)";

// Enough points to read the shape and the colours, few enough to keep the
// page small and the turning smooth.
constexpr std::size_t kViewPoints = 20000;

// Every k-th vertex, k the smallest that keeps to kViewPoints, in the
// layout the script reads.
std::string ViewPoints(const std::vector<ORBMathPoint>& iVertices, const std::vector<Rgb>& iColours,
                       const ORBMathPoint& iCentre, double iRadius)
{
    // Division rounded up: 50000 vertices give a stride of 3 and 16667 points, while up to 20000
    // vertices are all kept.
    const std::size_t stride = std::max<std::size_t>(1, (iVertices.size() + kViewPoints - 1) / kViewPoints);
    // Two separate runs, not interleaved: 6 bytes of position per point, then 3 of colour per
    // point. The script relies on it, taking n as the length / 9 and the colours from byte 6n on.
    std::string positions, colours;
    for (std::size_t v = 0; v < iVertices.size(); v += stride) {
        const double coordinates[3] = {iVertices[v].x - iCentre.x, iVertices[v].y - iCentre.y,
                                       iVertices[v].z - iCentre.z};
        for (const double coordinate : coordinates) {
            // The clamp absorbs rounding that would push a coordinate just beyond the radius, so
            // the result stays within +-32767 and fits the type. With a radius of 2, a coordinate
            // of 1 becomes 16384, which the script divides by 32767 again.
            const auto quantised =
                static_cast<std::int16_t>(std::lround(std::clamp(coordinate / iRadius, -1.0, 1.0) * 32767.0));
            // The bytes are in the machine's own order and the script reads them as little-endian,
            // so this layout presumes a little-endian machine.
            positions.append(reinterpret_cast<const char*>(&quantised), sizeof(quantised));
        }
        colours.append(reinterpret_cast<const char*>(iColours[v].data()), 3);
    }
    return positions + colours;
}

std::string RotatableSection(const std::vector<ColouredMesh>& iMeshes,
                             const std::vector<std::vector<Rgb>>& iColours)
{
    // An inside-out box, which the first vertex turns into a real one.
    ORBMathPoint low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
    for (const ColouredMesh& mesh : iMeshes)
        for (const ORBMathPoint& vertex : mesh.vertices) {
            low = ORBMathPoint(std::min(low.x, vertex.x), std::min(low.y, vertex.y), std::min(low.z, vertex.z));
            high = ORBMathPoint(std::max(high.x, vertex.x), std::max(high.y, vertex.y), std::max(high.z, vertex.z));
        }
    // Still inside out: no mesh has a vertex, so there is nothing to show.
    if (!(low.x <= high.x))
        return {};
    // Centre and radius are taken over all meshes together, so the canvases share one scale and
    // place and can be compared side by side.
    const ORBMathPoint centre(0.5 * (low.x + high.x), 0.5 * (low.y + high.y), 0.5 * (low.z + high.z));
    // The farthest vertex sets the radius, which keeps every centred coordinate within [-1, 1] of
    // it, and the view inside its canvas at any angle before zooming.
    double radius = 0.0;
    for (const ColouredMesh& mesh : iMeshes)
        for (const ORBMathPoint& vertex : mesh.vertices)
            radius = std::max(radius, std::hypot(vertex.x - centre.x, vertex.y - centre.y, vertex.z - centre.z));
    // Vertices that all coincide would otherwise make ViewPoints divide 0 by 0.
    if (!(radius > 0.0))
        radius = 1.0;  // a single point
    std::string html = "<h2>Rotatable view (drag to turn, wheel to zoom)</h2>\n<div class=\"renders\">\n";
    for (std::size_t m = 0; m < iMeshes.size(); ++m)
        html += "<figure><canvas class=\"view3d\" width=\"480\" height=\"360\" data-points=\"" +
                Base64(ViewPoints(iMeshes[m].vertices, iColours[m], centre, radius)) + "\"></canvas><figcaption>" +
                EscapeHtml(iMeshes[m].label) + ", vertices</figcaption></figure>\n";
    // The script goes in once and after the canvases: it runs as soon as it is parsed and finds
    // only those already on the page.
    return html + "</div>\n" + kViewScript;
}

std::string RenderSection(const std::vector<ColouredMesh>& iMeshes, const ColourRule& iRule)
{
    if (iMeshes.empty())
        return {};
    // Pointers to the callers' vertex lists, which ColouredMesh itself only refers to; they must
    // outlive this call.
    std::vector<const std::vector<ORBMathPoint>*> allVertices;
    std::vector<std::vector<Rgb>> colours;
    for (const ColouredMesh& mesh : iMeshes) {
        allVertices.push_back(&mesh.vertices);
        // One colour per distance, in vertex order. The drawing code looks colours up by vertex
        // index, so vertexDistances must be as long as vertices and in the same order.
        colours.push_back(ColourDistances(iRule, mesh.vertexDistances.data(), mesh.vertexDistances.size()));
    }
    std::string html = "<h2>Meshes coloured by the distance at their vertices</h2>\n";
    for (std::size_t m = 0; m < iMeshes.size(); ++m) {
        html += "<h3>" + EscapeHtml(iMeshes[m].label) + "</h3>\n<div class=\"renders\">\n";
        for (const ViewDirection& view : StandardViews()) {
            // One frame per view for all meshes: the same scale and place.
            const ViewFrame frame = FitView(view, allVertices, kRenderWidth, kRenderHeight);
            const RgbImage image = RenderMesh(iMeshes[m].vertices, iMeshes[m].triangles, colours[m], frame);
            const std::string caption = EscapeHtml(iMeshes[m].label) + ", " + view.name;
            html += "<figure><img class=\"render\" alt=\"" + caption + "\" src=\"data:image/png;base64," +
                    Base64(EncodePng(image)) + "\"><figcaption>" + caption + "</figcaption></figure>\n";
        }
        html += "</div>\n";
    }
    return html + RotatableSection(iMeshes, colours);
}

}  // namespace

void CheckHtmlOutput(const std::filesystem::path& iFile)
{
    // Compared in lower case, so Report.HTML is accepted and a name without an extension refused.
    // The extension is tested before the folder, so a wrong one is reported first.
    const std::string extension = LowerExtension(iFile);
    if (extension != ".html" && extension != ".htm")
        throw UsageError(iFile.string() + ": the HTML report is a .html file");
    CheckOutputFolder(iFile);
}

std::string EscapeHtml(const std::string& iText)
{
    std::string escaped;
    escaped.reserve(iText.size());
    // A single pass over the input, so the ampersands it adds are not escaped again: R&D becomes
    // R&amp;D.
    for (const char c : iText) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        // The bytes of multi-byte UTF-8 characters never equal the five characters above, so they
        // pass through intact, as the page's declared charset expects.
        default: escaped += c;
        }
    }
    return escaped;
}

std::string HtmlReportText(const nlohmann::json& iReport, const std::vector<ReportDirection>& iDirections,
                           const ColourRule& iRule, const std::vector<ColouredMesh>& iMeshes)
{
    // Kept raw while it is put together and escaped at each of its two uses, the title and the
    // heading. Without a "command" and with two meshes it reads like "polycompar report a.stl
    // b.stl".
    std::string title = "polycompar " + iReport.value("command", std::string("report"));
    if (iReport.contains("meshes"))
        for (const auto& [name, mesh] : iReport["meshes"].items())
            title += " " + mesh.value("file", std::string());
    // Starting from a std::string makes the whole chain string concatenation; two plain character
    // pointers cannot be added.
    return std::string(kHead) + "<title>" + EscapeHtml(title) + "</title>\n" + kStyle + "</head>\n<body>\n<h1>" +
           EscapeHtml(title) + "</h1>\n" + ToleranceSection(iReport, iDirections) + SettingsTable(iReport, iRule) +
           StatisticsTable(iReport, iDirections) + HistogramSection(iReport, iDirections, iRule) +
           RenderSection(iMeshes, iRule) + "</body>\n</html>\n";
}

void WriteHtmlReport(const std::filesystem::path& iFile, const nlohmann::json& iReport,
                     const std::vector<ReportDirection>& iDirections, const ColourRule& iRule,
                     const std::vector<ColouredMesh>& iMeshes)
{
    // The whole page is built before the output is opened, so an exception from the report's JSON
    // or from rendering comes before AtomicFile is involved.
    const std::string text = HtmlReportText(iReport, iDirections, iRule, iMeshes);
    AtomicFile file(iFile);
    file.Stream() << text;
    // Needed as the last step, after all the text has been streamed.
    file.Commit();
}

}  // namespace polycompar
