#pragma once
// The console stream shared by all operators, and its colours.

#include "ORBMathematics.h"
#include "ORBPlatformExport.h"

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

// Writing never fails and is safe from several threads at once: each item is
// written whole under a lock, so lines from different threads may interleave
// item by item but the stream never breaks. Numbers use the standard
// stream's default format (6 significant digits).
class ORBPLATFORM_API ORBKRNOutput {
public:
    static ORBKRNOutput& GetOut();

    ORBKRNOutput& operator<<(std::string_view iText);
    ORBKRNOutput& operator<<(const char* iText);
    ORBKRNOutput& operator<<(const std::string& iText);
    ORBKRNOutput& operator<<(char iChar);
    ORBKRNOutput& operator<<(int iValue);
    ORBKRNOutput& operator<<(unsigned int iValue);
    ORBKRNOutput& operator<<(long iValue);
    ORBKRNOutput& operator<<(unsigned long iValue);
    ORBKRNOutput& operator<<(long long iValue);
    ORBKRNOutput& operator<<(unsigned long long iValue);
    ORBKRNOutput& operator<<(float iValue);
    ORBKRNOutput& operator<<(double iValue);
    ORBKRNOutput& operator<<(const ORBMathBox& iBox);

    // Where the text goes: std::cout at start; null discards everything.
    // Returns the previous sink. Colours are on only for std::cout or
    // std::cerr on a terminal, and never when NO_COLOR is set.
    std::ostream* SetSink(std::ostream* iSink);
    bool ColoursEnabled() const;

private:
    ORBKRNOutput();
    template <class T> ORBKRNOutput& Write(const T& iValue);

    mutable std::mutex m_Mutex;
    std::ostream* m_Sink;
    bool m_Colours = false;
};

class ORBPLATFORM_API ORBKRNOutputColor {
public:
    // A control text that, streamed to ORBKRNOutput, switches the console
    // colour: 12 errors, 14 warnings, 13 information prefixes, 7 the normal
    // colour. Empty when colours are off. The second argument is unused.
    static std::string SetTextColor(int iColour, int iUnused);
};

// Captures everything written to ORBKRNOutput while it lives (tests assert
// whole console lines with it). Not nestable with another capture in
// another thread; the previous sink is restored on destruction.
class ORBPLATFORM_API ORBKRNOutputCapture {
public:
    ORBKRNOutputCapture();
    ~ORBKRNOutputCapture();
    ORBKRNOutputCapture(const ORBKRNOutputCapture&) = delete;
    ORBKRNOutputCapture& operator=(const ORBKRNOutputCapture&) = delete;

    std::string Text() const;
    void Clear();

private:
    std::ostringstream m_Buffer;
    std::ostream* m_Previous;
};
