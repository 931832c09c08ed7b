#pragma once
// The one helper that writes the library's console lines (errors, warnings,
// information lines) in their fixed formats. Each line is built whole and
// written in one piece, so lines from worker threads never interleave.

#include <sstream>
#include <string>
#include <string_view>

namespace PolyComparLog {

// "PolyhedralOperatorsAdv/ORBPolyComparOperators.m/src/" + source + ".cpp":
// the build path named in error and warning lines. `source` is the source
// file's base name, which is the class it implements.
std::string BuildPath(std::string_view source);

// In colour 12: "[E] " + message + " ( Error happened in function " +
// function + " / Source : " + build path + " / Line : " + line + ")\n", then
// colour 7.
void Error(std::string_view message, std::string_view function, std::string_view source, int line);

// Error with the message "Error Null Pointer : (" + member + ")".
void NullPointer(std::string_view member, std::string_view function, std::string_view source,
                 int line);

// "[w] " in colour 14, then in colour 7: message + " ( Warning In function " +
// function + " / Source : " + build path + " / Line : " + line + ")\n".
void Warning(std::string_view message, std::string_view function, std::string_view source,
             int line);

// "[i] " in colour 13, then in colour 7 the text and "\n".
void Info(std::string_view text);

// "[i] " in colour 13, then in colour 7 the text, the seconds and "s\n".
void InfoSeconds(std::string_view text, float seconds);

// Plain text, no prefix or colour, written in one piece.
void Plain(std::string_view text);

// Concatenates anything streamable with the console's number format.
template <class... Args>
std::string Cat(const Args&... args)
{
    std::ostringstream os;
    (os << ... << args);
    return os.str();
}

}  // namespace PolyComparLog
