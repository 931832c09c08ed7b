#pragma once
// Scanning the text formats that the tool reads by hand (ASCII PLY, OFF):
// whitespace-separated tokens with the line numbers that messages name,
// numbers parsed without locale, and file text quoted safely into a
// one-line message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace polycompar {

// A read position in a text. '\r' counts as a blank, so "\r\n" files read
// like "\n" files.
class TextCursor {
public:
    // iFirstLine: the number of the line that iText starts on. iComment: the
    // character that starts a comment running to the end of its line, or
    // '\0' for none.
    TextCursor(std::string_view iText, std::size_t iFirstLine, char iComment = '\0');

    // The next token, on this line or a later one; empty at the end of the
    // text.
    std::string_view NextToken();
    // The next token of the current line; empty at its end (the line break
    // is not passed, so Line() stays).
    std::string_view NextTokenOnLine();
    // Passes whatever the current line still holds, up to its line break.
    void SkipRestOfLine();

    // The line of the last token read (or of the position).
    std::size_t Line() const { return m_Line; }
    std::size_t RemainingBytes() const { return m_Text.size() - m_Position; }

private:
    void SkipBlanksOnLine();
    std::string_view TakeToken();

    std::string_view m_Text;
    std::size_t m_Position = 0;
    std::size_t m_Line;
    char m_Comment;
};

// A decimal real ("1", "-2.5e3", "+4", "nan", "inf"); nullopt for anything
// else, including trailing characters.
std::optional<double> ParseReal(std::string_view iToken);

// A decimal integer with an optional sign; nullopt when it does not fit 64
// bits or is not an integer.
std::optional<std::int64_t> ParseInteger(std::string_view iToken);

// A count: decimal digits only. One too large for 64 bits saturates to the
// largest value (more than any file can back), so that the caller reports
// it as a count the file cannot hold rather than as a syntax error.
std::optional<std::uint64_t> ParseCount(std::string_view iToken);

// For messages: the token between single quotes, bytes outside printable
// ASCII as \xNN, cut after 40 characters.
std::string Quoted(std::string_view iToken);

// A number as a message shows it: integers in full, others with 17
// significant digits.
std::string FormatNumber(double iValue);

}  // namespace polycompar
