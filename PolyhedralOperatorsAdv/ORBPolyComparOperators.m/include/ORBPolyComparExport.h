#pragma once

// Marks the library's public surface; everything else is compiled hidden.
#if defined(_WIN32)
#  if defined(ORBPOLYCOMPAR_BUILDING)
#    define ORBPOLYCOMPAR_API __declspec(dllexport)
#  else
#    define ORBPOLYCOMPAR_API __declspec(dllimport)
#  endif
#else
#  define ORBPOLYCOMPAR_API __attribute__((visibility("default")))
#endif
