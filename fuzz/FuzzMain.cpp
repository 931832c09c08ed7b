// libFuzzer's entry point for one target; the build names the entry.

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* iData, size_t iSize)
{
    return polycomparfuzz::POLYCOMPAR_FUZZ_ENTRY(iData, iSize);
}
