#include "core/scan.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/cpu.h"
#include "core/stock_table.h"

namespace clipstock {
namespace {

constexpr std::u16string_view kLineHead = u"\u80A1\u7968\uFF1A";            // 股票：
constexpr std::u16string_view kLineMiddle = u"       \u4EE3\u7801\uFF1A ";  // 7 spaces, 代码：, space

// Per-pattern state of one NewLines call.
constexpr std::uint8_t kInClip = 1;   // the name occurs in the clipboard text
constexpr std::uint8_t kPresent = 2;  // the name occurs in the output text

// The stage-1 flag index of the bigram at p[0], p[1]. The two units are read as one 32-bit value
// (one load); the table is built with the same function, so byte order does not matter.
constexpr std::uint32_t kPairMultiplier = 0x9E3779B1u;
inline std::uint32_t PairIndex(const char16_t* p, int bits) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return (v * kPairMultiplier) >> (32 - bits);
}

// The neighbour filter's bucket for the bigram at p[0], p[1]: another multiplicative hash.
inline std::uint32_t BucketIndex(const char16_t* p, int bits) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return (v * 0x85EBCA77u) >> (32 - bits);
}

// The head filter's bit for a head of `length` units (as one 64-bit load reads them, zeros past
// them): the length is mixed in, so that heads of different lengths differ.
inline std::uint32_t GramIndex(std::uint64_t head, unsigned length, int bits) {
  return static_cast<std::uint32_t>(((head ^ (std::uint64_t{length} << 61)) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - bits));
}

// The units [at, at + 4) of s masked by `mask` (the units of a head that count, at most n - at
// of them), as one 64-bit load reads them.
inline std::uint64_t HeadAt(const char16_t* s, std::size_t n, std::size_t at, std::uint64_t mask) {
  std::uint64_t v = 0;
  if (n - at >= 4) {
    std::memcpy(&v, s + at, sizeof v);
  } else {
    std::memcpy(&v, s + at, (n - at) * sizeof(char16_t));
  }
  return v & mask;
}

// The head table's slot of a head of `length` units.
inline std::uint32_t HeadHash(std::uint64_t head, unsigned length) {
  return static_cast<std::uint32_t>(((head ^ length) * 0x9E3779B97F4A7C15ull) >> 32);
}

// The start filter (dense blocks): the hash of the trigram at p (p[0], p[1] read as one 32-bit
// value, and p[2]), whose top bits index a 32-bit word of start signs. A name of 4 or more units
// sets, in the word of its first trigram, one of bits 0 to 23 chosen by its fourth unit (with
// the trigram's hash mixed in); a name of 3 units one of bits 24 to 31 chosen by the three
// bits of the hash below the index. The AVX2 filter computes the same in 32-bit lanes.
constexpr std::uint32_t kThirdMultiplier = 0x85EBCA77u;
constexpr std::uint32_t kFourthMultiplier = 0xC2B2AE3Du;
inline std::uint32_t TrigramHash(std::uint32_t pair, std::uint32_t third) {
  return pair * kPairMultiplier + third * kThirdMultiplier;
}
inline std::uint32_t FourthUnitSign(std::uint32_t trigram, std::uint32_t fourth) {
  const std::uint32_t y = (fourth * kFourthMultiplier) ^ trigram;
  return std::uint32_t{1} << (((y >> 16) * 24) >> 16);
}
inline std::uint32_t ThreeUnitSign(std::uint32_t trigram, int bits) {
  return std::uint32_t{1} << (24 + ((trigram >> (29 - bits)) & 7));
}

inline std::uint32_t SlotHash(std::uint32_t key) {
  return static_cast<std::uint32_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32);
}

inline std::uint64_t Bit(const std::uint64_t* bits, std::uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1u; }

inline void SetBit(std::vector<std::uint64_t>& bits, std::uint32_t i) {
  bits[i >> 6] |= std::uint64_t{1} << (i & 63);
}

inline std::uint32_t BigramKey(char16_t x, char16_t y) { return (static_cast<std::uint32_t>(x) << 16) | y; }

int Log2Ceil(std::size_t x) {
  int bits = 0;
  while ((std::size_t{1} << bits) < x) ++bits;
  return bits;
}

// Whether stage 1's 2^bits flags are one byte each (one load a probe) rather than a bitmap (a
// shift more, 8 times smaller): at the least size always (the bitmap measured slower there),
// else while the byte table fills at most half of the level-2 cache, which it then shares with
// the other tables and the text.
bool PairFlagsAsBytes(int bits, std::size_t level2Bytes) {
  return bits <= StockScanner::kMinPairBits || (std::size_t{1} << bits) <= level2Bytes / 2;
}

// The runs of one key of `pairs` (key, pattern), sorted: each run's patterns go on the end of
// `patterns`, and the run is (key, begin, end) of them.
template <class Key>
std::vector<std::tuple<Key, std::uint32_t, std::uint32_t>> RunsOf(
    std::vector<std::pair<Key, std::uint32_t>>& pairs, std::vector<std::uint32_t>& patterns) {
  std::sort(pairs.begin(), pairs.end());
  patterns.reserve(patterns.size() + pairs.size());
  std::vector<std::tuple<Key, std::uint32_t, std::uint32_t>> runs;
  for (std::size_t i = 0; i < pairs.size();) {
    const Key key = pairs[i].first;
    const auto begin = static_cast<std::uint32_t>(patterns.size());
    for (; i < pairs.size() && pairs[i].first == key; ++i) patterns.push_back(pairs[i].second);
    runs.emplace_back(key, begin, static_cast<std::uint32_t>(patterns.size()));
  }
  return runs;
}

// The size of an open-addressing table of `keys` keys: a power of two, at least twice as many.
std::size_t SlotsFor(std::size_t keys) {
  std::size_t size = 2;
  while (size < keys * 2) size *= 2;
  return size;
}

// The positions q = from, from + 2, ... below `to` where s[q], s[q + 1] is one of `pairs` (s[to] readable,
// `from` of either parity), written to out as q - base in order; returns their count. The pairs are the
// 2-unit names, each read as one 32-bit value as a load of the text reads it (the first
// repeated to fill them). One form for every CPU, and vector forms for x86-64: SSE2, which
// every x86-64 CPU has, and AVX2, used where the CPU has it.
using OddPairs = std::array<std::uint32_t, StockScanner::kFewTwoUnitNames>;
using OddPairStarts = std::size_t (*)(const char16_t* s, std::size_t from, std::size_t to, std::size_t base,
                                      const OddPairs& pairs, std::uint32_t* out);

std::size_t OddPairStartsPortable(const char16_t* s, std::size_t from, std::size_t to, std::size_t base,
                                  const OddPairs& pairs, std::uint32_t* out) {
  std::size_t count = 0;
  for (std::size_t q = from; q < to; q += 2) {
    std::uint32_t v;
    std::memcpy(&v, s + q, sizeof v);
    out[count] = static_cast<std::uint32_t>(q - base);
    const bool hit = v == pairs[0] || v == pairs[1] || v == pairs[2] || v == pairs[3];
    count += hit ? 1 : 0;
  }
  return count;
}

#ifdef CLIPSTOCK_X86_SIMD
// The windows whose bits are set in `mask` (bit i: the window 2i units after q).
inline std::size_t PutWindows(unsigned mask, std::size_t q, std::size_t base, std::uint32_t* out) {
  std::size_t count = 0;
  for (; mask != 0; mask &= mask - 1)
    out[count++] = static_cast<std::uint32_t>(q - base + 2 * static_cast<std::size_t>(std::countr_zero(mask)));
  return count;
}

std::size_t OddPairStartsSse2(const char16_t* s, std::size_t from, std::size_t to, std::size_t base,
                              const OddPairs& pairs, std::uint32_t* out) {
  __m128i want[StockScanner::kFewTwoUnitNames];
  for (std::size_t k = 0; k < pairs.size(); ++k) want[k] = _mm_set1_epi32(static_cast<int>(pairs[k]));
  std::size_t count = 0;
  std::size_t q = from;
  for (; q + 8 <= to + 1; q += 8) {  // the windows at q, q + 2, q + 4, q + 6
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + q));
    const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(x, want[0]), _mm_cmpeq_epi32(x, want[1])),
                                   _mm_or_si128(_mm_cmpeq_epi32(x, want[2]), _mm_cmpeq_epi32(x, want[3])));
    const auto mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m)));
    if (mask != 0) count += PutWindows(mask, q, base, out + count);
  }
  return count + OddPairStartsPortable(s, q, to, base, pairs, out + count);
}

__attribute__((target("avx2"))) std::size_t OddPairStartsAvx2(const char16_t* s, std::size_t from, std::size_t to,
                                                              std::size_t base, const OddPairs& pairs,
                                                              std::uint32_t* out) {
  __m256i want[StockScanner::kFewTwoUnitNames];
  for (std::size_t k = 0; k < pairs.size(); ++k) want[k] = _mm256_set1_epi32(static_cast<int>(pairs[k]));
  std::size_t count = 0;
  std::size_t q = from;
  for (; q + 16 <= to + 1; q += 16) {  // the windows at q, q + 2, ..., q + 14
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + q));
    const __m256i m =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(x, want[0]), _mm256_cmpeq_epi32(x, want[1])),
                        _mm256_or_si256(_mm256_cmpeq_epi32(x, want[2]), _mm256_cmpeq_epi32(x, want[3])));
    const auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
    if (mask != 0) count += PutWindows(mask, q, base, out + count);
  }
  return count + OddPairStartsSse2(s, q, to, base, pairs, out + count);
}
#endif

// Stage 1's flag i, 0 or 1: a byte of `flags`, or in kBitmap a bit of `bitmap`.
template <bool kBitmap>
inline std::uint32_t FlagAt(const std::uint8_t* flags, const std::uint64_t* bitmap, std::uint32_t i) {
  if constexpr (kBitmap) {
    return static_cast<std::uint32_t>(Bit(bitmap, i));
  } else {
    return flags[i];
  }
}

// A stage-1 hit as the block's buffer holds it: the window's position less the block's start,
// and in kForms, shifted 8 bits over its forms (the byte of `forms` at the flag's index >>
// formShift). Reading the forms makes stage 1 a load more and its store wait on it, which costs
// where few windows hit, and saves stage 3 a load where most do.
template <bool kForms>
inline std::uint32_t HitOf(std::uint32_t at, const std::uint8_t* forms, int formShift, std::uint32_t index) {
  if constexpr (kForms) {
    return at << 8 | forms[index >> formShift];
  } else {
    return at;
  }
}
constexpr unsigned HitShift(bool forms) { return forms ? 8 : 0; }  // a hit's position is hit >> HitShift

// Stage 1 of the block [from, to) of a text, with AVX2: the hashes of eight windows a step,
// then their flags one by one, each window's position written and kept when its flag is set. In kUnit, the same
// loads also find the units equal to `unit` (ShortMode::kOne's first unit) in [from, unitTo), whose positions go
// to unitHits. Returns the count of stage-1 hits.
#ifdef CLIPSTOCK_X86_SIMD
template <bool kUnit, bool kBitmap, bool kForms>
__attribute__((target("avx2"))) std::size_t Stage1Avx2(const char16_t* s, std::size_t from, std::size_t to,
                                                       const std::uint8_t* flags, const std::uint64_t* bitmap,
                                                       int bits, const std::uint8_t* forms, int formShift,
                                                       std::uint32_t* hits, char16_t unit, std::size_t unitTo,
                                                       std::uint32_t* unitHits, std::size_t* unitCount) {
  const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(kPairMultiplier));
  const __m128i shift = _mm_cvtsi32_si128(32 - bits);
  const __m256i units = _mm256_set1_epi16(static_cast<short>(unit));
  std::uint32_t index[8];
  std::size_t count = 0;
  std::size_t found = 0;
  std::size_t q = from;
  for (; q + 16 <= to; q += 16) {  // the windows at q, q + 2, ..., q + 14
    // The text 1 KiB on, once every cache line: a large text comes from memory, and the loads
    // of the flags leave the hardware's prefetcher behind (100 MB of prose took about 1.25
    // times as long without; non-temporal, so that it displaces none of the flags). The
    // address is computed as a number, since it may lie past the text's end, where a prefetch
    // does not fault; keeping it within the text cost a compare a line and measured slower.
    if (q % 32 == 0) {
      const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(s + q) + 1024;
      _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_NTA);  // NOLINT(performance-no-int-to-ptr)
    }
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + q));
    const __m256i h = _mm256_srl_epi32(_mm256_mullo_epi32(x, multiplier), shift);
    const auto at = static_cast<std::uint32_t>(q - from);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index), h);
    for (std::uint32_t k = 0; k < 8; ++k) {
      hits[count] = HitOf<kForms>(at + 2 * k, forms, formShift, index[k]);
      count += FlagAt<kBitmap>(flags, bitmap, index[k]);
    }
    if constexpr (kUnit) {
      const __m256i equal = _mm256_cmpeq_epi16(x, units);
      if (!_mm256_testz_si256(equal, equal)) {
        // A unit sets the two bits of its bytes: the low one of each pair counts.
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(equal)) & 0x55555555u;
        for (; mask != 0; mask &= mask - 1) {
          unitHits[found++] = static_cast<std::uint32_t>(q + static_cast<std::size_t>(std::countr_zero(mask)) / 2);
        }
      }
    }
  }
  if constexpr (kUnit) {
    for (std::size_t u = q; u < unitTo; ++u) {
      unitHits[found] = static_cast<std::uint32_t>(u);
      found += static_cast<std::size_t>(s[u] == unit);
    }
    *unitCount = found;
  }
  for (; q < to; q += 2) {
    const std::uint32_t i = PairIndex(s + q, bits);
    hits[count] = HitOf<kForms>(static_cast<std::uint32_t>(q - from), forms, formShift, i);
    count += FlagAt<kBitmap>(flags, bitmap, i);
  }
  return count;
}
#else
// Without the vector paths cpu::UseAvx2() is false, and this is never called.
template <bool kUnit, bool kBitmap, bool kForms>
std::size_t Stage1Avx2(const char16_t*, std::size_t, std::size_t, const std::uint8_t*, const std::uint64_t*, int,
                       const std::uint8_t*, int, std::uint32_t*, char16_t, std::size_t, std::uint32_t*,
                       std::size_t*) {
  return 0;
}
#endif

OddPairStarts OddPairStartsForThisCpu() {
  return CLIPSTOCK_FORM_FOR_THIS_CPU(OddPairStartsAvx2, OddPairStartsSse2, OddPairStartsPortable);
}

// Whether a name of 3 or more units may start at p (p + 3 <= n) by the start filter's words
// `signs` (2^bits of them): the portable form of StartsAvx2, for the units that it leaves.
inline bool MayStart(const char16_t* s, std::size_t n, std::size_t p, const std::uint32_t* signs, int bits) {
  std::uint32_t pair;
  std::memcpy(&pair, s + p, sizeof pair);
  const std::uint32_t x = TrigramHash(pair, s[p + 2]);
  const std::uint32_t want = ThreeUnitSign(x, bits) | (n - p >= 4 ? FourthUnitSign(x, s[p + 3]) : 0);
  return (signs[x >> (32 - bits)] & want) != 0;
}

// The starts p in [from, to) (from >= 0, p + 3 <= n) where a name of 3 or more units may start,
// by the start filter, written as p - base + backOffset in order; returns their count. With
// AVX2, sixteen starts a step (the even ones, then the odd ones), every start's word and sign
// computed in vector lanes and tested one by one without branches.
#ifdef CLIPSTOCK_X86_SIMD
__attribute__((target("avx2"))) std::size_t StartsAvx2(const char16_t* s, std::size_t n, std::size_t from,
                                                       std::size_t to, std::size_t base, std::size_t backOffset,
                                                       const std::uint32_t* signs, int bits, std::uint32_t* out) {
  const __m256i pairMultiplier = _mm256_set1_epi32(static_cast<int>(kPairMultiplier));
  const __m256i thirdMultiplier = _mm256_set1_epi32(static_cast<int>(kThirdMultiplier));
  const __m256i fourthMultiplier = _mm256_set1_epi32(static_cast<int>(kFourthMultiplier));
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i k24 = _mm256_set1_epi32(24);
  const __m256i seven = _mm256_set1_epi32(7);
  const __m128i indexShift = _mm_cvtsi32_si128(32 - bits);
  const __m128i residueShift = _mm_cvtsi32_si128(29 - bits);
  std::uint32_t index[16];
  std::uint32_t want[16];
  std::size_t count = 0;
  std::size_t p = from;
  for (; p + 16 <= to && p + 19 <= n; p += 16) {
    for (std::size_t parity = 0; parity < 2; ++parity) {
      // Lane k: the start p + parity + 2k, its units 0 and 1 in `pair`, 2 and 3 in `next`.
      const __m256i pair = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + parity));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + parity + 2));
      const __m256i x = _mm256_add_epi32(_mm256_mullo_epi32(pair, pairMultiplier),
                                         _mm256_mullo_epi32(_mm256_and_si256(next, low), thirdMultiplier));
      const __m256i y = _mm256_xor_si256(_mm256_mullo_epi32(_mm256_srli_epi32(next, 16), fourthMultiplier), x);
      const __m256i fourth = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(y, 16), k24), 16);
      const __m256i three = _mm256_add_epi32(k24, _mm256_and_si256(_mm256_srl_epi32(x, residueShift), seven));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(index + 8 * parity), _mm256_srl_epi32(x, indexShift));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(want + 8 * parity),
                          _mm256_or_si256(_mm256_sllv_epi32(one, fourth), _mm256_sllv_epi32(one, three)));
    }
    const auto at = static_cast<std::uint32_t>(p - base + backOffset);
    for (std::uint32_t k = 0; k < 8; ++k) {
      out[count] = at + 2 * k;
      count += static_cast<std::size_t>((signs[index[k]] & want[k]) != 0);
      out[count] = at + 2 * k + 1;
      count += static_cast<std::size_t>((signs[index[8 + k]] & want[8 + k]) != 0);
    }
  }
  for (; p < to; ++p) {
    out[count] = static_cast<std::uint32_t>(p - base + backOffset);
    count += static_cast<std::size_t>(MayStart(s, n, p, signs, bits));
  }
  return count;
}
#else
// Without the vector paths cpu::UseAvx2() is false, and this is never called.
std::size_t StartsAvx2(const char16_t*, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t,
                       const std::uint32_t*, int, std::uint32_t*) {
  return 0;
}
#endif

// Collects the patterns found in a text (the clipboard scan).
struct ClipSink {
  std::uint8_t* state;
  std::vector<std::uint32_t>* found;
  bool Wants(std::uint32_t p) const { return (state[p] & kInClip) == 0; }
  void Found(std::uint32_t p) {
    state[p] |= kInClip;
    found->push_back(p);
  }
};

// Marks the clipboard's patterns that occur in the output text.
struct OutputSink {
  std::uint8_t* state;
  std::size_t* remaining;  // clipboard patterns not yet seen in the output text
  bool Done() const { return *remaining == 0; }
  bool Wants(std::uint32_t p) const { return (state[p] & (kInClip | kPresent)) == kInClip; }
  void Found(std::uint32_t p) {
    state[p] |= kPresent;
    --*remaining;
  }
};

}  // namespace

std::u16string ResultLine(std::u16string_view name, std::u16string_view code) {
  std::u16string line;
  line.reserve(kLineHead.size() + name.size() + kLineMiddle.size() + code.size());
  line.append(kLineHead).append(name).append(kLineMiddle).append(code);
  return line;
}

// Builds a scanner's filters and tables, one step per function (the constructor's order).
class StockScanner::Builder {
 public:
  explicit Builder(StockScanner& scanner) : s_(scanner) {}

  void CopyListing(std::span<const std::u16string_view> names, std::span<const std::u16string_view> codes);
  void CountBigramNames();
  void SizeFilters();
  void ChooseShortMode();
  void Register(std::uint32_t p);
  void BuildExactTables();

 private:
  void RegisterByFirstUnit(std::uint32_t p);
  void RegisterTwoUnitName(std::uint32_t p);
  void RegisterLongName(std::uint32_t p);
  void RegisterBigram(const char16_t* p, unsigned length, unsigned offset);
  void AddHead(std::uint32_t p);
  void BuildHeadTable();
  void BuildShortTable();

  StockScanner& s_;
  std::unordered_map<std::uint32_t, std::uint32_t> bigramNames_;                     // bigram -> names holding it
  std::vector<std::pair<std::pair<unsigned, std::uint64_t>, std::uint32_t>> heads_;  // ((length, head), pattern)
  std::vector<std::pair<char16_t, std::uint32_t>> shorts_;                           // (first unit, pattern)
};

StockScanner::StockScanner(std::span<const std::u16string_view> names,
                           std::span<const std::u16string_view> codes) {
  Builder build(*this);
  build.CopyListing(names, codes);
  build.CountBigramNames();
  build.SizeFilters();
  build.ChooseShortMode();
  for (std::uint32_t p = 0; p < patterns_.size(); ++p) build.Register(p);
  build.BuildExactTables();
}

// The listing into units_: distinct non-empty names become patterns, numbered by their first
// row, then the codes.
void StockScanner::Builder::CopyListing(std::span<const std::u16string_view> names,
                                        std::span<const std::u16string_view> codes) {
  if (names.size() != codes.size()) {
    throw std::invalid_argument("StockScanner: the name list and the code list differ in length");
  }
  std::size_t totalUnits = 0;
  for (std::size_t i = 0; i < names.size(); ++i) totalUnits += names[i].size() + codes[i].size();
  if (names.size() >= kNoPattern || totalUnits > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("StockScanner: the listing is too large");
  }
  s_.units_.reserve(totalUnits);
  s_.rows_.Assign(names, [this](std::u16string_view name) {
    s_.patterns_.push_back(
        {static_cast<std::uint32_t>(s_.units_.size()), static_cast<std::uint32_t>(name.size())});
    s_.units_.append(name);
    s_.maxLength_ = std::max(s_.maxLength_, name.size());
  });
  s_.codes_.reserve(codes.size());
  for (const std::u16string_view code : codes) {
    s_.codes_.push_back({static_cast<std::uint32_t>(s_.units_.size()), static_cast<std::uint32_t>(code.size())});
    s_.units_.append(code);
  }
}

// How many names hold each bigram: what makes a bigram costly to register (RegisterLongName).
void StockScanner::Builder::CountBigramNames() {
  bigramNames_.reserve(s_.units_.size());
  std::vector<std::uint32_t> seen;
  for (std::uint32_t p = 0; p < s_.patterns_.size(); ++p) {
    const std::u16string_view t = s_.PatternText(p);
    seen.clear();
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      const std::uint32_t key = BigramKey(t[i], t[i + 1]);
      if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
        seen.push_back(key);
        ++bigramNames_[key];
      }
    }
  }
}

// The filters are sized to the listing: about one flag in 16 set in stage 1 (two bigrams per
// name), about one name per bucket in stage 2. Stage 1 is a table of bytes (one load a probe)
// while it fits in half of this CPU's level-2 cache; past that, a bitmap with about one bit in
// 32 set (a shift more, a table 8 times smaller for its size).
void StockScanner::Builder::SizeFilters() {
  const std::size_t patterns = s_.patterns_.size();
  s_.pairBits_ = std::max(kMinPairBits, Log2Ceil(patterns * 2 * 16));
  if (!PairFlagsAsBytes(s_.pairBits_, cpu::Level2CacheBytes())) {
    s_.pairBits_ = std::min(28, Log2Ceil(patterns * 2 * 32));
    s_.pairBitmap_.assign((std::size_t{1} << s_.pairBits_) / 64, 0);
  } else {
    s_.pairFlags_.assign(std::size_t{1} << s_.pairBits_, 0);
  }
  s_.bucketBits_ = std::min(20, std::max(kMinBucketBits, Log2Ceil(patterns)));
  s_.nextBits_.assign(std::size_t{1} << s_.bucketBits_, 0);
  s_.prevBits_.assign(std::size_t{1} << s_.bucketBits_, 0);
  s_.shortFirst_.assign(65536 / 64, 0);
  // The windows' forms: bytes hashed as stage 1's flags are (the flag's index, shifted), in at
  // most a quarter of the level-2 cache.
  s_.formBits_ = std::max(kMinPairBits, std::min(s_.pairBits_, Log2Ceil(cpu::Level2CacheBytes() / 4 + 1) - 1));
  s_.formMasks_.assign(std::size_t{1} << s_.formBits_, 0);
  // About one bit in 64 set (a head a name), in at most a quarter of the level-2 cache.
  const int gramCap = Log2Ceil(cpu::Level2CacheBytes() * 8 / 4 + 1) - 1;
  s_.gramBitsLog2_ = std::max(16, std::min(gramCap, Log2Ceil(patterns * 64)));
  s_.gramBits_.assign((std::size_t{1} << s_.gramBitsLog2_) / 64, 0);
  // The start filter, for the blocks that most windows hit, with the AVX2 paths only: about one
  // word in three holds a name's sign, in at most a quarter of the level-2 cache.
  if (cpu::UseAvx2()) {
    const int startCap = Log2Ceil(cpu::Level2CacheBytes() / 4 / sizeof(std::uint32_t) + 1) - 1;
    s_.startBits_ = std::max(12, std::min(startCap, Log2Ceil(patterns * 3)));
    s_.startSigns_.assign(std::size_t{1} << s_.startBits_, 0);
  }
}

// Names of 1 or 2 units ("short"). When they all start with one unit, they are found by that
// unit (ShortMode::kOne). Otherwise (kMany), a 1-unit name is found by a bitmap over units,
// and a 2-unit name as a bigram: in the stage-1 flags, with a neighbour-filter bucket that
// passes every window, at even positions, and at odd positions compared whole (up to
// kFewTwoUnitNames of them) or in a small table of its own. So no short name costs more
// than the windows that hold it.
void StockScanner::Builder::ChooseShortMode() {
  std::vector<char16_t> firstUnits;
  std::size_t twoUnitNames = 0;
  for (std::uint32_t p = 0; p < s_.patterns_.size(); ++p) {
    const std::u16string_view t = s_.PatternText(p);
    if (t.size() > 2) continue;
    if (t.size() == 2) ++twoUnitNames;
    if (std::find(firstUnits.begin(), firstUnits.end(), t[0]) == firstUnits.end()) firstUnits.push_back(t[0]);
  }
  if (firstUnits.size() == 1) {
    s_.shortMode_ = ShortMode::kOne;
    s_.shortUnit_ = firstUnits[0];
  } else if (firstUnits.size() > 1) {
    s_.shortMode_ = ShortMode::kMany;
    if (twoUnitNames > kFewTwoUnitNames) {
      s_.oddBits_ = std::max(10, Log2Ceil(twoUnitNames * 16));
      s_.oddFlags_.assign(std::size_t{1} << s_.oddBits_, 0);
    }
  }
}

void StockScanner::Builder::Register(std::uint32_t p) {
  const std::size_t length = s_.patterns_[p].length;
  if (length == 1 || (length == 2 && s_.shortMode_ == ShortMode::kOne)) {
    RegisterByFirstUnit(p);
  } else if (length == 2) {
    RegisterTwoUnitName(p);
  } else {
    RegisterLongName(p);
  }
}

void StockScanner::Builder::RegisterByFirstUnit(std::uint32_t p) {
  const char16_t first = s_.PatternText(p)[0];
  SetBit(s_.shortFirst_, first);
  shorts_.emplace_back(first, p);
  s_.oneUnitNames_ = true;
}

// A 2-unit name in ShortMode::kMany: a bigram at an even or an odd position.
void StockScanner::Builder::RegisterTwoUnitName(std::uint32_t p) {
  const std::u16string_view t = s_.PatternText(p);
  if (s_.oddFlags_.empty()) {
    std::memcpy(&s_.oddPairs_[s_.oddPairCount_++], t.data(), sizeof s_.oddPairs_[0]);
    // The slots not yet taken repeat the first name, so that comparing all of them is exact.
    for (std::size_t k = s_.oddPairCount_; k < s_.oddPairs_.size(); ++k) s_.oddPairs_[k] = s_.oddPairs_[0];
  } else {
    s_.oddFlags_[PairIndex(t.data(), s_.oddBits_)] = 1;
  }
  RegisterBigram(t.data(), 2, 0);
  s_.nextBits_[BucketIndex(t.data(), s_.bucketBits_)] = ~std::uint64_t{0};
  AddHead(p);
}

// A name of length L >= 3 registers two adjacent bigrams, at offsets k and k + 1 for one k in
// [0, min(L - 3, kMaxRegisteredOffset)]: one of the two starts at an even position of any
// occurrence, so the window there finds it. k is chosen to make the pair rare: a bigram that
// many names share (股份, 科技, 中国...) is likely a common word of ordinary text too. Each
// bigram's neighbour in the name, outside the pair, goes into the neighbour filter.
void StockScanner::Builder::RegisterLongName(std::uint32_t p) {
  const std::u16string_view t = s_.PatternText(p);
  std::uint32_t best = 0;
  std::uint64_t bestCost = std::numeric_limits<std::uint64_t>::max();
  for (std::uint32_t k = 0; k + 3 <= t.size() && k <= kMaxRegisteredOffset; ++k) {
    const std::uint64_t cost =
        std::uint64_t{bigramNames_[BigramKey(t[k], t[k + 1])]} + bigramNames_[BigramKey(t[k + 1], t[k + 2])];
    if (cost < bestCost) {
      bestCost = cost;
      best = k;
    }
  }
  const auto length = static_cast<unsigned>(std::min<std::size_t>(4, t.size()));
  for (std::uint32_t j = best; j <= best + 1; ++j) RegisterBigram(t.data() + j, length, j);
  s_.nextBits_[BucketIndex(t.data() + best, s_.bucketBits_)] |= std::uint64_t{1} << (t[best + 2] & 63);
  s_.prevBits_[BucketIndex(t.data() + best + 1, s_.bucketBits_)] |= std::uint64_t{1} << (t[best] & 63);
  AddHead(p);
}

// The bigram at p, `offset` units into a name whose head has `length` units: its stage-1 flag
// and its form.
void StockScanner::Builder::RegisterBigram(const char16_t* p, unsigned length, unsigned offset) {
  const auto form =
      static_cast<unsigned>(std::find_if(kForms.begin(), kForms.end(),
                                         [&](const Form& f) { return f.length == length && f.offset == offset; }) -
                            kForms.begin());
  const std::uint32_t i = PairIndex(p, s_.pairBits_);
  if (s_.pairBitmap_.empty()) {
    s_.pairFlags_[i] = 1;
  } else {
    SetBit(s_.pairBitmap_, i);
  }
  s_.formMasks_[i >> (s_.pairBits_ - s_.formBits_)] |= static_cast<std::uint8_t>(1u << form);
}

// Pattern p's head (its first min(length, 4) units): its bit in the head filter, and its place
// in the head table.
void StockScanner::Builder::AddHead(std::uint32_t p) {
  const std::u16string_view t = s_.PatternText(p);
  const auto length = static_cast<unsigned>(std::min<std::size_t>(4, t.size()));
  std::uint64_t head = 0;
  std::memcpy(&head, t.data(), length * sizeof(char16_t));
  SetBit(s_.gramBits_, GramIndex(head, length, s_.gramBitsLog2_));
  heads_.push_back({{length, head}, p});
  if (length >= 3 && !s_.startSigns_.empty()) {
    std::uint32_t pair;
    std::memcpy(&pair, t.data(), sizeof pair);
    const std::uint32_t x = TrigramHash(pair, t[2]);
    s_.startSigns_[x >> (32 - s_.startBits_)] |=
        length == 4 ? FourthUnitSign(x, t[3]) : ThreeUnitSign(x, s_.startBits_);
    s_.denseBlocks_ = true;
  }
}

void StockScanner::Builder::BuildExactTables() {
  for (std::size_t length = 0; length <= 4; ++length) {
    char16_t units[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < length; ++i) units[i] = u'\xFFFF';
    std::memcpy(&s_.headMask_[length], units, sizeof s_.headMask_[length]);
  }
  BuildHeadTable();
  BuildShortTable();
}

// An open-addressing table of the distinct heads, each slot holding the run of headPatterns_ of
// the names with that head, in pattern order.
void StockScanner::Builder::BuildHeadTable() {
  const auto runs = RunsOf(heads_, s_.headPatterns_);
  const std::size_t size = SlotsFor(runs.size());
  s_.heads_.assign(size, HeadSlot{0, 0, 0, 0});
  for (const auto& [key, begin, end] : runs) {
    const auto [length, head] = key;
    std::size_t at = HeadHash(head, length) & (size - 1);
    while (s_.heads_[at].count != 0) at = (at + 1) & (size - 1);
    HeadSlot& slot = s_.heads_[at];
    slot.head = head;
    slot.begin = begin;
    slot.count = (end - begin) & 0x3FFFFFFFu;
    slot.lengthLess2 = (length - 2) & 3u;
  }
}

// An open-addressing table of the short names' first units, each slot holding the run of
// shortPatterns_ of the names that start with it.
void StockScanner::Builder::BuildShortTable() {
  const auto runs = RunsOf(shorts_, s_.shortPatterns_);
  const std::size_t size = SlotsFor(runs.size());
  s_.shorts_.assign(size, Slot{0, 0, 0});
  for (const auto& [first, begin, end] : runs) {
    std::size_t at = SlotHash(first) & (size - 1);
    while (s_.shorts_[at].begin != s_.shorts_[at].end) at = (at + 1) & (size - 1);
    s_.shorts_[at] = Slot{first, begin, end};
  }
}

std::size_t StockScanner::MemoryBytes() const noexcept {
  const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  return sizeof *this + bytes(units_) + bytes(patterns_) + rows_.MemoryBytes() + bytes(codes_) +
         bytes(pairFlags_) + bytes(pairBitmap_) + bytes(oddFlags_) + bytes(shortFirst_) + bytes(nextBits_) +
         bytes(prevBits_) + bytes(formMasks_) + bytes(gramBits_) + bytes(startSigns_) + bytes(heads_) +
         bytes(headPatterns_) + bytes(shorts_) + bytes(shortPatterns_);
}

const StockScanner& StockScanner::BuiltIn() {
  static const StockScanner scanner(StockTable::Names(), StockTable::Codes());
  return scanner;
}

const StockScanner::Slot* StockScanner::FindShort(char16_t first) const {
  const std::size_t mask = shorts_.size() - 1;
  for (std::size_t i = SlotHash(first) & mask;; i = (i + 1) & mask) {
    const Slot& slot = shorts_[i];
    if (slot.begin == slot.end) return nullptr;
    if (slot.key == first) return &slot;
  }
}

const StockScanner::HeadSlot* StockScanner::FindHead(std::uint64_t head, unsigned length) const {
  const std::size_t mask = heads_.size() - 1;
  for (std::size_t i = HeadHash(head, length) & mask;; i = (i + 1) & mask) {
    const HeadSlot& slot = heads_[i];
    if (slot.count == 0) return nullptr;
    if (slot.head == head && slot.lengthLess2 + 2u == length) return &slot;
  }
}

// The names of a head slot compared with the text at `start`, whose first units (the head) are
// known equal.
template <class Sink>
inline void StockScanner::VerifyHead(const char16_t* s, std::size_t n, std::size_t start, const HeadSlot& slot,
                                     Sink& sink) const {
  const std::size_t from = slot.lengthLess2 + 2u;
  for (std::uint32_t e = slot.begin; e < slot.begin + slot.count; ++e) {
    const std::uint32_t p = headPatterns_[e];
    if (!sink.Wants(p)) continue;
    const Piece& piece = patterns_[p];
    if (piece.length == from ||
        (piece.length <= n - start &&
         std::equal(s + start + from, s + start + piece.length, units_.data() + piece.offset + from))) {
      sink.Found(p);
    }
  }
}

// The names of 1 or 2 units that start with s[at] (at < n), compared at `at`.
template <class Sink>
void StockScanner::VerifyShort(const char16_t* s, std::size_t n, std::size_t at, Sink& sink) const {
  if (Bit(shortFirst_.data(), s[at]) == 0) return;
  const Slot* slot = FindShort(s[at]);
  if (slot == nullptr) return;
  for (std::uint32_t e = slot->begin; e < slot->end; ++e) {
    const std::uint32_t p = shortPatterns_[e];
    if (!sink.Wants(p)) continue;
    const Piece& piece = patterns_[p];
    if (piece.length <= n - at && std::equal(s + at, s + at + piece.length, units_.data() + piece.offset)) {
      sink.Found(p);
    }
  }
}

// A block's scratch: the windows (their positions less the block's start) that pass stages 1
// and 2, the starts that pass stage 3 (each (start - base + kBack) << 3 | its form), and in
// ShortMode::kOne the units that the AVX2 stage 1 found equal to the short names' first unit.
struct StockScanner::Block {
  static constexpr std::size_t kWindows = 512;
  static constexpr std::size_t kBack = 3;  // the largest form offset: a start is at most this before the block
  std::uint32_t hits[kWindows];
  std::uint32_t starts[kWindows * kForms.size()];
  std::uint32_t more[kWindows];  // stage 3's windows of more than one form: position << 8 | the other forms
  std::uint32_t grams[kWindows * kForms.size()];  // stage 3's head-filter bit of each start
  std::uint32_t unitHits[2 * kWindows + 1];
  std::size_t unitCount = 0;
  bool unitsFound = false;
};

// One pass over `text`; see core/DESIGN.md.
//
// Names of 3 or more units. Stage 1 probes the bigram flags at every even position q, on the
// window (s[q], s[q+1]). A name registers the two bigrams at offsets k and k + 1 (see
// RegisterLongName); in any occurrence one of them starts at an even position, so its window
// hits. The text goes in blocks of up to Block::kWindows windows, through stage 1, stage 2 (the
// neighbour filter), stage 3 (the head filter, which turns windows into the starts of names)
// and the exact check in turn, each of them over the whole block; or, after a block whose
// windows mostly reached stage 3, as a dense block (DenseBlock), every unit a start.
//
// Names of 1 or 2 units can start at any unit: see FindTwoUnitNames and FindShortNames. The
// odd last unit of a text of odd length goes with the last block.
template <StockScanner::ShortMode kMode, bool kBitmap, class Sink>
void StockScanner::ScanImpl(std::u16string_view text, Sink& sink) const {
  const char16_t* const s = text.data();
  const std::size_t n = text.size();
  Block block;
  bool neighbourIdle = false;  // stage 2 passed nearly every window when it last ran
  std::size_t idleBlocks = 0;
  bool dense = false;  // most windows got to stage 3 when the stages last ran (see DenseBlock)
  std::size_t denseRun = 0;
  for (std::size_t base = 0; base + 2 <= n;) {
    const std::size_t end = base + 2 * std::min(Block::kWindows, (n - base) / 2);  // windows [base, end)
    const std::size_t stop = end + 1 == n ? n : end;                               // units [base, stop)
    if (dense && ++denseRun % kDenseRecheck != 0) {
      DenseBlock<kMode>(s, n, base, end, stop, block, sink);
      base = end;
      continue;
    }
    // Where most windows hit (stage 2 idle), stage 1 hands stage 3 their forms.
    const bool forms = neighbourIdle;
    std::size_t count = forms ? Stage1<kMode, kBitmap, true>(s, base, end, stop, block)
                              : Stage1<kMode, kBitmap, false>(s, base, end, stop, block);
    // Where stage 2 passed at least 7 in 8 of 16 or more windows when it last ran (near misses
    // of the registered windows themselves), it runs only every eighth block, to tell: stage 3
    // then does the filtering alone.
    if (!neighbourIdle || ++idleBlocks % 8 == 0) {
      const std::size_t passed1 = count;
      count = NeighbourFilter(s, n, base, block.hits, count, forms);
      if (passed1 >= 16) neighbourIdle = 8 * count >= 7 * passed1;
    }
    // Where a quarter of the windows or more get to stage 3, testing every unit as a start costs
    // less: the next blocks are dense, and every kDenseRecheck-th of them goes through the
    // stages again to tell whether they still are.
    const std::size_t windows = (end - base) / 2;
    dense = denseBlocks_ && windows >= 64 && 4 * count >= windows;
    count = HeadFilter(s, n, base, block, count, forms);
    CheckStarts(s, n, base, block, count, sink);
    if constexpr (kMode == ShortMode::kMany) FindTwoUnitNames(s, n, base, base + 1, end, block.hits, sink);
    if (block.unitsFound) {
      for (std::size_t i = 0; i < block.unitCount; ++i) VerifyShort(s, n, block.unitHits[i], sink);
    } else if constexpr (kMode != ShortMode::kNone) {
      FindShortNames<kMode>(s, n, base, stop, sink);
    }
    base = end;
  }
  if constexpr (kMode != ShortMode::kNone) {
    if (n == 1 && oneUnitNames_) VerifyShort(s, n, 0, sink);
  }
}

// Stage 1 of the windows [base, end): without branches, every window's position (less base)
// is written into block.hits, and the count advances only on a hit. With AVX2 eight windows
// are hashed at once, and in ShortMode::kOne the same loads find the units of [base, stop)
// equal to the short names' first unit.
template <StockScanner::ShortMode kMode, bool kBitmap, bool kForms>
std::size_t StockScanner::Stage1(const char16_t* s, std::size_t base, std::size_t end, std::size_t stop,
                                 Block& block) const {
  block.unitsFound = false;
  const std::uint8_t* const flags = pairFlags_.data();
  const std::uint64_t* const bitmap = pairBitmap_.data();
  const int bits = pairBits_;
  const std::uint8_t* const forms = formMasks_.data();
  const int formShift = pairBits_ - formBits_;
  if (cpu::UseAvx2()) {
    if constexpr (kMode == ShortMode::kOne) {
      block.unitsFound = true;
      return Stage1Avx2<true, kBitmap, kForms>(s, base, end, flags, bitmap, bits, forms, formShift, block.hits,
                                               shortUnit_, stop, block.unitHits, &block.unitCount);
    } else {
      return Stage1Avx2<false, kBitmap, kForms>(s, base, end, flags, bitmap, bits, forms, formShift, block.hits, 0,
                                                0, nullptr, nullptr);
    }
  }
  std::uint32_t* const hits = block.hits;
  std::size_t count = 0;
  const auto probe = [&](std::size_t w) {
    const std::uint32_t index = PairIndex(s + w, bits);
    hits[count] = HitOf<kForms>(static_cast<std::uint32_t>(w - base), forms, formShift, index);
    count += FlagAt<kBitmap>(flags, bitmap, index);
  };
  std::size_t w = base;
  for (; w + 8 <= end; w += 8) {  // four windows a step
    probe(w);
    probe(w + 2);
    probe(w + 4);
    probe(w + 6);
  }
  for (; w < end; w += 2) probe(w);
  return count;
}

// Stage 2 over the `count` hits, also without branches, compacting them in place: a window
// that holds a name's first registered bigram is followed by the name's next unit, s[q + 2],
// and one that holds its second is preceded by the unit before it, s[q - 1]. A window that
// lacks one of the two neighbours (q = 0, or q + 2 = n) always passes. Returns the count kept.
// In `forms` the hits hold their forms too (HitOf).
std::size_t StockScanner::NeighbourFilter(const char16_t* s, std::size_t n, std::size_t base, std::uint32_t* hits,
                                          std::size_t count, bool forms) const {
  const unsigned shift = HitShift(forms);
  const std::uint64_t* const next = nextBits_.data();
  const std::uint64_t* const prev = prevBits_.data();
  const int bits = bucketBits_;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t h = hits[i];
    const std::size_t q = base + (h >> shift);
    hits[kept] = h;
    if (q >= 1 && q + 2 < n) {
      const std::uint32_t b = BucketIndex(s + q, bits);
      kept += static_cast<std::size_t>(((next[b] >> (s[q + 2] & 63)) | (prev[b] >> (s[q - 1] & 63))) & 1);
    } else {
      ++kept;
    }
  }
  return kept;
}

// Stage 3 over the `count` windows that passed stage 2 (their hits hold their forms in `forms`,
// see HitOf): each window's forms (formMasks_) give
// the starts q - offset where a name that registered its bigram would begin, and a start is
// kept, with its form, when the head filter's bit is set for the text's head there (of the
// form's length). A name that would start before the text or run past its end is not there.
// Returns the count of starts written to block.starts.
std::size_t StockScanner::HeadFilter(const char16_t* s, std::size_t n, std::size_t base, Block& block,
                                     std::size_t count, bool forms) const {
  const unsigned shift = HitShift(forms);
  // A hit's forms: in the hit where stage 1 wrote them (`forms`), else in formMasks_.
  const std::uint8_t* const masks = formMasks_.data();
  const int formBits = formBits_;
  const auto formsOf = [&](std::uint32_t h, std::size_t q) -> unsigned {
    return forms ? h & 0xFFu : masks[PairIndex(s + q, formBits)];
  };
  const std::uint64_t* const bits = gramBits_.data();
  const int log2 = gramBitsLog2_;
  std::uint32_t* const starts = block.starts;
  std::size_t kept = 0;
  const std::size_t last = count == 0 ? 0 : base + (block.hits[count - 1] >> shift);  // the last window
  if (base >= Block::kBack && last + 4 <= n) {
    // Every form fits. A stage-1 hit has a form and nearly always one: its lowest, without
    // branches, and the windows with more, with their other forms, kept in `more` for a second
    // loop, so that the first one's branches do not depend on the masks. Each start's bit is
    // read in a third loop, so that its load waits on nothing before it.
    std::uint32_t* const more = block.more;
    std::uint32_t* const grams = block.grams;
    std::size_t extra = 0;
    std::size_t probes = 0;
    const auto probe = [&](std::size_t q, unsigned f) {
      const Form form = kForms[f];
      const std::size_t start = q - form.offset;
      std::uint64_t head;
      std::memcpy(&head, s + start, sizeof head);
      starts[probes] = static_cast<std::uint32_t>((start + Block::kBack - base) << 3 | f);
      grams[probes++] = GramIndex(head & headMask_[form.length], form.length, log2);
    };
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t h = block.hits[i];
      const std::size_t q = base + (h >> shift);
      const unsigned m = formsOf(h, q);
      probe(q, static_cast<unsigned>(std::countr_zero(m | 0x40u)));
      more[extra] = (h >> shift) << 8 | (m & (m - 1));
      extra += static_cast<std::size_t>((m & (m - 1)) != 0);
    }
    for (std::size_t i = 0; i < extra; ++i) {
      const std::size_t q = base + (more[i] >> 8);
      for (unsigned m = more[i] & 0xFFu; m != 0; m &= m - 1) probe(q, static_cast<unsigned>(std::countr_zero(m)));
    }
    for (std::size_t i = 0; i < probes; ++i) {
      starts[kept] = starts[i];
      kept += static_cast<std::size_t>(Bit(bits, grams[i]));
    }
    return kept;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t q = base + (block.hits[i] >> shift);
    for (unsigned m = formsOf(block.hits[i], q); m != 0; m &= m - 1) {
      const auto f = static_cast<unsigned>(std::countr_zero(m));
      const Form form = kForms[f];
      if (q < form.offset || n - (q - form.offset) < form.length) continue;
      const std::size_t start = q - form.offset;
      const std::uint64_t head = HeadAt(s, n, start, headMask_[form.length]);
      starts[kept] = static_cast<std::uint32_t>((start + Block::kBack - base) << 3 | f);
      kept += static_cast<std::size_t>(Bit(bits, GramIndex(head, form.length, log2)));
    }
  }
  return kept;
}

// A dense block, with the AVX2 paths: the names of 3 or more units found by their starts, each
// unit of [base - kBack, stop) (so also those of a name whose windows the block before held)
// tested in the start filter, and the starts that pass it tested with a head of 4 units and one
// of 3 in the head filter, then checked exactly; the 2-unit names at every window, and the short
// names by their first units.
template <StockScanner::ShortMode kMode, class Sink>
void StockScanner::DenseBlock(const char16_t* s, std::size_t n, std::size_t base, std::size_t end,
                              std::size_t stop, Block& block, Sink& sink) const {
  constexpr unsigned kFourUnits = 0, kThreeUnits = 4;  // the forms of a head of 4 and of 3 units at the start
  static_assert(kForms[kFourUnits].length == 4 && kForms[kFourUnits].offset == 0);
  static_assert(kForms[kThreeUnits].length == 3 && kForms[kThreeUnits].offset == 0);
  const std::size_t to = std::min(stop, n - 2);  // a start with 3 units after it
  std::uint32_t* const candidates = block.grams;
  const std::size_t count =
      StartsAvx2(s, n, base - Block::kBack, to, base, Block::kBack, startSigns_.data(), startBits_, candidates);
  const std::uint64_t* const bits = gramBits_.data();
  const int log2 = gramBitsLog2_;
  std::uint32_t* const starts = block.starts;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t c = candidates[i];
    const std::size_t start = base + c - Block::kBack;
    const std::uint64_t head = HeadAt(s, n, start, headMask_[4]);
    starts[kept] = c << 3 | kFourUnits;
    kept += static_cast<std::size_t>(n - start >= 4) & Bit(bits, GramIndex(head, 4, log2));
    starts[kept] = c << 3 | kThreeUnits;
    kept += Bit(bits, GramIndex(head & headMask_[3], 3, log2));
  }
  CheckStarts(s, n, base, block, kept, sink);
  if constexpr (kMode == ShortMode::kMany) {
    FindTwoUnitNames(s, n, base, base, end, block.hits, sink);
    FindTwoUnitNames(s, n, base, base + 1, end, block.hits, sink);
  }
  if constexpr (kMode != ShortMode::kNone) FindShortNames<kMode>(s, n, base, stop, sink);
}

// The exact check of the `count` starts that passed the three stages, in two steps, so that its
// loads overlap rather than wait one after another: each start's head slot is asked for, then
// the names with that head are compared there.
template <class Sink>
void StockScanner::CheckStarts(const char16_t* s, std::size_t n, std::size_t base, Block& block, std::size_t count,
                               Sink& sink) const {
  const std::size_t slotMask = heads_.size() - 1;
  const auto startOf = [&](std::uint32_t v) { return base + (v >> 3) - Block::kBack; };
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned length = kForms[block.starts[i] & 7].length;
    const std::uint64_t head = HeadAt(s, n, startOf(block.starts[i]), headMask_[length]);
    __builtin_prefetch(&heads_[HeadHash(head, length) & slotMask]);
  }
  std::uint32_t last = 0;  // the start and head length last checked (a name's windows often give its start twice)
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned length = kForms[block.starts[i] & 7].length;
    const std::uint32_t key = (block.starts[i] >> 3 << 3) | length;
    if (key == last) continue;
    last = key;
    const std::size_t start = startOf(block.starts[i]);
    const HeadSlot* slot = FindHead(HeadAt(s, n, start, headMask_[length]), length);
    if (slot != nullptr) VerifyHead(s, n, start, *slot, sink);
  }
}

// In ShortMode::kMany, the 2-unit names at the windows q = first, first + 2, ... below `end`
// with q + 1 < n (the odd ones of a block, first = base + 1; in a dense block also the even
// ones, first = base): compared with each name when they are few, else probed in their table.
// `hits` is scratch.
template <class Sink>
void StockScanner::FindTwoUnitNames(const char16_t* s, std::size_t n, std::size_t base, std::size_t first,
                                    std::size_t end, std::uint32_t* hits, Sink& sink) const {
  const std::size_t stopAt = std::min(end, n - 1);
  std::size_t found = 0;
  if (!oddFlags_.empty()) {
    const std::uint8_t* const flags = oddFlags_.data();
    const int bits = oddBits_;
    for (std::size_t q = first; q < stopAt; q += 2) {
      hits[found] = static_cast<std::uint32_t>(q - base);
      found += flags[PairIndex(s + q, bits)];
    }
  } else if (oddPairCount_ != 0 && first < stopAt) {
    found = OddPairStartsForThisCpu()(s, first, stopAt, base, oddPairs_, hits);
  }
  for (std::size_t i = 0; i < found; ++i) {
    const std::size_t q = base + hits[i];
    const HeadSlot* slot = FindHead(HeadAt(s, n, q, headMask_[2]), 2);
    if (slot != nullptr) VerifyHead(s, n, q, *slot, sink);
  }
}

// The names found by their first unit, among the units [base, stop), in groups of kGroup: in
// ShortMode::kOne each unit compared with the one first unit (a loop that compilers
// vectorize), in kMany looked up in the bitmap of first units; a group that holds one is
// verified unit by unit.
template <StockScanner::ShortMode kMode, class Sink>
void StockScanner::FindShortNames(const char16_t* s, std::size_t n, std::size_t base, std::size_t stop,
                                  Sink& sink) const {
  if (kMode == ShortMode::kMany && !oneUnitNames_) return;
  constexpr std::size_t kGroup = 64;
  const char16_t unit = shortUnit_;
  const std::uint64_t* const firstUnits = shortFirst_.data();
  for (std::size_t g = base; g < stop; g += kGroup) {
    const std::size_t len = std::min(kGroup, stop - g);
    unsigned any = 0;
    if constexpr (kMode == ShortMode::kOne) {
      // 16-bit lanes throughout, so that the loop vectorizes without widening.
      std::uint16_t match = 0;
      if (len == kGroup) {
        for (std::size_t k = 0; k < kGroup; ++k) match |= static_cast<std::uint16_t>(s[g + k] == unit);
      } else {
        for (std::size_t k = 0; k < len; ++k) match |= static_cast<std::uint16_t>(s[g + k] == unit);
      }
      any = match;
    } else {
      for (std::size_t k = 0; k < len; ++k) any |= static_cast<unsigned>(Bit(firstUnits, s[g + k]));
    }
    if (any != 0) {
      for (std::size_t k = 0; k < len; ++k) VerifyShort(s, n, g + k, sink);
    }
  }
}

template <class Sink>
void StockScanner::Scan(std::u16string_view text, Sink& sink) const {
  const bool bitmap = !pairBitmap_.empty();
  switch (shortMode_) {
    case ShortMode::kNone:
      bitmap ? ScanImpl<ShortMode::kNone, true>(text, sink) : ScanImpl<ShortMode::kNone, false>(text, sink);
      break;
    case ShortMode::kOne:
      bitmap ? ScanImpl<ShortMode::kOne, true>(text, sink) : ScanImpl<ShortMode::kOne, false>(text, sink);
      break;
    case ShortMode::kMany:
      bitmap ? ScanImpl<ShortMode::kMany, true>(text, sink) : ScanImpl<ShortMode::kMany, false>(text, sink);
      break;
  }
}

// The output text, fed one line at a time: each line is scanned on its own, and the join with
// the text before it through a short window (the last maxLength - 1 units of the output text
// so far, then the first maxLength - 1 units of the line), so an occurrence that crosses the
// join of two lines (or of several short ones) is found. An occurrence of a name of at most
// maxLength units either lies inside the line or starts in the tail and ends in the line's
// first maxLength - 1 units, inside the window. Lines appended by the scan are fed the same
// way: the re-check after each appended line that later rows rely on. The sink says when
// nothing more is wanted (Done), and the scans stop.
template <class Sink>
void StockScanner::ScanLine(std::u16string_view line, std::u16string& tail, std::u16string& window,
                            Sink& sink) const {
  const std::size_t keep = std::max<std::size_t>(maxLength_, 1) - 1;
  if (!sink.Done() && keep != 0 && !tail.empty()) {
    window.assign(tail).append(line.substr(0, keep));
    Scan(window, sink);
  }
  if (!sink.Done()) Scan(line, sink);
  // tail = the last keep units of tail + line.
  if (line.size() >= keep) {
    tail.assign(line.substr(line.size() - keep));
  } else {
    tail.append(line);
    if (tail.size() > keep) tail.erase(0, tail.size() - keep);
  }
}

// The patterns that occur in `text`, in the order found, each marked kInClip in `state` (one
// byte per pattern, all clear): one pass.
// NOLINTNEXTLINE(readability-non-const-parameter): the clipboard sink marks the names it finds through `state`
std::vector<std::uint32_t> StockScanner::FindIn(std::u16string_view text, std::uint8_t* state) const {
  std::vector<std::uint32_t> found;
  ClipSink sink{state, &found};
  Scan(text, sink);
  return found;
}

// The rows of the found patterns, in table order.
std::vector<std::uint32_t> StockScanner::RowsOf(const std::vector<std::uint32_t>& found,
                                                const std::uint8_t* state) const {
  std::vector<std::uint32_t> rows;
  // Where many names were found (a copied list of them), one pass over the rows in order costs
  // less than sorting theirs.
  if (found.size() * 16 >= rows_.RowCount()) {
    for (std::uint32_t row = 0; row < rows_.RowCount(); ++row) {
      const std::uint32_t p = rows_.PatternOf(row);
      if (p != kNoPattern && (state[p] & kInClip) != 0) rows.push_back(row);
    }
    return rows;
  }
  for (const std::uint32_t p : found) {
    const std::span<const std::uint32_t> of = rows_.RowsOf(p);
    rows.insert(rows.end(), of.begin(), of.end());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Step 3 of NewLines: the rows of the found names, in table order. A row is appended unless
// its name is present; each appended line is fed to the area scan (after `tail`, the output
// text's last units), so names that it, or its join with the text before it, contains count
// as present for the later rows.
// NOLINTNEXTLINE(readability-non-const-parameter): the output sink marks the names it finds through `state`
std::vector<std::u16string> StockScanner::AppendRows(const std::vector<std::uint32_t>& found, std::uint8_t* state,
                                                     std::size_t remaining, std::u16string tail) const {
  std::vector<std::u16string> added;
  OutputSink sink{state, &remaining};
  std::u16string window;
  for (const std::uint32_t row : RowsOf(found, state)) {
    const std::uint32_t p = rows_.PatternOf(row);
    if ((state[p] & kPresent) != 0) continue;
    const Piece& code = codes_[row];
    added.push_back(ResultLine(PatternText(p), {units_.data() + code.offset, code.length}));
    ScanLine(added.back(), tail, window, sink);
  }
  return added;
}

std::vector<std::u16string> StockScanner::NewLines(std::u16string_view clipText,
                                                   std::span<const std::u16string> outputLines) const {
  if (clipText.empty() || patterns_.empty()) return {};

  // 1. The names that occur in the clipboard text: one pass.
  std::vector<std::uint8_t> state(patterns_.size(), 0);
  const std::vector<std::uint32_t> found = FindIn(clipText, state.data());
  if (found.empty()) return {};

  // 2. Which of them already occur in the output text: one pass, stopped early once all do.
  std::size_t remaining = found.size();
  OutputSink outputSink{state.data(), &remaining};
  std::u16string tail, window;
  for (const std::u16string& line : outputLines) {
    if (remaining == 0) return {};  // every name found is already listed
    ScanLine(line, tail, window, outputSink);
  }
  if (remaining == 0) return {};

  // 3. The rows of the found names that are not present, in table order.
  return AppendRows(found, state.data(), remaining, std::move(tail));
}

std::vector<std::u16string> StockScanner::NewLinesIndexed(std::u16string_view clipText,
                                                          const std::function<const AreaIndex&()>& area) const {
  if (clipText.empty() || patterns_.empty()) return {};
  std::vector<std::uint8_t> state(patterns_.size(), 0);
  const std::vector<std::uint32_t> found = FindIn(clipText, state.data());
  if (found.empty()) return {};

  // The index knows which names the output text holds; only the found ones are looked up.
  const AreaIndex& index = area();
  if (index.scanner_ != this) {
    throw std::invalid_argument("StockScanner::NewLinesIndexed: the area index is of another scanner");
  }
  std::size_t remaining = 0;
  for (const std::uint32_t p : found) {
    if (index.present_[p] != 0) {
      state[p] |= kPresent;
    } else {
      ++remaining;
    }
  }
  if (remaining == 0) return {};
  return AppendRows(found, state.data(), remaining, index.tail_);
}

std::vector<std::size_t> StockScanner::RowsIn(std::u16string_view text) const {
  std::vector<std::uint8_t> state(patterns_.size(), 0);
  const std::vector<std::uint32_t> rows = RowsOf(FindIn(text, state.data()), state.data());
  return {rows.begin(), rows.end()};
}

// Marks every pattern that occurs in the text (the area index).
struct StockScanner::IndexSink {
  std::uint8_t* present;
  static bool Done() { return false; }
  bool Wants(std::uint32_t p) const { return present[p] == 0; }
  void Found(std::uint32_t p) { present[p] = 1; }
};

AreaIndex::AreaIndex(const StockScanner& scanner) : scanner_(&scanner), present_(scanner.patterns_.size(), 0) {}

void AreaIndex::Assign(std::span<const std::u16string> lines) {
  std::fill(present_.begin(), present_.end(), std::uint8_t{0});
  tail_.clear();
  for (const std::u16string& line : lines) Append(line);
}

void AreaIndex::Append(std::u16string_view line) {
  StockScanner::IndexSink sink{present_.data()};
  scanner_->ScanLine(line, tail_, window_, sink);
}

bool AreaIndex::Lists(std::size_t row) const {
  const std::uint32_t p = scanner_->rows_.PatternOf(row);
  return p != StockScanner::kNoPattern && present_[p] != 0;
}

}  // namespace clipstock
