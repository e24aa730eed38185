// Utf8Validator: strict UTF-8 validation in blocks, with Utf8Decoder's verdicts and offsets.
//
// A block is taken in three parts: the sequence that the last block cut, completed with
// DecodeAt as the decoder does; then the bulk, in 64-byte chunks through the fast path, which
// only says whether each chunk is valid; then the scalar loop, from a character boundary at
// most three bytes before the first chunk that is not (or before the end of the last whole
// chunk), which finds the exact offset with DecodeAt, or the sequence that the block's end
// cuts. The fast path can only decide where the scalar loop starts, never the verdict, so a
// fault it reports where there is none would cost time, not a wrong answer; the tests check
// that it misses none.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/cpu.h"
#include "core/utf8/validator.h"
#include "core/utf_internal.h"

namespace clipstock::utf {
namespace {

using detail::DecodeAt;
using detail::Decoded;
using detail::Step;
using detail::ThreeByteCodePoint;
using detail::ThreeByteValid;
using Path = Utf8Validator::Path;

struct Run {
  std::size_t bytes;  // bytes valid: all of them, or up to the sequence that stopped the run
  Step stop;          // kOk when every byte was valid
};

// The scalar path: p[0, n), which starts at a character boundary, up to the first sequence
// that is invalid or cut by the end. ASCII goes sixteen bytes a step and 3-byte sequences two
// a step (as in the decoder); everything else, and whatever these do not accept, goes through
// DecodeAt.
Run ScalarRun(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const auto firstHigh = [](std::uint64_t high) {  // the index of the first byte >= 0x80
    return static_cast<std::size_t>(
        (std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high)) / 8);
  };
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      while (i + 16 <= n) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, p + i, sizeof a);
        std::memcpy(&b, p + i + 8, sizeof b);
        if (((a | b) & kHigh) == 0) {
          i += 16;
          continue;
        }
        i += (a & kHigh) != 0 ? firstHigh(a & kHigh) : 8 + firstHigh(b & kHigh);
        break;
      }
      while (i < n && p[i] < 0x80) ++i;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      // Two 3-byte sequences in the low six bytes of one 64-bit load.
      while (i + 8 <= n) {
        std::uint64_t v;
        std::memcpy(&v, p + i, sizeof v);
        if ((v & 0x0000C0C0F0C0C0F0ull) != 0x00008080E08080E0ull) break;
        if (!ThreeByteValid(ThreeByteCodePoint(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF)) ||
            !ThreeByteValid(ThreeByteCodePoint((v >> 24) & 0xFF, (v >> 32) & 0xFF, (v >> 40) & 0xFF))) {
          break;
        }
        i += 6;
      }
      if (i >= n || p[i] < 0x80) continue;
    }
    const Decoded d = DecodeAt(p + i, n - i);
    if (d.step != Step::kOk) return {i, d.step};
    i += d.length;
  }
  return {n, Step::kOk};
}

#ifdef CLIPSTOCK_X86_SIMD

// The lookup-table validation of Keiser and Lemire ("Validating UTF-8 In Less Than One
// Instruction Per Byte", 2021). Every byte is classified together with the byte before it by
// three 16-entry tables, indexed by the previous byte's high nibble, its low nibble and this
// byte's high nibble. Each bit names one kind of fault that a pair of bytes can show; a pair
// has the fault when all three tables set its bit. One bit, kTwoConts (a continuation byte
// after a continuation byte), is a fault only where the byte is not the third or fourth of a
// sequence; that is known from the bytes two and three back, and an exclusive or with it
// turns the bit into a fault exactly where it is wrong (set where not allowed, or missing
// where a continuation byte is required).
//
// The bits, each with the pairs of bytes that show its fault; the tables are laid out by
// hand, several entries a line.
// clang-format off
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead byte, then ASCII or a lead byte
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation byte
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0, then 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4, then 90..BF; F5..FF, then 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED, then A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1, then a continuation byte
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF, then 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0, then 80..8F (kTooLarge1000's bit: low nibbles differ)
constexpr std::uint8_t kTwoConts = 1 << 7;      // a continuation byte, then another
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;  // whatever the low nibble

// By the previous byte's high nibble.
alignas(16) constexpr std::uint8_t kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong,              // 0x0_ to 0x3_: ASCII
    kTooLong, kTooLong, kTooLong, kTooLong,              // 0x4_ to 0x7_: ASCII
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,          // 0x8_ to 0xB_: a continuation byte
    kTooShort | kOverlong2,                              // 0xC_
    kTooShort,                                           // 0xD_
    kTooShort | kOverlong3 | kSurrogate,                 // 0xE_
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,  // 0xF_
};
// By the previous byte's low nibble.
alignas(16) constexpr std::uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,      // 0x_0
    kCarry | kOverlong2,                                // 0x_1
    kCarry,                                             // 0x_2
    kCarry,                                             // 0x_3
    kCarry | kTooLarge,                                 // 0x_4
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_5
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_6
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_7
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_8
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_9
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_A
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_B
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_C
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,    // 0x_D
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_E
    kCarry | kTooLarge | kTooLarge1000,                 // 0x_F
};
// By this byte's high nibble.
alignas(16) constexpr std::uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort,                                   // 0x0_ to 0x3_
    kTooShort, kTooShort, kTooShort, kTooShort,                                   // 0x4_ to 0x7_
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,  // 0x8_
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                   // 0x9_
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // 0xA_
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                   // 0xB_
    kTooShort, kTooShort, kTooShort, kTooShort,                                   // 0xC_ to 0xF_
};
// clang-format on

// A vector's last bytes that leave too little room for their sequence: subtracting these with
// saturation leaves a byte that is not zero exactly where a lead byte starts a sequence longer
// than the bytes left in the vector. The SSSE3 path uses the last sixteen entries.
alignas(32) constexpr std::uint8_t kIncompleteMax[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF,
};

// A character boundary at or before `at` (in the last three bytes before it, or `at` itself),
// where p[0, at) is valid UTF-8 but for a sequence that `at` may cut, and starts at a
// boundary: every byte that is not a continuation byte starts a character, and a stretch of
// three continuation bytes ends a 4-byte sequence.
std::size_t BoundaryAtOrBefore(const unsigned char* p, std::size_t at) {
  for (std::size_t k = 1; k <= 3 && k <= at; ++k) {
    if ((p[at - k] & 0xC0u) != 0x80u) return at - k;
  }
  return at;
}

#define CLIPSTOCK_AVX2 __attribute__((target("avx2")))
#define CLIPSTOCK_SSSE3 __attribute__((target("ssse3")))

// Each kernel: p[0, n), which starts at a character boundary, 64 bytes a step, up to the
// first chunk with a fault or the last whole chunk; returns a character boundary before which
// everything is valid (see BoundaryAtOrBefore).

// --- AVX2: two 32-byte vectors a chunk.

CLIPSTOCK_AVX2 inline __m256i Table256(const std::uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// The bytes of `input` shifted by N, the last N bytes of `prev` coming in: at each position,
// the byte N before it.
template <int N>
CLIPSTOCK_AVX2 inline __m256i Prev256(__m256i input, __m256i prev) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
}

struct Tables256 {
  __m256i byte1High, byte1Low, byte2High, nibble, is3, is4, cont;
};

// The faults of `input` (any bit set in the result is one), `prev` the vector before it.
CLIPSTOCK_AVX2 inline __m256i Faults256(const Tables256& t, __m256i input, __m256i prev) {
  const __m256i prev1 = Prev256<1>(input, prev);
  const __m256i b1h = _mm256_shuffle_epi8(t.byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), t.nibble));
  const __m256i b1l = _mm256_shuffle_epi8(t.byte1Low, _mm256_and_si256(prev1, t.nibble));
  const __m256i b2h = _mm256_shuffle_epi8(t.byte2High, _mm256_and_si256(_mm256_srli_epi16(input, 4), t.nibble));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
  // A third byte (two after E0..FF) or a fourth (three after F0..FF) must be a continuation.
  const __m256i third = _mm256_subs_epu8(Prev256<2>(input, prev), t.is3);
  const __m256i fourth = _mm256_subs_epu8(Prev256<3>(input, prev), t.is4);
  const __m256i mustContinue = _mm256_and_si256(_mm256_or_si256(third, fourth), t.cont);
  return _mm256_xor_si256(mustContinue, special);
}

CLIPSTOCK_AVX2 std::size_t ValidPrefixAvx2(const unsigned char* p, std::size_t n) {
  const Tables256 t{Table256(kByte1High),
                    Table256(kByte1Low),
                    Table256(kByte2High),
                    _mm256_set1_epi8(0x0F),
                    _mm256_set1_epi8(0xE0 - 0x80),
                    _mm256_set1_epi8(0xF0 - 0x80),
                    _mm256_set1_epi8(static_cast<char>(0x80))};
  const __m256i incompleteMax = _mm256_load_si256(reinterpret_cast<const __m256i*>(kIncompleteMax));
  __m256i prev = _mm256_setzero_si256();
  __m256i prevIncomplete = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    __m256i faults;
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      faults = prevIncomplete;  // all ASCII: a fault only when the chunk before ended inside a sequence
      prevIncomplete = _mm256_setzero_si256();
    } else {
      faults = _mm256_or_si256(Faults256(t, a, prev), Faults256(t, b, a));
      prevIncomplete = _mm256_subs_epu8(b, incompleteMax);
    }
    if (_mm256_testz_si256(faults, faults) == 0) break;
    prev = b;
  }
  return BoundaryAtOrBefore(p, i);
}

// --- SSSE3: four 16-byte vectors a chunk.

CLIPSTOCK_SSSE3 inline __m128i Table128(const std::uint8_t* table) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

struct Tables128 {
  __m128i byte1High, byte1Low, byte2High, nibble, is3, is4, cont;
};

CLIPSTOCK_SSSE3 inline __m128i Faults128(const Tables128& t, __m128i input, __m128i prev) {
  const __m128i prev1 = _mm_alignr_epi8(input, prev, 15);
  const __m128i b1h = _mm_shuffle_epi8(t.byte1High, _mm_and_si128(_mm_srli_epi16(prev1, 4), t.nibble));
  const __m128i b1l = _mm_shuffle_epi8(t.byte1Low, _mm_and_si128(prev1, t.nibble));
  const __m128i b2h = _mm_shuffle_epi8(t.byte2High, _mm_and_si128(_mm_srli_epi16(input, 4), t.nibble));
  const __m128i special = _mm_and_si128(_mm_and_si128(b1h, b1l), b2h);
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(input, prev, 14), t.is3);
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(input, prev, 13), t.is4);
  const __m128i mustContinue = _mm_and_si128(_mm_or_si128(third, fourth), t.cont);
  return _mm_xor_si128(mustContinue, special);
}

CLIPSTOCK_SSSE3 std::size_t ValidPrefixSsse3(const unsigned char* p, std::size_t n) {
  const Tables128 t{Table128(kByte1High),
                    Table128(kByte1Low),
                    Table128(kByte2High),
                    _mm_set1_epi8(0x0F),
                    _mm_set1_epi8(0xE0 - 0x80),
                    _mm_set1_epi8(0xF0 - 0x80),
                    _mm_set1_epi8(static_cast<char>(0x80))};
  const __m128i incompleteMax = _mm_load_si128(reinterpret_cast<const __m128i*>(kIncompleteMax + 16));
  __m128i prev = _mm_setzero_si128();
  __m128i prevIncomplete = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    __m128i faults;
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0) {
      faults = prevIncomplete;
      prevIncomplete = _mm_setzero_si128();
    } else {
      faults = _mm_or_si128(_mm_or_si128(Faults128(t, v0, prev), Faults128(t, v1, v0)),
                            _mm_or_si128(Faults128(t, v2, v1), Faults128(t, v3, v2)));
      prevIncomplete = _mm_subs_epu8(v3, incompleteMax);
    }
    // Any byte not zero: SSSE3 has no ptest, so compare with zero.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) != 0xFFFF) break;
    prev = v3;
  }
  return BoundaryAtOrBefore(p, i);
}

#undef CLIPSTOCK_AVX2
#undef CLIPSTOCK_SSSE3

#endif  // CLIPSTOCK_X86_SIMD

// p[0, n), from a character boundary, up to the first sequence invalid or cut by the end.
Run ValidateRun(const unsigned char* p, std::size_t n, Path path) {
  std::size_t start = 0;
#ifdef CLIPSTOCK_X86_SIMD
  if (path == Path::kAvx2) {
    start = ValidPrefixAvx2(p, n);
  } else if (path == Path::kSsse3) {
    start = ValidPrefixSsse3(p, n);
  }
#else
  static_cast<void>(path);
#endif
  Run r = ScalarRun(p + start, n - start);
  r.bytes += start;
  return r;
}

Path BestPath() {
#ifdef CLIPSTOCK_X86_SIMD
  static const Path best = cpu::HasAvx2() ? Path::kAvx2 : cpu::HasSsse3() ? Path::kSsse3 : Path::kScalar;
  return best;
#else
  return Path::kScalar;
#endif
}

}  // namespace

bool Utf8Validator::Supported(Path path) noexcept {
  switch (path) {
    case Path::kBest:
    case Path::kScalar: return true;
#ifdef CLIPSTOCK_X86_SIMD
    case Path::kSsse3: return cpu::HasSsse3();
    case Path::kAvx2: return cpu::HasAvx2();
#else
    case Path::kSsse3:
    case Path::kAvx2: return false;
#endif
  }
  return false;
}

Utf8Validator::Utf8Validator(Path path) noexcept
    : path_(path == Path::kBest ? BestPath()
            : Supported(path)   ? path
                                : Path::kScalar) {}

bool Utf8Validator::Feed(std::string_view block) {
  if (carry_.Failed()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t n = block.size();
  std::size_t i = 0;  // bytes of the block taken
  char32_t codePoint = 0;
  switch (carry_.Begin(p, n, &codePoint, &i)) {
    case detail::Utf8Carry::Start::kInvalid: return false;
    case detail::Utf8Carry::Start::kStillCut: return true;
    case detail::Utf8Carry::Start::kCompleted:
    case detail::Utf8Carry::Start::kNothingCut: break;
  }
  const Run r = ValidateRun(p + i, n - i, path_);
  return carry_.End(p, n, i + r.bytes, r.stop == Step::kInvalid);
}

}  // namespace clipstock::utf
