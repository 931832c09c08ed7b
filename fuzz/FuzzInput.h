#pragma once
// Reads typed values off a fuzzer's byte string. Past the end every value
// reads as zero, so any input, however short, decodes to something.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace polycomparfuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* iData, size_t iSize) : m_Data(iData), m_Size(iSize) {}

    bool Empty() const { return m_Offset >= m_Size; }
    size_t Remaining() const { return Empty() ? 0 : m_Size - m_Offset; }

    uint8_t Byte() { return Empty() ? 0 : m_Data[m_Offset++]; }

    template <class T>
    T Raw()
    {
        unsigned char bytes[sizeof(T)] = {};
        const size_t count = Remaining() < sizeof(T) ? Remaining() : sizeof(T);
        if (count > 0) std::memcpy(bytes, m_Data + m_Offset, count);
        m_Offset += sizeof(T);
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    // Any double, NaN and infinities included.
    double Real() { return Raw<double>(); }
    // An integer in [iLow, iHigh], from two bytes.
    int IntIn(int iLow, int iHigh)
    {
        const unsigned span = static_cast<unsigned>(iHigh - iLow) + 1u;
        return iLow + static_cast<int>(Raw<uint16_t>() % span);
    }
    // A fraction in [iLow, iHigh] on a 16-bit lattice: coordinates that land
    // inside or near a grid far more often than raw doubles do.
    double FractionIn(double iLow, double iHigh)
    {
        return iLow + (iHigh - iLow) * (Raw<uint16_t>() / 65535.0);
    }

    // Mostly a lattice value in [iLow, iHigh]; one time in four any double,
    // or one of the values that break arithmetic: NaN, infinities, the
    // largest and smallest magnitudes, signed zeros.
    double Coordinate(double iLow, double iHigh)
    {
        const uint8_t tag = Byte();
        if (tag < 192) return FractionIn(iLow, iHigh);
        if (tag < 224) return Real();
        return Special(tag);
    }
    static double Special(uint8_t iTag);

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Offset = 0;
};

inline double FuzzInput::Special(uint8_t iTag)
{
    constexpr double kValues[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  0.0,
                                  -0.0,
                                  1e300,
                                  -1e300,
                                  1e-300,
                                  4294967296.0,
                                  -2147483649.0,
                                  1e15};
    return kValues[iTag % (sizeof(kValues) / sizeof(kValues[0]))];
}

}  // namespace polycomparfuzz
