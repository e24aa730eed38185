// Which vector instructions the scans use, decided once per process.
#pragma once

#include <cstddef>

namespace clipstock::cpu {

// Whether the scans use their AVX2 paths: the CPU has AVX2, and the environment does not hold
// CLIPSTOCK_NO_AVX2=1, which the tests set to run the other paths (SSE2, or portable C++) on
// a machine that has it. Always false where the build has no AVX2 paths (other CPUs or
// compilers).
bool UseAvx2() noexcept;

// The level-2 data cache of the CPU this runs on, in bytes (per core), read once from the CPU
// (CPUID), for tables that should fit in it; 256 KiB, the least of current x86-64 cores, where
// it cannot be read.
std::size_t Level2CacheBytes() noexcept;

}  // namespace clipstock::cpu
