// The vector instructions the image routines may use: SSE2 wherever the
// compiler targets it, AVX2 on x86-64 with GCC or Clang, compiled for it
// function by function (__attribute__((target("avx2")))) and taken only
// when the processor has it.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARSEL_AVX2 1

// Whether the processor runs AVX2; asked once.
inline bool ProcessorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif
