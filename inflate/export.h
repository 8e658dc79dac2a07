// TARROW_INFLATE_API marks what the inflate library exports: the Inflater and
// the public free functions. A shared build hides everything else.
#pragma once

#if defined(_WIN32)
#if defined(TARROW_INFLATE_BUILDING_DLL)
#define TARROW_INFLATE_API __declspec(dllexport)
#elif defined(TARROW_INFLATE_DLL)
#define TARROW_INFLATE_API __declspec(dllimport)
#else
#define TARROW_INFLATE_API
#endif
#else
#define TARROW_INFLATE_API __attribute__((visibility("default")))
#endif
