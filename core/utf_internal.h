// Internal to core/utf.cpp and core/utf8/validator.cpp: one step of strict UTF-8 decoding, the
// one definition of validity (the Unicode Standard, Table 3-7) that the decoder and the
// validator both follow, so that their verdicts and error offsets are the same by construction.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace clipstock::utf::detail {

enum class Step : std::uint8_t {
  kOk,          // a whole, valid sequence
  kInvalid,     // not valid UTF-8: `length` is its maximal invalid subpart (>= 1)
  kIncomplete,  // a valid start of a sequence that the available bytes end: `length` bytes
};

struct Decoded {
  char32_t codePoint;  // valid only for kOk
  std::size_t length;  // bytes consumed
  Step step;
};

// Decodes the sequence at p[0] (avail >= 1 bytes available), following Table 3-7.
inline Decoded DecodeAt(const unsigned char* p, std::size_t avail) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1, Step::kOk};
  std::size_t need;         // continuation bytes after the lead byte
  unsigned char lo = 0x80;  // allowed range of the first continuation byte (Table 3-7)
  unsigned char hi = 0xBF;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0Fu;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07u;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, Step::kInvalid};  // 80..C1, F5..FF never start a sequence
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k, ++len) {
    if (len >= avail) return {0, len, Step::kIncomplete};
    const unsigned char b = p[len];
    const unsigned char min = k == 0 ? lo : 0x80;
    const unsigned char max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) return {0, len, Step::kInvalid};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, len, Step::kOk};
}

// The sequence that the end of the last block cut, pending[0, pendingSize) (1 to 3 bytes),
// completed with the first bytes of the next block p[0, n) (n >= 1): kIncomplete when the
// block ends it again.
inline Decoded CompletePending(const unsigned char* pending, std::size_t pendingSize, const unsigned char* p,
                               std::size_t n) {
  unsigned char seq[4];
  std::memcpy(seq, pending, pendingSize);
  const std::size_t take = std::min(sizeof seq - pendingSize, n);
  std::memcpy(seq + pendingSize, p, take);
  return DecodeAt(seq, pendingSize + take);
}

// The code point of the 3-byte sequence b0 b1 b2 (shape 1110xxxx 10xxxxxx 10xxxxxx already
// checked); it is valid when it is neither overlong (< U+0800) nor a surrogate.
inline std::uint32_t ThreeByteCodePoint(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2) {
  return ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}
inline bool ThreeByteValid(std::uint32_t cp) { return cp >= 0x800 && (cp & 0xF800u) != 0xD800u; }

}  // namespace clipstock::utf::detail
