// What the fuzz targets share: a check that reports a mismatch and stops the run, so that
// libFuzzer saves the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf.h"

namespace clipstock::fuzz {

// UTF-16 text for a report: printable ASCII as it is, every other unit as \uXXXX.
inline std::string Shown(std::u16string_view s) {
  std::string out;
  for (const char16_t u : s) {
    if (u >= 0x20 && u < 0x7F && u != '\\') {
      out += static_cast<char>(u);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
      out += buf;
    }
  }
  return out;
}

[[noreturn]] inline void Mismatch(const char* what, const std::string& detail) {
  std::fprintf(stderr, "MISMATCH: %s\n%s\n", what, detail.c_str());
  std::abort();
}

}  // namespace clipstock::fuzz

#define CLIPSTOCK_FUZZ_CHECK(cond, what, detail)          \
  do {                                                    \
    if (!(cond)) ::clipstock::fuzz::Mismatch(what, detail); \
  } while (false)
