#pragma once

// SSE2 is part of every x86-64 target. Loops that run over megabytes of text
// (base64 images, the JSON strings holding them) use it where it is and fall
// back to portable code elsewhere, or with VELMOR_NO_SIMD (to test that code
// on x86-64).
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(VELMOR_NO_SIMD)
#include <emmintrin.h>
#define PLATFORM_HAVE_SSE2 1
#endif
