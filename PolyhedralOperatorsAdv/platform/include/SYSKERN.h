#pragma once
// Environment access of the system kernel layer.

#include "ORBPlatformExport.h"

// The value of an environment variable, or null when it is not set. A set
// but empty variable gives "".
ORBPLATFORM_API const char* ORBGetEnv(const char* iName);
