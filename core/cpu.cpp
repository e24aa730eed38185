#include "core/cpu.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace clipstock::cpu {

#ifdef CLIPSTOCK_X86_SIMD
// __builtin_cpu_supports is an int under GCC and a bool under Clang.
bool HasAvx2() noexcept {
  __builtin_cpu_init();
  return static_cast<bool>(__builtin_cpu_supports("avx2"));
}
bool HasSsse3() noexcept {
  __builtin_cpu_init();
  return static_cast<bool>(__builtin_cpu_supports("ssse3"));
}
#else
bool HasAvx2() noexcept { return false; }
bool HasSsse3() noexcept { return false; }
#endif

bool UseAvx2() noexcept {
  static const bool use = [] {
    const char* off = std::getenv("CLIPSTOCK_NO_AVX2");
    return !(off != nullptr && std::strcmp(off, "1") == 0) && HasAvx2();
  }();
  return use;
}

std::size_t Level2CacheBytes() noexcept {
  constexpr std::size_t kUnknown = std::size_t{256} << 10;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const std::size_t bytes = [] {
    // Leaf 0x80000006, which AMD and Intel CPUs both give: ECX bits 31-16 are the level-2
    // cache's size in KiB.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000006u, &eax, &ebx, &ecx, &edx) == 0 || (ecx >> 16) == 0) return kUnknown;
    return static_cast<std::size_t>(ecx >> 16) << 10;
  }();
  return bytes;
#else
  return kUnknown;
#endif
}

}  // namespace clipstock::cpu
