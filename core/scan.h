// The clipboard text scan: the pure core of FindStocksInClipboard.
//
// StockScanner::NewLines returns exactly the lines that the per-row algorithm appends
// to the output area, in the same order, for every input: exact UTF-16 code-unit matching,
// a row skipped when its name occurs anywhere in the output text (all lines joined with no
// separator), and lines appended earlier in the same scan counting for later rows. It finds
// the names in one pass over the text with a multi-pattern matcher built once; see
// core/DESIGN.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_rows.h"

namespace clipstock {

// The result line for one stock: "股票：" + name + "       代码： " + code
// (seven spaces before 代码, one after the full-width colon).
std::u16string ResultLine(std::u16string_view name, std::u16string_view code);

class AreaIndex;

class StockScanner {
 public:
  // Builds the matcher over a listing: names[i] and codes[i] are row i. Any listing is
  // accepted: names of any length and content (a name that is empty never occurs, as with the
  // platform's Pos), names that contain one another, repeated names. The scanner keeps its
  // own copy of the listing. Throws std::invalid_argument when the two lists differ in length
  // and std::length_error when the listing is too large for 32-bit offsets.
  StockScanner(std::span<const std::u16string_view> names, std::span<const std::u16string_view> codes);

  // The scanner over the built-in StockTable, built on first use (thread-safe).
  static const StockScanner& BuiltIn();

  // The result lines to append, in table order, for clipboard text `clipText` and an output
  // area whose current lines are `outputLines`. Reads the clipboard text once and the output
  // text at most once; the output text is read only when some name occurs in the clipboard.
  std::vector<std::u16string> NewLines(std::u16string_view clipText,
                                       std::span<const std::u16string> outputLines) const;

  // The same, for an output area known by its index (see AreaIndex): the scan then costs what
  // the clipboard scan costs, whatever the area holds. `area` is called only when some name
  // occurs in the clipboard text, and at most once; the index it returns must describe the
  // area's current lines. The lines returned are not added to the index: Append them.
  std::vector<std::u16string> NewLinesIndexed(std::u16string_view clipText,
                                              const std::function<const AreaIndex&()>& area) const;

  // The rows whose names occur in `text`, in table order (zero-based).
  std::vector<std::size_t> RowsIn(std::u16string_view text) const;

  std::size_t RowCount() const noexcept { return rows_.RowCount(); }
  // The bytes the scanner holds: its copy of the listing, its filters and its tables.
  std::size_t MemoryBytes() const noexcept;

  // A name of 3 or more units registers the two bigrams at offsets k and k + 1 of it, for one k
  // of 0 to this (the rarest such pair).
  static constexpr unsigned kMaxRegisteredOffset = 2;
  // At most this many 2-unit names are found at odd positions by comparing them whole.
  static constexpr std::size_t kFewTwoUnitNames = 4;
  // The bigram filter's size grows with the listing; this is the least (the built-in
  // listing's): 2^17 one-byte flags (128 KiB).
  static constexpr int kMinPairBits = 17;

 private:
  struct Piece {  // a run of units_
    std::uint32_t offset;
    std::uint32_t length;
  };
  // The names whose heads (first g units: g = min(length, 4)) are one run of units, g given:
  // headPatterns_[begin, begin + count). Empty when count == 0.
  struct HeadSlot {
    std::uint64_t head;  // the g units as one 64-bit load of the text reads them, zeros past them
    std::uint32_t begin;
    // At most 2^32 units hold fewer than 2^30 names of 5 or more units, the most that can share
    // a head.
    std::uint32_t count : 30;
    std::uint32_t lengthLess2 : 2;  // g - 2
  };
  // Where a registered bigram lies in its name: the name's head of `length` units starts
  // `offset` units before the window that holds the bigram. Bit f of formMasks_ is kForms[f].
  struct Form {
    unsigned length;
    unsigned offset;
  };
  static constexpr std::array<Form, 7> kForms{{{4, 0}, {4, 1}, {4, 2}, {4, 3}, {3, 0}, {3, 1}, {2, 0}}};
  struct Slot {  // open-addressing hash slot of a short name's first unit; empty when begin == end
    std::uint32_t key;
    std::uint32_t begin;  // shortPatterns_[begin, end)
    std::uint32_t end;
  };
  struct IndexSink;
  struct Block;
  class Builder;
  friend class AreaIndex;
  enum class ShortMode { kNone, kOne, kMany };  // first units of 1- and 2-unit names

  static constexpr std::uint32_t kNoPattern = ListingRows::kNoPattern;
  static constexpr int kMinBucketBits = 12;         // the neighbour filter: at least 2 x 2^12 words (64 KiB)
  static constexpr std::size_t kDenseRecheck = 32;  // see ScanImpl

  std::u16string_view PatternText(std::uint32_t p) const {
    return {units_.data() + patterns_[p].offset, patterns_[p].length};
  }
  const Slot* FindShort(char16_t first) const;
  const HeadSlot* FindHead(std::uint64_t head, unsigned length) const;
  template <class Sink>
  void Scan(std::u16string_view text, Sink& sink) const;
  template <ShortMode kMode, bool kBitmap, class Sink>
  void ScanImpl(std::u16string_view text, Sink& sink) const;
  template <ShortMode kMode, bool kBitmap, bool kForms>
  std::size_t Stage1(const char16_t* s, std::size_t base, std::size_t end, std::size_t stop, Block& block) const;
  std::size_t NeighbourFilter(const char16_t* s, std::size_t n, std::size_t base, std::uint32_t* hits,
                              std::size_t count, bool forms) const;
  std::size_t HeadFilter(const char16_t* s, std::size_t n, std::size_t base, Block& block, std::size_t count,
                         bool forms) const;
  template <class Sink>
  void CheckStarts(const char16_t* s, std::size_t n, std::size_t base, Block& block, std::size_t count,
                   Sink& sink) const;
  template <class Sink>
  void FindTwoUnitNames(const char16_t* s, std::size_t n, std::size_t base, std::size_t first, std::size_t end,
                        std::uint32_t* hits, Sink& sink) const;
  template <ShortMode kMode, class Sink>
  void DenseBlock(const char16_t* s, std::size_t n, std::size_t base, std::size_t end, std::size_t stop,
                  Block& block, Sink& sink) const;
  template <ShortMode kMode, class Sink>
  void FindShortNames(const char16_t* s, std::size_t n, std::size_t base, std::size_t stop, Sink& sink) const;
  template <class Sink>
  void VerifyHead(const char16_t* s, std::size_t n, std::size_t start, const HeadSlot& slot, Sink& sink) const;
  template <class Sink>
  void ScanLine(std::u16string_view line, std::u16string& tail, std::u16string& window, Sink& sink) const;
  std::vector<std::uint32_t> FindIn(std::u16string_view text, std::uint8_t* state) const;
  std::vector<std::uint32_t> RowsOf(const std::vector<std::uint32_t>& found, const std::uint8_t* state) const;
  std::vector<std::u16string> AppendRows(const std::vector<std::uint32_t>& found, std::uint8_t* state,
                                         std::size_t remaining, std::u16string tail) const;
  template <class Sink>
  void VerifyShort(const char16_t* s, std::size_t n, std::size_t at, Sink& sink) const;

  std::u16string units_;         // the distinct names, then the codes
  std::vector<Piece> patterns_;  // distinct non-empty names, by first row
  std::vector<Piece> codes_;     // row -> code
  ListingRows rows_;             // row -> pattern, pattern -> rows
  std::size_t maxLength_ = 0;    // longest name, in code units

  // Stage 1, probed at every even position q on the window (s[q], s[q+1]): hashed flags for
  // the registered bigrams of the names of 3 or more units (and, in ShortMode::kMany, of the
  // 2-unit names). Other names of 1 or 2 units ("short") are found by their first unit,
  // looked for at every unit.
  std::vector<std::uint8_t> pairFlags_;    // flags of one byte while they fit the cache,
  std::vector<std::uint64_t> pairBitmap_;  // or, for a larger listing, a bitmap instead
  int pairBits_ = kMinPairBits;            // 2^pairBits_ flags or bits
  int bucketBits_ = kMinBucketBits;        // nextBits_ and prevBits_ have 2^bucketBits_ words
  // In ShortMode::kMany, the 2-unit names at odd positions (and in dense blocks, which have no
  // stage 1, at even ones too): up to kFewTwoUnitNames of them
  // compared whole (each read as one 32-bit value, the first repeated to fill the array), more
  // probed in a table of their bigrams (2^oddBits_ flags).
  std::array<std::uint32_t, kFewTwoUnitNames> oddPairs_{};
  std::size_t oddPairCount_ = 0;
  std::vector<std::uint8_t> oddFlags_;
  int oddBits_ = 0;
  bool oneUnitNames_ = false;  // some names are found by their first unit (shortFirst_, shorts_)
  ShortMode shortMode_ = ShortMode::kNone;
  char16_t shortUnit_ = 0;                 // the one first unit, in ShortMode::kOne
  std::vector<std::uint64_t> shortFirst_;  // bitmap over code units: first units of short names
  // Stage 2, on a stage-1 hit: the neighbour filter. The window's bigram is hashed (another
  // hash) to a bucket b; bit (u & 63) of nextBits_[b] is set when some name's first
  // registered bigram hashes to b and is followed by unit u in the name, and bit (u & 63) of
  // prevBits_[b] when some name's second registered bigram hashes to b and is preceded by u.
  std::vector<std::uint64_t> nextBits_;
  std::vector<std::uint64_t> prevBits_;
  // Stage 3, on what passed stage 2: the head filter. formMasks_ (hashed as stage 1 hashes, in
  // 2^formBits_ bytes) tells, for a window's bigram, the forms (kForms) with which names
  // registered it, so the starts where such a name would begin; gramBits_ holds a hashed bit
  // for each name's head (its first min(length, 4) units, the length mixed in). A start passes
  // when its head's bit is set.
  std::vector<std::uint8_t> formMasks_;
  int formBits_ = kMinPairBits;
  std::vector<std::uint64_t> gramBits_;
  int gramBitsLog2_ = 0;
  // Where most windows hit stage 1 and pass stage 2 (a text of near misses of the names), the
  // stages cost more than testing every unit as a name's start, which a block then does instead
  // (with the AVX2 paths only): the start filter, 2^startBits_ words indexed by the hash of the
  // trigram there, in which a name sets a bit chosen by its fourth unit, or by more of its
  // trigram's hash for a name of 3 units (see StartsAvx2). Its starts go to the head filter's
  // bits and the exact check as stage 3's do.
  std::vector<std::uint32_t> startSigns_;
  int startBits_ = 0;
  bool denseBlocks_ = false;  // some name has 3 or more units, and the start filter is built
  // The exact check: the names by their heads (an open-addressing table of HeadSlot), and the
  // short names found by their first unit.
  std::vector<HeadSlot> heads_;
  std::vector<std::uint32_t> headPatterns_;
  std::vector<Slot> shorts_;
  std::vector<std::uint32_t> shortPatterns_;
  std::uint64_t headMask_[5] = {};  // by length 0 to 4: the units of a head that count
};

// The names of a scanner's listing that occur in an output area's text (its lines joined with
// no separator), kept from one scan to the next: built once from the lines, then told of each
// line appended. Holds a set of names and the area's last units, not the text.
class AreaIndex {
 public:
  // The index of an empty area.
  explicit AreaIndex(const StockScanner& scanner);

  // Forgets everything and indexes `lines`: one pass over them.
  void Assign(std::span<const std::u16string> lines);
  // The area gets `line` as its new last line: the names in the line, and those that cross its
  // join with the text before it, become present.
  void Append(std::u16string_view line);

  // Whether row `row`'s name occurs in the area's text (never, for an empty name).
  bool Lists(std::size_t row) const;

 private:
  friend class StockScanner;
  const StockScanner* scanner_;
  std::vector<std::uint8_t> present_;  // pattern -> 1 when it occurs in the text
  std::u16string tail_;                // the text's last maxLength - 1 units
  std::u16string window_;              // scratch: the tail, then the head of the next line
};

}  // namespace clipstock
