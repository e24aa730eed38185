#include "core/cpu.h"

#include <cstdlib>
#include <cstring>

namespace clipstock::cpu {

bool UseAvx2() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool use = [] {
    const char* off = std::getenv("CLIPSTOCK_NO_AVX2");
    if (off != nullptr && std::strcmp(off, "1") == 0) return false;
    __builtin_cpu_init();
    return static_cast<bool>(__builtin_cpu_supports("avx2"));
  }();
  return use;
#else
  return false;
#endif
}

}  // namespace clipstock::cpu
