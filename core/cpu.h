// Which vector instructions the scans use, decided once per process.
#pragma once

namespace clipstock::cpu {

// Whether the scans use their AVX2 paths: the CPU has AVX2, and the environment does not hold
// CLIPSTOCK_NO_AVX2=1, which the tests set to run the other paths (SSE2, or portable C++) on
// a machine that has it. Always false where the build has no AVX2 paths (other CPUs or
// compilers).
bool UseAvx2() noexcept;

}  // namespace clipstock::cpu
