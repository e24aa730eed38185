// What the fuzz targets share: splitting an input into its parts, texts for a report, and a
// check that reports a mismatch and stops the run, so that libFuzzer saves the input that
// caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// The parts of `s` between the separators `sep` (one part more than there are separators).
inline std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Lines for a report, one a line, each in brackets.
inline std::string ShownLines(const std::vector<std::u16string>& lines) {
  std::string out;
  for (const std::u16string& l : lines) out += "  [" + Shown(l) + "]\n";
  return out;
}

// Bytes for a report, in hex: the first `limit` of them.
inline std::string Hex(std::string_view s, std::size_t limit = std::string_view::npos) {
  std::string out;
  for (const char c : s.substr(0, limit)) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
    out += buf;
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
