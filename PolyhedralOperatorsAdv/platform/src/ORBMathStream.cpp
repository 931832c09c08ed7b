/*
 * Sends console text through one shared output object whose destination can be swapped at run
 * time. Every insertion operator ends in Write, which prints to the current sink under a mutex;
 * SetSink changes that sink and its colour flag under the same mutex. The capture object relies on
 * this, pointing the shared output at its own buffer while it lives and putting the earlier sink
 * back when destroyed.
 */
#include "ORBMathStream.h"

#include "SYSKERN.h"

#include <iostream>
#include <unistd.h>

namespace {
bool IsColourTerminal(const std::ostream* iSink)
{
    // The mere presence of NO_COLOR turns colours off, even when its value is empty.
    if (ORBGetEnv("NO_COLOR") != nullptr) return false;
    if (iSink == &std::cout) return isatty(STDOUT_FILENO) != 0;
    if (iSink == &std::cerr) return isatty(STDERR_FILENO) != 0;
    return false;
}
}  // namespace

ORBKRNOutput::ORBKRNOutput() : m_Sink(&std::cout), m_Colours(IsColourTerminal(&std::cout)) {}

ORBKRNOutput& ORBKRNOutput::GetOut()
{
    static ORBKRNOutput s_Out;
    return s_Out;
}

template <class T>
ORBKRNOutput& ORBKRNOutput::Write(const T& iValue)
{
    // The lock covers one value, so a chain of several << from two threads can interleave between
    // values.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Sink) *m_Sink << iValue;
    return *this;
}

ORBKRNOutput& ORBKRNOutput::operator<<(std::string_view v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(const char* v) { return Write(v ? v : "(null)"); }
ORBKRNOutput& ORBKRNOutput::operator<<(const std::string& v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(char v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(int v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(unsigned int v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(long v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(unsigned long v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(long long v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(unsigned long long v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(float v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(double v) { return Write(v); }
ORBKRNOutput& ORBKRNOutput::operator<<(const ORBMathBox& v) { return Write(v); }

std::ostream* ORBKRNOutput::SetSink(std::ostream* iSink)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::ostream* previous = m_Sink;
    m_Sink = iSink;
    // Recomputed with the sink so that text sent to a file or string buffer gets no escape
    // sequences from SetTextColor.
    m_Colours = IsColourTerminal(iSink);
    return previous;
}

bool ORBKRNOutput::ColoursEnabled() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Colours;
}

std::string ORBKRNOutputColor::SetTextColor(int iColour, int)
{
    if (!ORBKRNOutput::GetOut().ColoursEnabled()) return {};
    switch (iColour) {
    case 12: return "\033[91m";  // bright red
    case 14: return "\033[93m";  // bright yellow
    case 13: return "\033[95m";  // bright magenta
    default: return "\033[0m";
    }
}

ORBKRNOutputCapture::ORBKRNOutputCapture() : m_Previous(ORBKRNOutput::GetOut().SetSink(&m_Buffer)) {}

// Each capture restores the sink it found, so nested captures must end in reverse order of
// creation.
ORBKRNOutputCapture::~ORBKRNOutputCapture() { ORBKRNOutput::GetOut().SetSink(m_Previous); }

std::string ORBKRNOutputCapture::Text() const { return m_Buffer.str(); }

void ORBKRNOutputCapture::Clear() { m_Buffer.str(std::string()); }
