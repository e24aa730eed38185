#include "core/cpu.h"

#include <cstdlib>
#include <cstring>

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

}  // namespace clipstock::cpu
