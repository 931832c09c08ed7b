#pragma once

// The platform layer is a shared library of its own, so that the library and
// the host see one console stream, one default tolerance and one set of hooks.
#if defined(_WIN32)
#  if defined(ORBPLATFORM_BUILDING)
#    define ORBPLATFORM_API __declspec(dllexport)
#  else
#    define ORBPLATFORM_API __declspec(dllimport)
#  endif
#else
#  define ORBPLATFORM_API __attribute__((visibility("default")))
#endif
