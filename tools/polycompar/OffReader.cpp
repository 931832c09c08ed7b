/*
 * Parses OFF text into a polygon soup in one forward pass over a text cursor. The header sets the
 * coordinates per vertex and the two counts, the counts are compared with the bytes left, and only
 * then are vertices and faces read. That order matters: the later loops and reservations rely on
 * the checked counts. Every record is bound to its own line, so a short one is reported where it
 * stands instead of taking tokens from the next.
 */
#include "OffReader.h"

#include "TextScan.h"
#include "ToolErrors.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace polycompar {
namespace {

struct OffLayout {
    bool homogeneous = false;       // "4": x y z w per vertex
    bool dimensionFollows = false;  // "n": the dimension comes before the counts
};

// [ST][C][N][4][n]OFF, or "off"; nullopt for any other word.
std::optional<OffLayout> ParseKeyword(std::string_view iWord)
{
    // The lower-case word is accepted only whole: "coff" or "4off" falls through to the prefixes
    // and is refused.
    if (iWord == "off")
        return OffLayout{};
    // Removes the prefix from iWord when it is there and tells whether it was. The calls below
    // therefore fix the order of the prefixes: "CN4OFF" is reduced to "OFF", while "NCOFF" loses
    // its N, stops at "COFF" and gives nullopt. Case counts too, as "N" and "n" are different
    // prefixes.
    const auto take = [&iWord](std::string_view iPrefix) {
        if (!iWord.starts_with(iPrefix))
            return false;
        iWord.remove_prefix(iPrefix.size());
        return true;
    };
    take("ST");
    take("C");
    take("N");
    OffLayout layout;
    layout.homogeneous = take("4");
    layout.dimensionFollows = take("n");
    if (iWord != "OFF")
        return std::nullopt;
    return layout;
}

// A count as the truncation message shows it.
std::string CountText(std::string_view iToken)
{
    // Keeps a count of hundreds of digits from flooding the message: a token of 45 characters
    // shows its first 40 and "...".
    constexpr std::size_t kShown = 40;
    return iToken.size() > kShown ? std::string(iToken.substr(0, kShown)) + "..." : std::string(iToken);
}

class OffParser {
public:
    OffParser(const std::filesystem::path& iFile, std::string_view iBytes) : m_File(iFile), m_Text(iBytes, 1, '#') {}

    // Moves the result out of the parser, so it can be called once per object.
    PolygonSoup Read()
    {
        ReadHeader();
        CheckCountsAgainstSize();
        ReadVertices();
        ReadFaces();
        return std::move(m_Soup);
    }

private:
    // The Fail methods never return, which is what lets their callers dereference an optional
    // right after testing it.
    [[noreturn]] void FailUnreadable(const std::string& iProblem) const
    {
        throw InputError(m_File, "cannot be read as a mesh (" + iProblem + ")");
    }
    [[noreturn]] void FailAtLine(const std::string& iProblem) const
    {
        FailUnreadable("line " + std::to_string(m_Text.Line()) + ": " + iProblem);
    }
    [[noreturn]] void FailTruncated() const
    {
        throw InputError(m_File, "truncated data (the header announces " + m_VertexCountText + " vertices and " +
                                     m_FaceCountText + " faces, more than the file holds)");
    }

    // The keyword (optional), the dimension ("n" keywords), the counts line.
    void ReadHeader()
    {
        // The first word is either a keyword or, in a file without one, already the vertex count.
        // Whichever branch runs below, word must hold the vertex count when ReadCount is reached.
        std::string_view word = m_Text.NextToken();
        if (word.empty())
            FailUnreadable("no OFF header");
        if (const std::optional<OffLayout> layout = ParseKeyword(word)) {
            if (layout->homogeneous)
                m_NbCoordinates = 4;
            // Looks only at the keyword's own line first, where "BINARY" may stand. If that line
            // is finished, the next word comes from a following line.
            word = m_Text.NextTokenOnLine();
            if (word == "BINARY")
                FailAtLine("binary OFF is not read");
            if (word.empty())
                word = m_Text.NextToken();
            if (layout->dimensionFollows) {
                CheckDimension(word);
                word = m_Text.NextToken();
            }
        } else if (!ParseCount(word)) {
            FailAtLine(Quoted(word) + " is neither an OFF header nor a vertex count");
        }
        // ReadCount also refuses the empty word left when the file ends after the keyword or the
        // dimension.
        m_VertexCount = ReadCount(word, m_VertexCountText);
        m_FaceCount = ReadCount(m_Text.NextToken(), m_FaceCountText);
        // The edge count is optional, so it is looked for on this line only; a search across lines
        // would swallow the first coordinate of the first vertex. Its value is checked but not
        // kept.
        const std::string_view edges = m_Text.NextTokenOnLine();
        if (!edges.empty() && !ParseCount(edges))
            FailAtLine(Quoted(edges) + " is not an edge count");
        const std::string_view extra = m_Text.NextTokenOnLine();
        if (!extra.empty())
            FailAtLine("unexpected " + Quoted(extra) + " after the counts");
    }

    void CheckDimension(std::string_view iWord) const
    {
        if (iWord.empty())
            FailUnreadable("the file ends before the dimension");
        const std::optional<std::uint64_t> dimension = ParseCount(iWord);
        if (!dimension)
            FailAtLine(Quoted(iWord) + " is not a dimension");
        if (*dimension != 3)
            FailAtLine("vertices of dimension " + CountText(iWord) + " are not read (only 3)");
    }

    std::uint64_t ReadCount(std::string_view iWord, std::string& oText) const
    {
        if (iWord.empty())
            FailUnreadable("the file ends before the counts");
        const std::optional<std::uint64_t> count = ParseCount(iWord);
        if (!count)
            FailAtLine(Quoted(iWord) + " is not a count");
        // The text is kept beside the number because FailTruncated quotes the counts as the file
        // wrote them.
        oText = CountText(iWord);
        return *count;
    }

    // Before anything is sized or looped over by the counts: a vertex takes
    // at least a character and a separator per coordinate, a face at least
    // its vertex count and a line break (the last line may lack its break).
    void CheckCountsAgainstSize() const
    {
        // The added 1 stands for the line break the last line may lack. With 20 bytes left,
        // available is 21: up to 21 / 6 = 3 vertices of three coordinates pass, and after them 21
        // - 18 = 3 bytes leave room for 3 / 2 = 1 face.
        std::uint64_t available = m_Text.RemainingBytes() + 1;
        const std::uint64_t vertexBytes = 2 * m_NbCoordinates;
        // Dividing the bytes instead of multiplying the count keeps a huge count from overflowing.
        // Once this test has passed, the product below is at most available, so the subtraction
        // cannot wrap.
        if (m_VertexCount > available / vertexBytes)
            FailTruncated();
        available -= m_VertexCount * vertexBytes;
        if (m_FaceCount > available / 2)
            FailTruncated();
    }

    // The first token of the next record, which starts a line of its own.
    std::string_view FirstTokenOfRecord()
    {
        // Moves on to a later line if needed. No token at all means the file ended before the
        // announced records did, even though the counts passed the size check, which is only a
        // lower bound.
        const std::string_view token = m_Text.NextToken();
        if (token.empty())
            FailTruncated();
        return token;
    }

    double Coordinate(std::string_view iToken) const
    {
        const std::optional<double> value = ParseReal(iToken);
        if (!value)
            FailAtLine(Quoted(iToken) + " is not a number");
        return *value;
    }

    void ReadVertices()
    {
        m_Soup.vertices.reserve(m_VertexCount);  // checked against the file's size
        for (std::uint64_t v = 0; v < m_VertexCount; ++v) {
            // The fourth value starts at 1, so a vertex of three coordinates is unchanged by the
            // division by w below. With "4", the line "2 4 6 2" becomes the point (1, 2, 3).
            double coordinates[4] = {Coordinate(FirstTokenOfRecord()), 0.0, 0.0, 1.0};
            for (int k = 1; k < m_NbCoordinates; ++k) {
                // Stays on the vertex's line, so a vertex lacking a coordinate fails here and does
                // not borrow one from the next vertex.
                const std::string_view token = m_Text.NextTokenOnLine();
                if (token.empty())
                    FailAtLine("expected " + std::to_string(m_NbCoordinates) + " coordinates, found " +
                               std::to_string(k));
                coordinates[k] = Coordinate(token);
            }
            m_Text.SkipRestOfLine();
            const double w = coordinates[3];
            m_Soup.vertices.emplace_back(coordinates[0] / w, coordinates[1] / w, coordinates[2] / w);
        }
    }

    void ReadFaces()
    {
        m_Soup.cornerCounts.reserve(m_FaceCount);  // checked against the file's size
        for (std::uint64_t f = 0; f < m_FaceCount; ++f) {
            const std::string_view first = FirstTokenOfRecord();
            const std::optional<std::uint64_t> nbCorners = ParseCount(first);
            if (!nbCorners)
                FailAtLine(Quoted(first) + " is not the vertex count of a face");
            // cornerCounts stores 32-bit values; this test is what makes the narrowing cast at the
            // end of the loop lossless.
            if (*nbCorners > std::numeric_limits<std::uint32_t>::max())
                FailAtLine("a face of more than 4294967295 vertices");
            // Each corner must be on the line: the loop ends with the line
            // whatever the count says.
            for (std::uint64_t k = 0; k < *nbCorners; ++k) {
                const std::string_view token = m_Text.NextTokenOnLine();
                if (token.empty())
                    FailAtLine("the face announces " + std::to_string(*nbCorners) + " vertices, the line holds " +
                               std::to_string(k));
                // The index is read as a signed number and is not compared with m_VertexCount
                // here. Whoever uses the soup has to check its range.
                const std::optional<std::int64_t> index = ParseInteger(token);
                if (!index)
                    FailAtLine(Quoted(token) + " is not a vertex index");
                m_Soup.corners.push_back(*index);
            }
            // corners is one flat list over all faces, and these counts tell where each face ends:
            // a triangle and then a quad give 7 corners and the counts 3, 4. Exactly this many
            // corners were pushed just above, which keeps the two lists in step.
            m_Soup.cornerCounts.push_back(static_cast<std::uint32_t>(*nbCorners));
            m_Text.SkipRestOfLine();
        }
    }

    std::filesystem::path m_File;
    TextCursor m_Text;
    int m_NbCoordinates = 3;
    std::uint64_t m_VertexCount = 0;
    std::uint64_t m_FaceCount = 0;
    std::string m_VertexCountText;
    std::string m_FaceCountText;
    PolygonSoup m_Soup;
};

}  // namespace

PolygonSoup ParseOffPolygons(const std::filesystem::path& iFile, std::string_view iBytes)
{
    return OffParser(iFile, iBytes).Read();
}

}  // namespace polycompar
