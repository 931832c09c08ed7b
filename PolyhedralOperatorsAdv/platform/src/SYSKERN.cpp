/*
 * Looks up an environment variable, giving null for a null name.
 */
#include "SYSKERN.h"

#include <cstdlib>

const char* ORBGetEnv(const char* iName) { return iName ? std::getenv(iName) : nullptr; }
