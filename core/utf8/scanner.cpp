#include "core/utf8/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/cpu.h"
#include "core/utf.h"
#include "core/utf8/saved_tables.h"

namespace clipstock {
namespace {

constexpr std::size_t kGram = 5;                       // bytes of a gram
constexpr std::size_t kStride = 4;                     // grams are probed at every fourth byte
constexpr std::size_t kMinLong = kGram + kStride - 1;  // a long name registers kStride grams
constexpr std::size_t kMidLength = kGram + 1;          // names of 6 and 7 bytes: see the constructor
constexpr std::size_t kMaxOffset = 0x7FFF;             // an Entry's offsets are below it
constexpr int kMinGramBits = 18;                       // stage 1: at least 2^18 one-byte flags
constexpr int kMinBucketBits = 12;                     // stage 2: at least 2 x 2^12 words
constexpr std::uint64_t kGramMask = (std::uint64_t{1} << (8 * kGram)) - 1;
static_assert(kMinLong == 8, "a long name's head is eight bytes");

// The gram at p[0, kGram) as a number: its bytes in little-endian order.
inline std::uint64_t GramAtEnd(const unsigned char* p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < kGram; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}
// With eight bytes readable: on a little-endian machine, one load whose low kGram bytes are the
// gram, and whose other bytes the hashes below ignore, so that a probe needs no mask.
inline std::uint64_t LoadAt(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return GramAtEnd(p);
  }
}
inline std::uint64_t GramAt(const unsigned char* p) { return LoadAt(p) & kGramMask; }

// Multiplicative hashes of the gram in the low 40 bits of `v`: the multiplier's low 24 bits are
// zero, so the product, and so its top bits, depend on those 40 bits alone.
inline std::uint32_t FlagIndex(std::uint64_t v, int bits) {
  return static_cast<std::uint32_t>((v * (0x9E3779B97F4A7C15ull << 24)) >> (64 - bits));
}
inline std::uint32_t BucketIndex(std::uint64_t v, int bits) {
  return static_cast<std::uint32_t>((v * (0xC2B2AE3D27D4EB4Full << 24)) >> (64 - bits));
}
static_assert(kGram == 5, "the hashes keep 40 bits");
inline std::uint64_t SlotHash(std::uint64_t key) { return (key * 0xD6E8FEB86659FD93ull) >> 32; }

inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline bool Bit(const std::uint64_t* bits, std::uint32_t i) { return ((bits[i >> 6] >> (i & 63)) & 1u) != 0; }

int Log2Ceil(std::size_t x) {
  int bits = 0;
  while ((std::size_t{1} << bits) < x) ++bits;
  return bits;
}

// About how many names hold each gram: counters indexed by a hash of the gram, which grams
// that share a counter add to. Exact counts would need the grams as keys, in a table several
// times larger, which is most of what a new process pays for the scanner's build (its pages);
// the counts only steer the choice among a name's few grams.
class GramCounts {
 public:
  void Add(std::uint64_t gram) {
    std::uint16_t& c = counts_[Index(gram)];
    if (c != 0xFFFF) ++c;
  }
  std::uint32_t Count(std::uint64_t gram) const { return counts_[Index(gram)]; }

 private:
  static std::size_t Index(std::uint64_t gram) {
    return static_cast<std::size_t>((gram * 0x9E3779B97F4A7C15ull) >> 48);
  }
  std::vector<std::uint16_t> counts_ = std::vector<std::uint16_t>(std::size_t{1} << 16, 0);
};

// A pair of bytes as an index.
inline std::size_t PairIndex(const unsigned char* p) { return std::size_t{p[0]} << 8 | p[1]; }

// The positions i in [from, to) where s[i], s[i + 1] is one of the pairs (s[to] readable),
// written to out in order; returns their count. One form for every CPU, and vector forms for
// x86-64: SSE2, which every x86-64 CPU has, and AVX2, used where the CPU has it.
using PairStarts = std::size_t (*)(const unsigned char* s, std::size_t from, std::size_t to,
                                   const Utf8Scanner::Pairs& pairs, std::uint32_t* out);

inline bool IsPair(const unsigned char* p, const Utf8Scanner::Pairs& pairs) {
  bool any = false;
  for (const auto& pair : pairs) any = any || (p[0] == pair[0] && p[1] == pair[1]);
  return any;
}

std::size_t PairStartsPortable(const unsigned char* s, std::size_t from, std::size_t to,
                               const Utf8Scanner::Pairs& pairs, std::uint32_t* out) {
  std::size_t count = 0;
  for (std::size_t i = from; i < to; ++i) {
    out[count] = static_cast<std::uint32_t>(i);
    count += IsPair(s + i, pairs) ? 1 : 0;
  }
  return count;
}

#ifdef CLIPSTOCK_X86_SIMD
// Writes the positions of the set bits of `mask`, counted from `at`.
inline std::size_t PutBits(std::uint32_t mask, std::size_t at, std::uint32_t* out) {
  std::size_t count = 0;
  while (mask != 0) {
    out[count++] = static_cast<std::uint32_t>(at + static_cast<std::size_t>(std::countr_zero(mask)));
    mask &= mask - 1;
  }
  return count;
}

std::size_t PairStartsSse2(const unsigned char* s, std::size_t from, std::size_t to,
                           const Utf8Scanner::Pairs& pairs, std::uint32_t* out) {
  __m128i first[Utf8Scanner::kFewPairs];
  __m128i second[Utf8Scanner::kFewPairs];
  for (std::size_t k = 0; k < Utf8Scanner::kFewPairs; ++k) {
    first[k] = _mm_set1_epi8(static_cast<char>(pairs[k][0]));
    second[k] = _mm_set1_epi8(static_cast<char>(pairs[k][1]));
  }
  std::size_t count = 0;
  std::size_t i = from;
  for (; i + 16 <= to; i += 16) {  // s[i, i + 17) readable
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
    __m128i m = _mm_setzero_si128();
    for (std::size_t k = 0; k < Utf8Scanner::kFewPairs; ++k) {
      m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(x, first[k]), _mm_cmpeq_epi8(y, second[k])));
    }
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(m));
    if (mask != 0) count += PutBits(mask, i, out + count);
  }
  return count + PairStartsPortable(s, i, to, pairs, out + count);
}

__attribute__((target("avx2"))) std::size_t PairStartsAvx2(const unsigned char* s, std::size_t from,
                                                           std::size_t to, const Utf8Scanner::Pairs& pairs,
                                                           std::uint32_t* out) {
  __m256i first[Utf8Scanner::kFewPairs];
  __m256i second[Utf8Scanner::kFewPairs];
  for (std::size_t k = 0; k < Utf8Scanner::kFewPairs; ++k) {
    first[k] = _mm256_set1_epi8(static_cast<char>(pairs[k][0]));
    second[k] = _mm256_set1_epi8(static_cast<char>(pairs[k][1]));
  }
  std::size_t count = 0;
  std::size_t i = from;
  for (; i + 32 <= to; i += 32) {  // s[i, i + 33) readable
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
    __m256i m = _mm256_setzero_si256();
    for (std::size_t k = 0; k < Utf8Scanner::kFewPairs; ++k) {
      m = _mm256_or_si256(m, _mm256_and_si256(_mm256_cmpeq_epi8(x, first[k]), _mm256_cmpeq_epi8(y, second[k])));
    }
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
    if (mask != 0) count += PutBits(mask, i, out + count);
  }
  return count + PairStartsSse2(s, i, to, pairs, out + count);
}
#endif

PairStarts PairStartsForThisCpu() {
  return CLIPSTOCK_FORM_FOR_THIS_CPU(PairStartsAvx2, PairStartsSse2, PairStartsPortable);
}

}  // namespace

// How many names hold each gram and each pair of bytes: a gram or pair that many names share
// is likely common in ordinary text too, so each name is registered by rare ones.
struct Utf8Scanner::NameCounts {
  GramCounts grams;
  std::vector<std::uint32_t> pairs;  // by PairIndex; only short names use them
  std::size_t longNames = 0;
  std::size_t midNames = 0;  // of 6 or 7 bytes: about 2 + 192 + 180 grams each
};

Utf8Scanner::Utf8Scanner(std::span<const std::u16string_view> names) {
  AddPatterns(names);
  SetHeadMasks();
  const NameCounts counts = CountNames();
  SizeFilters(counts);
  std::vector<Keyed> keyed;
  keyed.reserve(counts.longNames * kStride + counts.midNames * 374);
  std::vector<std::uint32_t> shorts;
  for (std::uint32_t p = 0; p < patterns_.size(); ++p) {
    const std::size_t b = patterns_[p].length;
    if (b < kMidLength) {
      shorts.push_back(p);
    } else if (b < kMinLong) {
      RegisterMidName(p, keyed);
    } else {
      RegisterLongName(p, counts, keyed);
    }
  }
  FillGramTable(keyed);
  tables_ = {gramFlags_, nextBits_, prevBits_, grams_, entries_};
  RegisterShortNames(shorts, counts.pairs);
}

// Distinct non-empty names become patterns, numbered by their first row.
void Utf8Scanner::AddPatterns(std::span<const std::u16string_view> names) {
  rows_.Assign(names, [this](std::u16string_view name) {
    if (!utf::IsValidUtf16(name)) exact_ = false;
    const std::string utf8 = utf::ToUtf8(name);
    if (bytes_.size() + utf8.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("Utf8Scanner: the listing is too large");
    }
    patterns_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(utf8.size())});
    bytes_ += utf8;
    maxBytes_ = std::max(maxBytes_, utf8.size());
  });
}

namespace {

// Each distinct key of `keys` once: a search for the few of a usual name, else a sort.
void KeepDistinct(std::vector<std::uint64_t>& keys) {
  if (keys.size() > 32) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(kept), keys[i]) ==
        keys.begin() + static_cast<std::ptrdiff_t>(kept)) {
      keys[kept++] = keys[i];
    }
  }
  keys.resize(kept);
}

// The index of the lowest of `costs`, the first one among equals.
std::size_t Cheapest(std::span<const std::uint64_t> costs) {
  return static_cast<std::size_t>(std::min_element(costs.begin(), costs.end()) - costs.begin());
}

}  // namespace

Utf8Scanner::NameCounts Utf8Scanner::CountNames() const {
  NameCounts counts;
  const bool anyShort = std::any_of(patterns_.begin(), patterns_.end(),
                                    [](const Piece& piece) { return piece.length < kMidLength; });
  counts.pairs.assign(anyShort ? 65536 : 0, 0);
  std::vector<std::uint64_t> seen;
  for (std::uint32_t p = 0; p < patterns_.size(); ++p) {
    const auto* t = NameAt(p);
    const std::size_t b = std::min<std::size_t>(patterns_[p].length, kMaxOffset);
    seen.clear();
    for (std::size_t i = 0; i + kGram <= b; ++i) seen.push_back(GramAtEnd(t + i));
    KeepDistinct(seen);
    for (const std::uint64_t key : seen) counts.grams.Add(key);
    if (anyShort) {
      seen.clear();
      for (std::size_t i = 0; i + 2 <= b && i < kMinLong; ++i) seen.push_back(PairIndex(t + i));
      KeepDistinct(seen);
      for (const std::uint64_t key : seen) ++counts.pairs[key];
    }
    counts.longNames += patterns_[p].length >= kMinLong ? 1 : 0;
    counts.midNames += patterns_[p].length >= kMidLength && patterns_[p].length < kMinLong ? 1 : 0;
  }
  return counts;
}

// Stage 1 has about one flag in 16 set, stage 2 about one name per bucket.
void Utf8Scanner::SizeFilters(const NameCounts& counts) {
  const std::size_t grams = counts.longNames * kStride + counts.midNames * 374;
  gramBits_ = std::min(28, std::max(kMinGramBits, Log2Ceil(grams * 16)));
  gramFlags_.assign(std::size_t{1} << gramBits_, 0);
  bucketBits_ = std::min(20, std::max(kMinBucketBits, Log2Ceil(counts.longNames + counts.midNames * 93)));
  nextBits_.assign(std::size_t{1} << bucketBits_, 0);
  prevBits_.assign(std::size_t{1} << bucketBits_, 0);
}

// The entry of name p for a gram that starts `offset` bytes into it (-1: one byte before it).
Utf8Scanner::Entry Utf8Scanner::EntryAt(std::uint32_t p, std::ptrdiff_t offset) const {
  const std::string_view t = PatternBytes(p);
  const std::size_t headLength = std::min<std::size_t>(8, t.size());
  std::uint64_t head = 0;
  std::memcpy(&head, t.data(), headLength);
  return Entry{p, static_cast<std::int16_t>(offset), static_cast<std::uint16_t>(headLength), head};
}

// The gram g of name p, the name starting `offset` bytes into it, and the gram's neighbour in
// the name after or before it (the other one negative): into both filters and the exact table.
void Utf8Scanner::Register(std::uint64_t g, std::uint32_t p, std::ptrdiff_t offset, int next, int prev,
                           std::vector<Keyed>& keyed) {
  gramFlags_[FlagIndex(g, gramBits_)] = 1;
  const std::uint32_t bucket = BucketIndex(g, bucketBits_);
  if (next >= 0) nextBits_[bucket] |= std::uint64_t{1} << (next & 63);
  if (prev >= 0) prevBits_[bucket] |= std::uint64_t{1} << (prev & 63);
  keyed.emplace_back(g, EntryAt(p, offset));
}

// The gram at offset j of name p, with its neighbour in the name: the byte after it, or else
// the one before it.
void Utf8Scanner::RegisterGramAt(std::uint32_t p, std::size_t j, std::vector<Keyed>& keyed) {
  const auto* t = NameAt(p);
  const std::size_t b = patterns_[p].length;
  Register(GramAtEnd(t + j), p, static_cast<std::ptrdiff_t>(j), j + kGram < b ? t[j + kGram] : -1,
           j + kGram < b ? -1 : t[j - 1], keyed);
}

// A long name of B bytes registers the kStride adjacent grams at offsets k to k + 3, for the k
// in [0, B - 8] whose grams are the rarest: in any occurrence one of them starts at a multiple
// of kStride, where a probe finds it. (The last of them has a byte before it: k + 3 >= 1.)
void Utf8Scanner::RegisterLongName(std::uint32_t p, const NameCounts& counts, std::vector<Keyed>& keyed) {
  const auto* t = NameAt(p);
  const std::size_t grams = std::min<std::size_t>(patterns_[p].length, kMaxOffset) - kGram + 1;
  std::vector<std::uint64_t> gramCosts(grams);
  for (std::size_t j = 0; j < grams; ++j) gramCosts[j] = counts.grams.Count(GramAtEnd(t + j));
  std::vector<std::uint64_t> runCosts(grams - kStride + 1);
  for (std::size_t k = 0; k < runCosts.size(); ++k) {
    runCosts[k] = gramCosts[k] + gramCosts[k + 1] + gramCosts[k + 2] + gramCosts[k + 3];
  }
  static_assert(kStride == 4, "a run of four grams");
  const std::size_t best = Cheapest(runCosts);
  for (std::size_t j = best; j < best + kStride; ++j) RegisterGramAt(p, j, keyed);
}

// A name of 6 or 7 bytes has a gram at offsets 0 and 1 (and 2, with 7 bytes). The probe that
// lands at offset 3, or 2 for 6 bytes, sees a byte or two of the text around the name. Valid
// UTF-8 allows only some bytes there: before a character, an ASCII byte or a continuation byte;
// after one, an ASCII byte or a lead byte. So the name registers the gram of each such byte and
// the name's first four bytes, which the probe one byte before the name sees, and, with 6
// bytes, the gram of its last four bytes and each byte that can follow them. With 6 bytes at
// the very end of a text no byte follows: the end of every scan compares those names there
// (see ScanImpl).
void Utf8Scanner::RegisterMidName(std::uint32_t p, std::vector<Keyed>& keyed) {
  const auto* t = NameAt(p);
  const std::size_t b = patterns_[p].length;
  for (std::size_t j = 0; j + kGram <= b; ++j) RegisterGramAt(p, j, keyed);
  const std::uint64_t first4 = GramAtEnd(t) & 0xFFFFFFFFull;
  for (unsigned x = 0; x < 0xC0; ++x) Register(x | first4 << 8, p, -1, t[4], -1, keyed);
  if (b == kMidLength) {
    const std::uint64_t last4 = GramAtEnd(t + 2) & 0xFFFFFFFFull;
    for (unsigned y = 0; y < 0xF5; ++y) {
      if (y < 0x80 || y >= 0xC2) Register(last4 | std::uint64_t{y} << 32, p, 2, -1, t[1], keyed);
    }
    endNames_.push_back(p);
  }
}

// The exact table: each gram's slot, found by probing, holds its run of entries_. The runs are
// counted, placed one after another, then filled.
void Utf8Scanner::FillGramTable(const std::vector<Keyed>& keyed) {
  std::size_t size = 2;
  while (size < keyed.size() * 2) size *= 2;
  grams_.assign(size, Slot{0, 0, 0});
  std::vector<std::uint32_t> runs(size, 0);  // entries per slot; 0 for an empty slot
  const auto slotOf = [&](std::uint64_t key) {
    std::size_t i = SlotHash(key) & (size - 1);
    while (runs[i] != 0 && grams_[i].key != key) i = (i + 1) & (size - 1);
    return i;
  };
  for (const auto& [g, entry] : keyed) {
    const std::size_t i = slotOf(g);
    grams_[i].key = g;
    ++runs[i];
  }
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < size; ++i) {
    grams_[i].begin = grams_[i].end = next;  // `end` moves up as the run is filled
    next += runs[i];
  }
  entries_.resize(keyed.size());
  for (const auto& [g, entry] : keyed) entries_[grams_[slotOf(g)].end++] = entry;
}

// Short names: by their rarest pair of bytes when they are few (kFew), else by their first
// bytes (kMany).
void Utf8Scanner::RegisterShortNames(std::span<const std::uint32_t> shorts,
                                     std::span<const std::uint32_t> pairNames) {
  if (shorts.empty()) return;
  const bool oneByte =
      std::any_of(shorts.begin(), shorts.end(), [this](std::uint32_t p) { return patterns_[p].length < 2; });
  if (!oneByte && RegisterByPairs(shorts, pairNames)) return;
  shortMode_ = ShortMode::kMany;
  shortFirst_.assign(65536 / 64, 0);
  shortEntries_.resize(256);
  for (const std::uint32_t p : shorts) {
    const auto* t = NameAt(p);
    for (unsigned y = 0; y < 256; ++y) {
      if (patterns_[p].length == 1 || t[1] == y) {
        const unsigned key = (unsigned{t[0]} << 8) | y;
        shortFirst_[key >> 6] |= std::uint64_t{1} << (key & 63);
      }
    }
    shortEntries_[t[0]].push_back(EntryAt(p, 0));
  }
}

// kFew, when the short names' rarest pairs (names of 2 bytes or more) are at most kFewPairs:
// false, and nothing set, when they are more.
bool Utf8Scanner::RegisterByPairs(std::span<const std::uint32_t> shorts,
                                  std::span<const std::uint32_t> pairNames) {
  std::vector<std::pair<std::array<unsigned char, 2>, Entry>> byPair;
  std::vector<std::array<unsigned char, 2>> pairs;
  std::vector<std::uint64_t> costs;
  for (const std::uint32_t p : shorts) {
    const auto* t = NameAt(p);
    costs.resize(patterns_[p].length - 1);
    for (std::size_t o = 0; o < costs.size(); ++o) costs[o] = pairNames[PairIndex(t + o)];
    const std::size_t best = Cheapest(costs);
    const std::array<unsigned char, 2> pair{t[best], t[best + 1]};
    byPair.emplace_back(pair, EntryAt(p, static_cast<std::ptrdiff_t>(best)));
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
  }
  if (pairs.size() > kFewPairs) return false;
  shortMode_ = ShortMode::kFew;
  shortEntries_.resize(kFewPairs);
  for (std::size_t i = 0; i < kFewPairs; ++i) shortPairs_[i] = pairs[i < pairs.size() ? i : 0];
  for (const auto& [pair, entry] : byPair) {
    const auto i = static_cast<std::size_t>(std::find(pairs.begin(), pairs.end(), pair) - pairs.begin());
    shortEntries_[i].push_back(entry);
  }
  return true;
}

void Utf8Scanner::SetHeadMasks() {
  for (std::size_t length = 0; length <= 8; ++length) {
    unsigned char ones[8] = {};
    std::memset(ones, 0xFF, length);
    std::memcpy(&headMask_[length], ones, sizeof headMask_[length]);
  }
}

namespace {
constexpr std::string_view kSavedKind = "clipstock Utf8Scanner 1";
}  // namespace

std::string Utf8Scanner::Save() const {
  saved::Writer out(kSavedKind);
  out.PutString(bytes_);
  out.PutVector(patterns_);
  rows_.Save(out);
  out.Put<std::uint64_t>(maxBytes_);
  out.Put(exact_);
  out.PutTable(tables_.gramFlags);
  out.Put(gramBits_);
  out.PutTable(tables_.nextBits);
  out.PutTable(tables_.prevBits);
  out.Put(bucketBits_);
  out.PutTable(tables_.grams);
  out.PutVector(endNames_);
  out.PutTable(tables_.entries);
  out.Put(shortMode_);
  out.Put(shortPairs_);
  out.PutVector(shortFirst_);
  out.Put<std::uint64_t>(shortEntries_.size());
  for (const auto& entries : shortEntries_) out.PutVector(entries);
  return out.Take();
}

Utf8Scanner Utf8Scanner::Load(std::string_view saved) {
  saved::Reader in(saved, kSavedKind);
  Utf8Scanner s;
  s.bytes_ = in.GetString();
  s.patterns_ = in.GetVector<Piece>();
  s.rows_.Load(in);
  s.maxBytes_ = static_cast<std::size_t>(in.Get<std::uint64_t>());
  s.exact_ = in.Get<bool>();
  s.tables_.gramFlags = in.GetView<std::uint8_t>();
  s.gramBits_ = in.Get<int>();
  s.tables_.nextBits = in.GetView<std::uint64_t>();
  s.tables_.prevBits = in.GetView<std::uint64_t>();
  s.bucketBits_ = in.Get<int>();
  s.tables_.grams = in.GetView<Slot>();
  s.endNames_ = in.GetVector<std::uint32_t>();
  s.tables_.entries = in.GetView<Entry>();
  s.shortMode_ = in.Get<ShortMode>();
  s.shortPairs_ = in.Get<Pairs>();
  s.shortFirst_ = in.GetVector<std::uint64_t>();
  s.shortEntries_.resize(static_cast<std::size_t>(in.Get<std::uint64_t>()));
  for (auto& entries : s.shortEntries_) entries = in.GetVector<Entry>();
  // What the scan indexes by: the tables' sizes, which a build gives its bits.
  const auto sized = [](std::size_t size, int bits) {
    return bits >= 0 && bits < 32 && size == std::size_t{1} << bits;
  };
  const Tables& t = s.tables_;
  if (!in.AtEnd() || !sized(t.gramFlags.size(), s.gramBits_) || !sized(t.nextBits.size(), s.bucketBits_) ||
      !sized(t.prevBits.size(), s.bucketBits_) || !std::has_single_bit(t.grams.size())) {
    throw std::invalid_argument("Utf8Scanner: saved tables that this build did not write");
  }
  s.SetHeadMasks();
  return s;
}

std::size_t Utf8Scanner::MemoryBytes() const noexcept {
  const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  const std::size_t scannerRowsBytes = rows_.MemoryBytes();
  std::size_t shortBytes = bytes(shortEntries_);
  for (const auto& entries : shortEntries_) shortBytes += bytes(entries);
  const auto tableBytes = [](const auto& table) { return table.size_bytes(); };
  const Tables& t = tables_;
  return sizeof *this + bytes(bytes_) + bytes(patterns_) + scannerRowsBytes + tableBytes(t.gramFlags) +
         tableBytes(t.nextBits) + tableBytes(t.prevBits) + tableBytes(t.grams) + tableBytes(t.entries) +
         bytes(shortFirst_) + shortBytes;
}

Utf8Scanner::Found::Found(const Utf8Scanner& scanner) : scanner_(&scanner), state_(scanner.patterns_.size(), 0) {}

bool Utf8Scanner::Found::HasRow(std::size_t row) const {
  const std::uint32_t p = scanner_->rows_.PatternOf(row);
  return p != ListingRows::kNoPattern && state_[p] != 0;
}

std::vector<std::size_t> Utf8Scanner::Found::Rows() const {
  std::vector<std::size_t> rows;
  for (const std::uint32_t p : patterns_) {
    for (const std::uint32_t row : scanner_->rows_.RowsOf(p)) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Whether the entry's name is at s[start] (start <= n): its head in one compare when eight
// bytes are readable, before anything else is read, then the rest.
bool Utf8Scanner::Compare(const unsigned char* s, std::size_t n, std::size_t start, const Entry& entry) const {
  if (n - start >= 8 && (Load64(s + start) & headMask_[entry.headLength]) != entry.head) return false;
  const Piece& piece = patterns_[entry.pattern];
  return piece.length <= n - start && std::memcmp(s + start, bytes_.data() + piece.offset, piece.length) == 0;
}

// The exact check for the gram at q (q + kGram <= n) that passed stages 1 and 2: the names
// that registered it at offset k are compared at q - k.
void Utf8Scanner::VerifyGram(const unsigned char* s, std::size_t n, std::size_t q, Found& found) const {
  const std::uint64_t key = q + 8 <= n ? GramAt(s + q) : GramAtEnd(s + q);
  const std::span<const Slot> grams = tables_.grams;
  const std::size_t mask = grams.size() - 1;
  std::size_t i = SlotHash(key) & mask;
  while (grams[i].key != key) {
    if (grams[i].begin == grams[i].end) return;
    i = (i + 1) & mask;
  }
  for (std::uint32_t e = grams[i].begin; e < grams[i].end; ++e) {
    const Entry& entry = tables_.entries[e];
    const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(q) - entry.offset;
    if (start < 0 || static_cast<std::size_t>(start) > n || found.state_[entry.pattern] != 0) continue;
    if (Compare(s, n, static_cast<std::size_t>(start), entry)) {
      found.state_[entry.pattern] = 1;
      found.patterns_.push_back(entry.pattern);
    }
  }
}

// kFew: the short names whose pair is s[at], s[at + 1] (at + 1 < n), compared at at minus the
// pair's offset in each.
void Utf8Scanner::VerifyPair(const unsigned char* s, std::size_t n, std::size_t at, Found& found) const {
  for (std::size_t i = 0; i < kFewPairs; ++i) {
    if (s[at] != shortPairs_[i][0] || s[at + 1] != shortPairs_[i][1]) continue;
    for (const Entry& entry : shortEntries_[i]) {
      if (static_cast<std::size_t>(entry.offset) <= at && found.state_[entry.pattern] == 0 &&
          Compare(s, n, at - static_cast<std::size_t>(entry.offset), entry)) {
        found.state_[entry.pattern] = 1;
        found.patterns_.push_back(entry.pattern);
      }
    }
    return;  // the pairs after the first one that matches are repeats or other pairs
  }
}

// kMany: the short names that start with s[at] (at < n), compared at `at`.
void Utf8Scanner::VerifyFirst(const unsigned char* s, std::size_t n, std::size_t at, Found& found) const {
  for (const Entry& entry : shortEntries_[s[at]]) {
    if (found.state_[entry.pattern] == 0 && Compare(s, n, at, entry)) {
      found.state_[entry.pattern] = 1;
      found.patterns_.push_back(entry.pattern);
    }
  }
}

// One pass over the bytes, in blocks of kBlock grams. Stage 1 probes the gram flags at every
// fourth byte q (q + kGram <= n) without branches: every gram's position is written to `hits`,
// and the count advances only on a hit. Stage 2 keeps, also without branches, a hit whose next
// byte s[q + kGram] or previous byte s[q - 1] is one that a registered gram of its bucket has in
// its name; a gram at either end of the text always passes. The exact check runs on the rest.
// The short names are then looked for at every byte of the block.
template <Utf8Scanner::ShortMode kMode>
void Utf8Scanner::ScanImpl(const unsigned char* s, std::size_t n, Found& found) const {
  const std::uint8_t* const flags = tables_.gramFlags.data();
  const std::uint64_t* const nextBits = tables_.nextBits.data();
  const std::uint64_t* const prevBits = tables_.prevBits.data();
  const int gramBits = gramBits_;
  const int bucketBits = bucketBits_;
  constexpr std::size_t kBlock = 512;  // grams per block
  std::uint32_t hits[kBlock * kStride];
  const PairStarts pairStarts = PairStartsForThisCpu();
  const bool anyLong = !tables_.entries.empty();
  for (std::size_t base = 0; base < n;) {
    const std::size_t blockEnd = std::min(n, base + kBlock * kStride);  // grams at q in [base, blockEnd)
    if (anyLong && base + kGram <= n) {
      const std::size_t last = std::min(blockEnd, n - kGram + 1);   // grams at q < last
      const std::size_t fast = n >= 8 ? std::min(last, n - 7) : 0;  // eight bytes readable at q < fast
      std::size_t count = 0;
      std::size_t q = base;
      for (; q + 3 * kStride < fast; q += 4 * kStride) {  // four grams a step
        const auto at = static_cast<std::uint32_t>(q - base);
        hits[count] = at;
        count += flags[FlagIndex(LoadAt(s + q), gramBits)];
        hits[count] = at + kStride;
        count += flags[FlagIndex(LoadAt(s + q + kStride), gramBits)];
        hits[count] = at + 2 * kStride;
        count += flags[FlagIndex(LoadAt(s + q + 2 * kStride), gramBits)];
        hits[count] = at + 3 * kStride;
        count += flags[FlagIndex(LoadAt(s + q + 3 * kStride), gramBits)];
      }
      for (; q < last; q += kStride) {
        hits[count] = static_cast<std::uint32_t>(q - base);
        count += flags[FlagIndex(q < fast ? LoadAt(s + q) : GramAtEnd(s + q), gramBits)];
      }
      std::size_t kept = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t h = hits[i];
        const std::size_t at = base + h;
        hits[kept] = h;
        if (at >= 1 && at + kGram < n) {
          const std::uint32_t b = BucketIndex(at < fast ? LoadAt(s + at) : GramAtEnd(s + at), bucketBits);
          kept += static_cast<std::size_t>(
              ((nextBits[b] >> (s[at + kGram] & 63)) | (prevBits[b] >> (s[at - 1] & 63))) & 1);
        } else {
          ++kept;
        }
      }
      for (std::size_t i = 0; i < kept; ++i) VerifyGram(s, n, base + hits[i], found);
    }
    if constexpr (kMode == ShortMode::kFew) {
      // A short name of this mode has two bytes or more, so no pair starts at the last byte.
      const std::size_t to = std::min(blockEnd, n - 1);
      if (base < to) {
        const std::size_t count = pairStarts(s, base, to, shortPairs_, hits);
        for (std::size_t i = 0; i < count; ++i) VerifyPair(s, n, hits[i], found);
      }
    } else if constexpr (kMode == ShortMode::kMany) {
      const std::uint64_t* const first = shortFirst_.data();
      for (std::size_t at = base; at < blockEnd; ++at) {
        const unsigned y = at + 1 < n ? s[at + 1] : 0u;
        if (Bit(first, (unsigned{s[at]} << 8) | y)) VerifyFirst(s, n, at, found);
      }
    }
    base = blockEnd;
  }
  // The names of 6 bytes that end the text, where no byte follows them.
  for (const std::uint32_t p : endNames_) {
    const std::size_t b = patterns_[p].length;
    if (b <= n && found.state_[p] == 0 && std::memcmp(s + n - b, bytes_.data() + patterns_[p].offset, b) == 0) {
      found.state_[p] = 1;
      found.patterns_.push_back(p);
    }
  }
}

void Utf8Scanner::Scan(std::string_view bytes, Found& found) const {
  if (found.scanner_ != this)
    throw std::invalid_argument("Utf8Scanner::Scan: the found set is of another scanner");
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  switch (shortMode_) {
    case ShortMode::kNone: ScanImpl<ShortMode::kNone>(s, bytes.size(), found); break;
    case ShortMode::kFew: ScanImpl<ShortMode::kFew>(s, bytes.size(), found); break;
    case ShortMode::kMany: ScanImpl<ShortMode::kMany>(s, bytes.size(), found); break;
  }
}

}  // namespace clipstock
