#include "PointsIO.h"

#include "FileNames.h"
#include "MeshIO.h"
#include "PlyReader.h"
#include "ToolErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace polycompar {
namespace {

std::string ReadWholeFile(const std::filesystem::path& iFile)
{
    CheckReadableFile(iFile);
    std::ifstream in(iFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw InputError(iFile, "read error");
    return text;
}

std::string_view Trim(std::string_view iText)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!iText.empty() && isSpace(iText.front()))
        iText.remove_prefix(1);
    while (!iText.empty() && isSpace(iText.back()))
        iText.remove_suffix(1);
    return iText;
}

// The whole token must be a number; "1.5abc" is not.
bool ParseNumber(std::string_view iToken, double& oValue)
{
    if (!iToken.empty() && iToken.front() == '+')
        iToken.remove_prefix(1);
    const char* end = iToken.data() + iToken.size();
    const auto [stop, error] = std::from_chars(iToken.data(), end, oValue);
    return error == std::errc() && stop == end && !iToken.empty();
}

std::string Quoted(std::string_view iText)
{
    std::string quoted = "'";
    quoted.append(iText).append("'");
    return quoted;
}

std::string ColumnList(const std::vector<std::string>& iNames, const char* iSeparator)
{
    std::string list;
    for (std::size_t c = 0; c < iNames.size(); ++c)
        list += (c ? iSeparator : "") + iNames[c];
    return list;
}

// Numbers by line: every point has iNames.size() coordinates, appended to
// oValues in that order.
class TextPointParser {
public:
    TextPointParser(const std::filesystem::path& iFile, std::vector<std::string> iNames, bool iCommaSeparated)
        : m_File(iFile), m_Names(std::move(iNames)), m_Csv(iCommaSeparated)
    {
    }

    std::vector<double> Parse(std::string_view iText)
    {
        // A UTF-8 byte order mark, as spreadsheets write it.
        if (iText.substr(0, 3) == "\xEF\xBB\xBF")
            iText.remove_prefix(3);
        std::vector<double> values;
        std::size_t lineNumber = 0;
        while (!iText.empty()) {
            const std::size_t lineEnd = iText.find('\n');
            const std::string_view line = iText.substr(0, lineEnd);
            iText.remove_prefix(lineEnd == std::string_view::npos ? iText.size() : lineEnd + 1);
            ++lineNumber;
            ParseLine(line, lineNumber, values);
        }
        if (values.empty())
            throw InputError(m_File, "no points");
        return values;
    }

private:
    void ParseLine(std::string_view iLine, std::size_t iLineNumber, std::vector<double>& ioValues)
    {
        if (!m_Csv) {
            const std::size_t comment = iLine.find('#');
            if (comment != std::string_view::npos)
                iLine = iLine.substr(0, comment);
        }
        iLine = Trim(iLine);
        if (iLine.empty() || (m_Csv && iLine.front() == '#'))
            return;
        const std::vector<std::string_view> fields = Split(iLine);
        if (m_Csv && !m_SeenFirstLine) {
            m_SeenFirstLine = true;
            double ignored;
            if (!ParseNumber(fields[0], ignored)) {
                ReadHeader(fields, iLineNumber);
                return;
            }
        }
        m_SeenFirstLine = true;
        if (m_Columns.empty())
            for (std::size_t c = 0; c < m_Names.size(); ++c)
                m_Columns.push_back(c);
        if (m_HeaderFields != 0 && fields.size() != m_HeaderFields)
            Fail(iLineNumber, "expected " + std::to_string(m_HeaderFields) + " fields as in the header, found " +
                                  std::to_string(fields.size()));
        if (m_HeaderFields == 0 && fields.size() != m_Names.size())
            Fail(iLineNumber, "expected " + std::to_string(m_Names.size()) + " numbers (" + ColumnList(m_Names, " ") +
                                  "), found " + std::to_string(fields.size()));
        for (std::size_t c = 0; c < m_Names.size(); ++c) {
            const std::string_view field = Trim(fields[m_Columns[c]]);
            double value;
            if (!ParseNumber(field, value))
                Fail(iLineNumber, Quoted(field) + " is not a number");
            if (!std::isfinite(value))
                Fail(iLineNumber, "non-finite coordinate " + Quoted(field));
            ioValues.push_back(value);
        }
    }

    std::vector<std::string_view> Split(std::string_view iLine) const
    {
        std::vector<std::string_view> fields;
        if (m_Csv) {
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = iLine.find(',', start);
                fields.push_back(Trim(iLine.substr(start, comma - start)));
                if (comma == std::string_view::npos)
                    break;
                start = comma + 1;
            }
            return fields;
        }
        std::size_t start = 0;
        while (start < iLine.size()) {
            const std::size_t tokenStart = iLine.find_first_not_of(" \t\r\f\v", start);
            if (tokenStart == std::string_view::npos)
                break;
            const std::size_t tokenEnd = std::min(iLine.find_first_of(" \t\r\f\v", tokenStart), iLine.size());
            fields.push_back(iLine.substr(tokenStart, tokenEnd - tokenStart));
            start = tokenEnd;
        }
        return fields;
    }

    // Columns by name; a header without the names but with exactly as many
    // fields as coordinates ("X [mm],Y [mm],Z [mm]") is taken in order.
    void ReadHeader(const std::vector<std::string_view>& iFields, std::size_t iLineNumber)
    {
        m_HeaderFields = iFields.size();
        std::vector<std::size_t> columns;
        for (const std::string& name : m_Names) {
            const auto named = std::find_if(iFields.begin(), iFields.end(),
                                            [&](std::string_view field) { return Lower(Unquote(field)) == name; });
            if (named == iFields.end())
                break;
            columns.push_back(static_cast<std::size_t>(named - iFields.begin()));
        }
        if (columns.size() == m_Names.size())
            m_Columns = std::move(columns);
        else if (iFields.size() != m_Names.size())
            Fail(iLineNumber, "the header names no " + ColumnList(m_Names, ", ") + " columns");
    }

    static std::string Lower(std::string_view iText)
    {
        std::string lower(iText);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }

    static std::string_view Unquote(std::string_view iField)
    {
        if (iField.size() >= 2 && iField.front() == '"' && iField.back() == '"')
            return Trim(iField.substr(1, iField.size() - 2));
        return iField;
    }

    [[noreturn]] void Fail(std::size_t iLineNumber, const std::string& iProblem) const
    {
        throw InputError(m_File, "line " + std::to_string(iLineNumber) + ": " + iProblem);
    }

    std::filesystem::path m_File;
    std::vector<std::string> m_Names;
    bool m_Csv;
    bool m_SeenFirstLine = false;
    std::size_t m_HeaderFields = 0;
    std::vector<std::size_t> m_Columns;
};

bool IsTextPoints(const std::string& iExtension)
{
    return iExtension == ".xyz" || iExtension == ".txt" || iExtension == ".csv";
}

std::vector<double> ReadTextPoints(const std::filesystem::path& iFile, std::vector<std::string> iNames)
{
    const std::string text = ReadWholeFile(iFile);
    return TextPointParser(iFile, std::move(iNames), LowerExtension(iFile) == ".csv").Parse(text);
}

}  // namespace

std::vector<ORBMathPoint> ReadPoints(const std::filesystem::path& iFile)
{
    const std::string extension = LowerExtension(iFile);
    if (IsTextPoints(extension)) {
        const std::vector<double> values = ReadTextPoints(iFile, {"x", "y", "z"});
        std::vector<ORBMathPoint> points(values.size() / 3);
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i] = ORBMathPoint(values[3 * i], values[3 * i + 1], values[3 * i + 2]);
        return points;
    }
    std::vector<ORBMathPoint> points =
        extension == ".ply" ? ReadPlyVertices(iFile) : std::move(ReadMeshData(iFile).vertices);
    if (points.empty())
        throw InputError(iFile, "no points");
    return points;
}

std::vector<ORBMathPoint2D> ReadPlanePoints(const std::filesystem::path& iFile)
{
    if (!IsTextPoints(LowerExtension(iFile)))
        throw InputError(iFile, "plane points are read from .xyz, .txt or .csv files (u v per line)");
    const std::vector<double> values = ReadTextPoints(iFile, {"u", "v"});
    std::vector<ORBMathPoint2D> points(values.size() / 2);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = ORBMathPoint2D(values[2 * i], values[2 * i + 1]);
    return points;
}

}  // namespace polycompar
