// Which vector instructions the scans and the UTF-8 validator use: the one place that asks the
// CPU, and the one way a scan picks the form of a function for it.
#pragma once

#include <cstddef>

// The x86-64 vector forms need GCC's or Clang's per-function target attribute and the x86
// intrinsics; under any other compiler or on any other CPU only the portable forms are built.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CLIPSTOCK_X86_SIMD 1
#include <immintrin.h>
#endif

namespace clipstock::cpu {

// Whether the CPU has AVX2, SSSE3. Always false where the build has no x86-64 vector forms.
bool HasAvx2() noexcept;
bool HasSsse3() noexcept;

// Whether the scans use their AVX2 forms: the CPU has AVX2, and the environment does not hold
// CLIPSTOCK_NO_AVX2=1, which the tests set to run the other forms (SSE2, or portable C++) on a
// machine that has it. Decided once per process.
bool UseAvx2() noexcept;

// The level-2 data cache of the CPU this runs on, in bytes (per core), read once from the CPU
// (CPUID), for tables that should fit in it; 256 KiB, the least of current x86-64 cores, where
// it cannot be read.
std::size_t Level2CacheBytes() noexcept;

}  // namespace clipstock::cpu

// The form of a scan's function for this CPU: `avx2` where UseAvx2(), else `sse2` (which every
// x86-64 CPU has); `portable` where the build has no x86-64 vector forms, and then the other
// two names need not exist.
#ifdef CLIPSTOCK_X86_SIMD
#define CLIPSTOCK_FORM_FOR_THIS_CPU(avx2, sse2, portable) (::clipstock::cpu::UseAvx2() ? (avx2) : (sse2))
#else
#define CLIPSTOCK_FORM_FOR_THIS_CPU(avx2, sse2, portable) (portable)
#endif
