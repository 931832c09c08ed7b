/*
 * Reads lists of 3D or 2D points from files; the extension decides between the text parser and the
 * PLY or mesh readers. Text is loaded whole and walked line by line by TextPointParser. The first
 * line with content settles the separator, the number of fields and, through a header or by
 * position, the column of each coordinate; later data lines are held to that layout. The layout
 * stays in the parser's members, so one parser serves one file, and Note has its answer once Parse
 * has run. The parser returns a flat run of coordinates, which ReadPoints groups by three and
 * ReadPlanePoints by two.
 */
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
#include <optional>
#include <string>
#include <string_view>

namespace polycompar {
namespace {

std::string ReadWholeFile(const std::filesystem::path& iFile)
{
    CheckReadableFile(iFile);
    std::ifstream in(iFile, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. Carriage
    // returns of Windows line ends stay in the text; Trim drops them later.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw InputError(iFile, "read error");
    return text;
}

// The result is a view into the caller's characters, not a copy, so it lasts only as long as they
// do. Text of blanks alone gives an empty view.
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
    // std::from_chars takes a leading '-' but no '+', so one '+' is dropped first. A "+" alone
    // becomes empty and is refused below.
    if (!iToken.empty() && iToken.front() == '+')
        iToken.remove_prefix(1);
    const char* end = iToken.data() + iToken.size();
    // std::from_chars ignores the locale: the decimal mark is '.' on every machine. It also reads
    // "inf" and "nan", which is why ParseLine tests for finite values afterwards.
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

std::string Lower(std::string_view iText)
{
    std::string lower(iText);
    // std::tolower is undefined for negative values, which a plain char above 127 can be, hence
    // the cast to unsigned char.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool IsAlphanumeric(char iChar)
{
    return std::isalnum(static_cast<unsigned char>(iChar)) != 0;
}

// A header field as a name: without quotes, without the "//" some programs
// put before the first name.
std::string NameOf(std::string_view iField)
{
    // The order matters: the slashes go first, then the quotes, so that //"X" ends up as x. Lower
    // case at the end makes the later comparison of names ignore case.
    if (iField.substr(0, 2) == "//")
        iField = Trim(iField.substr(2));
    if (iField.size() >= 2 && iField.front() == '"' && iField.back() == '"')
        iField = Trim(iField.substr(1, iField.size() - 2));
    return Lower(iField);
}

// "x", or "x" followed by a unit or note ("x [mm]", "x(mm)", "x_mm").
bool NamesCoordinate(const std::string& iName, const std::string& iCoordinate, bool iExactly)
{
    if (iName == iCoordinate)
        return true;
    // The character after the coordinate decides: "x_mm" names x because '_' is neither letter nor
    // digit, while "xyz" and "x2" do not. The size test comes first so that this character exists.
    return !iExactly && iName.size() > iCoordinate.size() && iName.compare(0, iCoordinate.size(), iCoordinate) == 0 &&
           !IsAlphanumeric(iName[iCoordinate.size()]);
}

enum class Separator { Blanks, Comma, Semicolon };

// Numbers by line: every point has iNames.size() coordinates, appended to
// the values in that order.
class TextPointParser {
public:
    // The parser keeps a reference to iChoice, so the caller's list must outlive it. When not
    // empty, the list needs one entry per coordinate, because ParseLine looks up m_Columns by
    // coordinate.
    TextPointParser(const std::filesystem::path& iFile, std::vector<std::string> iNames, const ColumnChoice& iChoice)
        : m_File(iFile),
          m_Names(std::move(iNames)),
          m_Choice(iChoice),
          m_Csv(LowerExtension(iFile) == ".csv"),
          m_Pts(LowerExtension(iFile) == ".pts")
    {
    }

    // Returns the coordinates point after point. ParseLine appends a full set of m_Names.size()
    // values or throws, so the size is a multiple of that count whenever this returns.
    std::vector<double> Parse(std::string_view iText)
    {
        // A UTF-8 byte order mark, as spreadsheets write it.
        if (iText.substr(0, 3) == "\xEF\xBB\xBF")
            iText.remove_prefix(3);
        std::vector<double> values;
        std::size_t lineNumber = 0;
        while (!iText.empty()) {
            // The last line may lack its line feed: find then gives npos, substr takes all that is
            // left and the text becomes empty, which ends the loop.
            const std::size_t lineEnd = iText.find('\n');
            const std::string_view line = iText.substr(0, lineEnd);
            iText.remove_prefix(lineEnd == std::string_view::npos ? iText.size() : lineEnd + 1);
            // Blank and comment lines are counted too, so the number in an error message matches
            // what a text editor shows.
            ++lineNumber;
            ParseLine(line, lineNumber, values);
        }
        // A file with nothing but comments, or with a header and no data, ends up here.
        if (values.empty())
            throw InputError(m_File, "no points (expected one point a line: " + ColumnList(m_Names, " ") +
                                         ", separated by blanks, ',' or ';')");
        return values;
    }

    // Said once: the columns that were read by position and how many were
    // not (a header's names say it already).
    std::string Note() const
    {
        // With no more fields than coordinates there is nothing to report. For five numbers a line
        // and no header, the note says that x y z were read from columns 1 2 3 of 5.
        if (m_FieldCount <= m_Names.size() || (m_HasHeader && m_Choice.empty()))
            return "";
        std::string columns;
        for (const std::size_t column : m_Columns) {
            if (!columns.empty())
                columns += ' ';
            // Columns are stored from 0 but shown from 1, as --columns takes them.
            columns += std::to_string(column + 1);
        }
        return m_File.string() + ": " + ColumnList(m_Names, " ") + " read from columns " + columns + " of " +
               std::to_string(m_FieldCount) + ", the other columns ignored (--columns chooses others)";
    }

private:
    void ParseLine(std::string_view iLine, std::size_t iLineNumber, std::vector<double>& ioValues)
    {
        // In .csv a '#' inside a line is kept as part of a field, for instance in a column name;
        // elsewhere it cuts off the rest of the line.
        if (!m_Csv) {
            const std::size_t comment = iLine.find('#');
            if (comment != std::string_view::npos)
                iLine = iLine.substr(0, comment);
        }
        iLine = Trim(iLine);
        if (iLine.empty() || iLine.front() == '#')
            return;
        // The semicolon is looked for first because such files may use ',' inside numbers:
        // "1,5;2,5;3,5" is three fields, not four. The choice is made while no layout is known and
        // then stays for the whole file.
        if (m_FieldCount == 0)
            m_Separator = iLine.find(';') != std::string_view::npos   ? Separator::Semicolon
                          : iLine.find(',') != std::string_view::npos ? Separator::Comma
                                                                      : Separator::Blanks;
        const std::vector<std::string_view> fields = Split(iLine);
        double first;
        // This test stands before the layout is fixed, so a count on the first line of a .pts file
        // does not make it a file of one field per line. It also passes over counts further down,
        // between blocks of points.
        if (m_Pts && fields.size() == 1 && ParseNumber(fields[0], first) && first == std::floor(first))
            return;
        if (m_FieldCount == 0) {
            m_FieldCount = fields.size();
            // The first field alone tells a header from data: if it is no number, even with a
            // decimal comma, the line is taken as column names. A line of data goes on to be read
            // as the first point.
            if (!ParseNumber(fields[0], first) && !ParseNumber(Decimal(fields[0]), first)) {
                ReadHeader(fields, iLineNumber);
                return;
            }
            ChooseUnnamedColumns(iLineNumber);
        }
        // The whole line is compared, ignored columns included, so a missing field cannot shift
        // the coordinates unnoticed. A separator at the end counts as well: "1,2,3," has four
        // fields.
        if (fields.size() != m_FieldCount)
            Fail(iLineNumber, m_HasHeader ? "expected " + std::to_string(m_FieldCount) + " fields as in the header, found " +
                                                std::to_string(fields.size())
                              : m_FieldCount == m_Names.size()
                                  ? "expected " + std::to_string(m_Names.size()) + " numbers (" +
                                        ColumnList(m_Names, " ") + "), found " + std::to_string(fields.size())
                                  : "expected " + std::to_string(m_FieldCount) + " numbers as on the first line, found " +
                                        std::to_string(fields.size()));
        for (std::size_t c = 0; c < m_Names.size(); ++c) {
            // The index is within bounds because each entry of m_Columns was checked against the
            // first line, and this line has just been found to have as many fields.
            const std::string_view field = fields[m_Columns[c]];
            double value;
            // The field is tried as it stands and then with a decimal comma replaced, so both
            // "1.5" and "1,5" are read between semicolons. A value too large for a double fails
            // both attempts.
            if (!ParseNumber(field, value) && !ParseNumber(Decimal(field), value))
                Fail(iLineNumber, Quoted(field) + " is not a number (such as -2.5 or 1e-3)");
            if (!std::isfinite(value))
                Fail(iLineNumber, "non-finite coordinate " + Quoted(field));
            ioValues.push_back(value);
        }
    }

    // With ';' between fields, ',' is the decimal mark of many locales.
    std::string Decimal(std::string_view iField) const
    {
        std::string field(iField);
        if (m_Separator == Separator::Semicolon)
            std::replace(field.begin(), field.end(), ',', '.');
        return field;
    }

    // Commas and semicolons each end a field, so "1,,3" has an empty one in the middle, whereas a
    // run of blanks counts as one separator. The fields are views into the line, without copies. A
    // line that is not empty after trimming gives at least one field, which ParseLine relies on
    // when it looks at fields[0].
    std::vector<std::string_view> Split(std::string_view iLine) const
    {
        std::vector<std::string_view> fields;
        if (m_Separator != Separator::Blanks) {
            const char separator = m_Separator == Separator::Comma ? ',' : ';';
            std::size_t start = 0;
            for (;;) {
                const std::size_t end = iLine.find(separator, start);
                // For the last field end is npos; the length is then larger than what remains and
                // substr cuts it to the end of the line.
                fields.push_back(Trim(iLine.substr(start, end - start)));
                if (end == std::string_view::npos)
                    break;
                start = end + 1;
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

    // A column number of --columns, checked against the first line.
    std::size_t ChosenColumn(const std::string& iChoice, std::size_t iLineNumber) const
    {
        std::size_t column = 0;
        // Reading into an unsigned type refuses "-1", and the comparison with the end refuses
        // "2a".
        const auto [end, error] = std::from_chars(iChoice.data(), iChoice.data() + iChoice.size(), column);
        if (error != std::errc() || end != iChoice.data() + iChoice.size())
            Fail(iLineNumber, "--columns names " + Quoted(iChoice) +
                                  " but the file has no header line of column names: give column numbers (1 is the first)");
        // Zero must be turned away before the subtraction below, which would wrap round to a huge
        // index. In a line of five fields "5" gives index 4 and "6" fails.
        if (column < 1 || column > m_FieldCount)
            Fail(iLineNumber, "--columns asks for column " + iChoice + ", the line has " + std::to_string(m_FieldCount));
        return column - 1;
    }

    void ChooseUnnamedColumns(std::size_t iLineNumber)
    {
        if (!m_Choice.empty()) {
            for (const std::string& choice : m_Choice)
                m_Columns.push_back(ChosenColumn(choice, iLineNumber));
            return;
        }
        // Without a choice the first columns are taken, so extra fields are allowed but missing
        // ones are not.
        if (m_FieldCount < m_Names.size())
            Fail(iLineNumber, "expected " + std::to_string(m_Names.size()) + " numbers (" + ColumnList(m_Names, " ") +
                                  "), found " + std::to_string(m_FieldCount));
        for (std::size_t c = 0; c < m_Names.size(); ++c)
            m_Columns.push_back(c);
    }

    std::optional<std::size_t> NamedColumn(const std::vector<std::string>& iHeader, const std::string& iName) const
    {
        // The whole header is searched for the exact name before a name with a suffix is accepted:
        // with "x_old,x" the coordinate x is the second column. Among equal names the first wins.
        for (const bool exactly : {true, false})
            for (std::size_t c = 0; c < iHeader.size(); ++c)
                if (NamesCoordinate(iHeader[c], iName, exactly))
                    return c;
        return std::nullopt;
    }

    // Columns by name; a header without the names but with exactly as many
    // fields as coordinates ("Easting,Northing,Height") is taken in order.
    void ReadHeader(const std::vector<std::string_view>& iFields, std::size_t iLineNumber)
    {
        m_HasHeader = true;
        std::vector<std::string> header;
        for (const std::string_view field : iFields)
            header.push_back(NameOf(field));
        const std::vector<std::string>& wanted = m_Choice.empty() ? m_Names : m_Choice;
        for (const std::string& name : wanted) {
            std::optional<std::size_t> column = NamedColumn(header, Lower(name));
            // A choice is tried as a name first and as a number only when no column has that name,
            // so numbers can also be used on a file with a header.
            if (!column && !m_Choice.empty())
                column = ChosenColumn(name, iLineNumber);
            if (!column)
                break;
            m_Columns.push_back(*column);
        }
        if (m_Columns.size() == m_Names.size())
            return;
        // Some names may have been found before one was missing. With "x,north,height" the column
        // of x is dropped again, and then all three are taken in order.
        m_Columns.clear();
        if (iFields.size() != m_Names.size())
            Fail(iLineNumber, "the header names no " + ColumnList(m_Names, ", ") + " columns (it names " +
                                  ColumnList(header, ", ") + "): name them so, or choose them with --columns");
        for (std::size_t c = 0; c < m_Names.size(); ++c)
            m_Columns.push_back(c);
    }

    [[noreturn]] void Fail(std::size_t iLineNumber, const std::string& iProblem) const
    {
        throw InputError(m_File, "line " + std::to_string(iLineNumber) + ": " + iProblem);
    }

    std::filesystem::path m_File;
    std::vector<std::string> m_Names;
    const ColumnChoice& m_Choice;
    bool m_Csv;
    bool m_Pts;
    Separator m_Separator = Separator::Blanks;
    bool m_HasHeader = false;
    std::size_t m_FieldCount = 0;  // 0 before the first line
    // One index from 0 per coordinate, in the order of m_Names; filled from the first line of
    // content and then left alone.
    std::vector<std::size_t> m_Columns;
};

std::vector<double> ReadTextPoints(const std::filesystem::path& iFile, std::vector<std::string> iNames,
                                   const ColumnChoice& iChoice, std::string* oNote)
{
    const std::string text = ReadWholeFile(iFile);
    TextPointParser parser(iFile, std::move(iNames), iChoice);
    // The parser works on views into text, but the values it returns are plain numbers, so nothing
    // refers to text after this function ends.
    std::vector<double> values = parser.Parse(text);
    if (oNote)
        *oNote = parser.Note();
    return values;
}

}  // namespace

const char* const kPointsFormats =
    ".xyz, .txt, .asc, .pts or .csv (x y z per line, an optional header line of column names), "
    ".ply (its vertices) or a mesh file (its vertices)";

bool IsTextPointsFile(const std::filesystem::path& iFile)
{
    const std::string extension = LowerExtension(iFile);
    return extension == ".xyz" || extension == ".txt" || extension == ".csv" || extension == ".asc" ||
           extension == ".pts";
}

std::vector<ORBMathPoint> ReadPoints(const std::filesystem::path& iFile, const ColumnChoice& iColumns,
                                     std::string* oNote)
{
    if (IsTextPointsFile(iFile)) {
        const std::vector<double> values = ReadTextPoints(iFile, {"x", "y", "z"}, iColumns, oNote);
        // The division leaves no remainder, since every point contributed x, y and z. Parse has
        // already refused a file without points.
        std::vector<ORBMathPoint> points(values.size() / 3);
        for (std::size_t i = 0; i < points.size(); ++i)
            points[i] = ORBMathPoint(values[3 * i], values[3 * i + 1], values[3 * i + 2]);
        return points;
    }
    // A column choice has no meaning for a mesh or .ply file; it is refused so that the user does
    // not believe it was applied.
    if (!iColumns.empty())
        throw InputError(iFile, "--columns chooses columns of text points files: " + std::string(kPointsFormats));
    std::vector<ORBMathPoint> points;
    try {
        // Only the vertices are taken from a mesh. An extension unknown to the mesh reader comes
        // back as UnknownFormatError and is reported again with the list of points formats.
        points = LowerExtension(iFile) == ".ply" ? ReadPlyVertices(iFile) : std::move(ReadMeshData(iFile).vertices);
    } catch (const UnknownFormatError&) {
        throw InputError(iFile, std::string("unknown points format: points are read from ") + kPointsFormats);
    }
    if (points.empty())
        throw InputError(iFile, "no points");
    return points;
}

std::vector<ORBMathPoint2D> ReadPlanePoints(const std::filesystem::path& iFile, const ColumnChoice& iColumns,
                                            std::string* oNote)
{
    // Meshes and .ply files are refused here because their vertices have three coordinates and
    // nothing says which two to use.
    if (!IsTextPointsFile(iFile))
        throw InputError(iFile, "plane points are read from .xyz, .txt, .asc, .pts or .csv files (u v per line)");
    const std::vector<double> values = ReadTextPoints(iFile, {"u", "v"}, iColumns, oNote);
    std::vector<ORBMathPoint2D> points(values.size() / 2);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = ORBMathPoint2D(values[2 * i], values[2 * i + 1]);
    return points;
}

}  // namespace polycompar
