/*
 * Walks a text token by token and turns tokens into numbers or printable quotes. The cursor keeps
 * one position and one line number; NextToken and NextTokenOnLine share the same blank-skipping
 * and token-taking steps, but only NextToken crosses a line break. Tokens are views into the
 * caller's text, so that text must outlive them. The parsers judge whole tokens and answer bad
 * syntax with nullopt instead of throwing.
 */
#include "TextScan.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace polycompar {
namespace {

bool IsBlank(char iChar)
{
    // '\n' is not among them: NextToken must stop at each line break to count it.
    return iChar == ' ' || iChar == '\t' || iChar == '\r' || iChar == '\v' || iChar == '\f';
}

}  // namespace

TextCursor::TextCursor(std::string_view iText, std::size_t iFirstLine, char iComment)
    : m_Text(iText), m_Line(iFirstLine), m_Comment(iComment)
{
}

void TextCursor::SkipBlanksOnLine()
{
    while (m_Position < m_Text.size() && IsBlank(m_Text[m_Position]))
        ++m_Position;
    if (m_Comment != '\0' && m_Position < m_Text.size() && m_Text[m_Position] == m_Comment)
        SkipRestOfLine();
}

void TextCursor::SkipRestOfLine()
{
    // Stops before the '\n', so that NextToken still counts the line.
    while (m_Position < m_Text.size() && m_Text[m_Position] != '\n')
        ++m_Position;
}

std::string_view TextCursor::TakeToken()
{
    const std::size_t start = m_Position;
    while (m_Position < m_Text.size() && m_Text[m_Position] != '\n' && !IsBlank(m_Text[m_Position]) &&
           (m_Comment == '\0' || m_Text[m_Position] != m_Comment))
        ++m_Position;
    return m_Text.substr(start, m_Position - start);
}

std::string_view TextCursor::NextTokenOnLine()
{
    SkipBlanksOnLine();
    return TakeToken();
}

std::string_view TextCursor::NextToken()
{
    for (;;) {
        SkipBlanksOnLine();
        if (m_Position >= m_Text.size())
            return {};
        // The skip has passed blanks and comments, so a token of at least one character starts
        // here; an empty result therefore means only the end of the text.
        if (m_Text[m_Position] != '\n')
            return TakeToken();
        ++m_Position;
        ++m_Line;
    }
}

std::optional<double> ParseReal(std::string_view iToken)
{
    // from_chars refuses the '+' that C's strtod and most writers accept.
    if (!iToken.empty() && iToken.front() == '+') {
        iToken.remove_prefix(1);
        // Without this, "+-4" would lose its '+' and parse as -4.
        if (!iToken.empty() && (iToken.front() == '+' || iToken.front() == '-'))
            return std::nullopt;
    }
    double value = 0.0;
    const char* end = iToken.data() + iToken.size();
    const auto [stop, error] = std::from_chars(iToken.data(), end, value);
    // Tested before the range error, so "1e999x" is refused while "1e999" goes on to become
    // infinity.
    if (iToken.empty() || stop != end)
        return std::nullopt;
    // A magnitude beyond double: from_chars leaves the value alone; like
    // strtod (and the other readers), take the infinity or the zero.
    if (error == std::errc::result_out_of_range)
        return std::strtod(std::string(iToken).c_str(), nullptr);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> ParseInteger(std::string_view iToken)
{
    if (!iToken.empty() && iToken.front() == '+')
        iToken.remove_prefix(1);
    std::int64_t value = 0;
    const char* end = iToken.data() + iToken.size();
    const auto [stop, error] = std::from_chars(iToken.data(), end, value);
    if (iToken.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> ParseCount(std::string_view iToken)
{
    // With nothing but digits left, from_chars can fail only by overflow: 18446744073709551616 is
    // one too many and yields 18446744073709551615.
    if (iToken.empty() || iToken.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [stop, error] = std::from_chars(iToken.data(), iToken.data() + iToken.size(), value);
    if (error == std::errc::result_out_of_range)
        return std::numeric_limits<std::uint64_t>::max();
    return value;
}

std::string Quoted(std::string_view iToken)
{
    constexpr std::size_t kShown = 40;
    std::string text = "'";
    for (std::size_t i = 0; i < iToken.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(iToken[i]);
        // The backslash is escaped too, as \x5C, so a \x in the message always stands for an
        // escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            text += escaped;
        }
    }
    if (iToken.size() > kShown)
        text += "...";
    return text + "'";
}

std::string FormatNumber(double iValue)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", iValue);
    return text;
}

}  // namespace polycompar
