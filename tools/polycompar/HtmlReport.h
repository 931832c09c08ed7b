#pragma once
// The run as one self-contained HTML page: settings, statistics, the
// tolerance verdict, each direction's histogram with the maps' colour
// legend (inline SVG), and renders of the meshes coloured by distance from
// several sides (PNG in base64). The page loads nothing from outside itself
// (its content security policy forbids it) and every string it shows from
// the run (file names, settings) is escaped.

#include "ColourMap.h"

#include "ORBMathematics.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace polycompar {

// Throws UsageError unless the file ends in .html or .htm, InputError for a
// missing folder.
void CheckHtmlOutput(const std::filesystem::path& iFile);

// A direction of the run: its title and its key in the JSON report, under
// which lie its statistics and "histogram".
struct ReportDirection {
    std::string label;
    std::string key;
};

// A mesh to draw, coloured by the distances at its vertices.
struct ColouredMesh {
    std::string label;
    const std::vector<ORBMathPoint>& vertices;
    const std::vector<std::array<int, 3>>& triangles;
    std::span<const double> vertexDistances;
};

constexpr int kRenderWidth = 800;
constexpr int kRenderHeight = 600;

// Escapes & < > " ' so that a text shows as itself, in content and in
// attribute values alike.
std::string EscapeHtml(const std::string& iText);

// iReport is the run's JSON report: "command", "meshes", "steps", "signed",
// "tolerance" and the directions' keys are shown when present.
std::string HtmlReportText(const nlohmann::json& iReport, const std::vector<ReportDirection>& iDirections,
                           const ColourRule& iRule, const std::vector<ColouredMesh>& iMeshes);

void WriteHtmlReport(const std::filesystem::path& iFile, const nlohmann::json& iReport,
                     const std::vector<ReportDirection>& iDirections, const ColourRule& iRule,
                     const std::vector<ColouredMesh>& iMeshes);

}  // namespace polycompar
