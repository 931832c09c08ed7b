/*
 * Pins down the scanning helpers one by one: the number parsers hand back an empty optional for
 * malformed text, Quoted turns raw bytes into a short printable string, and TextCursor walks a
 * buffer while counting lines. The cases work on literals and share no state, so they can run in
 * any order.
 */
#include "TextScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace polycompar;

namespace {

TEST(TextScanTest, ParsesRealsAsWritersWriteThem)
{
    EXPECT_EQ(ParseReal("+4"), 4.0);
    EXPECT_EQ(ParseReal("-2.5e3"), -2500.0);
    EXPECT_EQ(ParseReal("0.1"), 0.1);
    // Beyond double: an infinity or a zero, as strtod gives.
    EXPECT_EQ(ParseReal("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseReal("-1e999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseReal("1e-999"), 0.0);
    EXPECT_TRUE(std::isnan(*ParseReal("nan")));
    for (const char* bad : {"", "+", "+-1", "++1", "1,5", "0x10", "1e", "one", "1 "})
        EXPECT_FALSE(ParseReal(bad).has_value()) << "'" << bad << "'";
}

TEST(TextScanTest, ParsesCountsAndIndices)
{
    EXPECT_EQ(ParseCount("0"), 0u);
    EXPECT_EQ(ParseCount("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    // Too large for 64 bits: the largest count, which no file backs.
    EXPECT_EQ(ParseCount("99999999999999999999999999"), std::numeric_limits<std::uint64_t>::max());
    for (const char* bad : {"", "-1", "+1", "1.0", "1e3", "3a"})
        EXPECT_FALSE(ParseCount(bad).has_value()) << "'" << bad << "'";

    EXPECT_EQ(ParseInteger("-7"), -7);
    EXPECT_EQ(ParseInteger("+7"), 7);
    // Too large a value is refused here, whereas ParseCount clamps it.
    for (const char* bad : {"", "1.0", "99999999999999999999", "-"})
        EXPECT_FALSE(ParseInteger(bad).has_value()) << "'" << bad << "'";
}

TEST(TextScanTest, QuotesFileBytesOnOneShortLine)
{
    EXPECT_EQ(Quoted("abc"), "'abc'");
    // The length of 5 is passed by hand because the embedded zero byte would end a plain C string
    // after 'a'.
    EXPECT_EQ(Quoted(std::string_view("a\0\n\\\xff", 5)), "'a\\x00\\x0A\\x5C\\xFF'");
    EXPECT_EQ(Quoted(std::string(50, 'x')), "'" + std::string(40, 'x') + "...'");
}

// Tokens, their lines, comments and CRLF line breaks.
TEST(TextScanTest, CursorNamesTheLineOfEachToken)
{
    TextCursor cursor("a b # c d\r\n\n  e\r\nf g\n", 7, '#');
    EXPECT_EQ(cursor.NextTokenOnLine(), "a");
    EXPECT_EQ(cursor.NextTokenOnLine(), "b");
    EXPECT_EQ(cursor.NextTokenOnLine(), "");  // the comment ends the line
    EXPECT_EQ(cursor.Line(), 7u);
    EXPECT_EQ(cursor.NextToken(), "e");
    EXPECT_EQ(cursor.Line(), 9u);
    EXPECT_EQ(cursor.NextToken(), "f");
    // SkipRestOfLine stops in front of the line break: the line is still 10, and the one byte left
    // is that break.
    cursor.SkipRestOfLine();
    EXPECT_EQ(cursor.Line(), 10u);
    EXPECT_EQ(cursor.RemainingBytes(), 1u);
    EXPECT_EQ(cursor.NextToken(), "");
}

}  // namespace
