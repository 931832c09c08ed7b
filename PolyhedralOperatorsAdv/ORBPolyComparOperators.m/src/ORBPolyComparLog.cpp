/*
 * Joins prefix, colour changes, message and source location into one string with Cat, then passes
 * it to the console stream in a single insertion. Error and Warning share Location for their
 * ending, and NullPointer only words its message before going through Error.
 */
#include "ORBPolyComparLog.h"

#include "ORBMathStream.h"

namespace PolyComparLog {
namespace {
std::string Colour(int c) { return ORBKRNOutputColor::SetTextColor(c, 0); }

std::string Location(std::string_view function, std::string_view source, int line,
                     std::string_view intro)
{
    // Closes the parenthesis that the intro opens, so an intro without one would leave the line
    // unbalanced.
    return Cat(intro, function, " / Source : ", BuildPath(source), " / Line : ", line, ")\n");
}
}  // namespace

std::string BuildPath(std::string_view source)
{
    // The extension is added here: the source is passed as "ORBPolyComparLog", not
    // "ORBPolyComparLog.cpp".
    return Cat("PolyhedralOperatorsAdv/ORBPolyComparOperators.m/src/", source, ".cpp");
}

void Error(std::string_view message, std::string_view function, std::string_view source, int line)
{
    ORBKRNOutput::GetOut() << Cat(Colour(12), "[E] ", message,
                                  Location(function, source, line, " ( Error happened in function "),
                                  Colour(7));
}

void NullPointer(std::string_view member, std::string_view function, std::string_view source,
                 int line)
{
    Error(Cat("Error Null Pointer : (", member, ")"), function, source, line);
}

void Warning(std::string_view message, std::string_view function, std::string_view source,
             int line)
{
    // Colour 7 returns right after the tag, so only the tag is coloured, whereas Error colours its
    // whole line.
    ORBKRNOutput::GetOut() << Cat(Colour(14), "[w] ", Colour(7), message,
                                  Location(function, source, line, " ( Warning In function "));
}

void Info(std::string_view text)
{
    ORBKRNOutput::GetOut() << Cat(Colour(13), "[i] ", Colour(7), text, "\n");
}

void InfoSeconds(std::string_view text, float seconds)
{
    ORBKRNOutput::GetOut() << Cat(Colour(13), "[i] ", Colour(7), text, seconds, "s\n");
}

void Plain(std::string_view text) { ORBKRNOutput::GetOut() << text; }

}  // namespace PolyComparLog
