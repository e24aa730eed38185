// The names of a listing found in UTF-8 text, matched on the bytes as they are.
//
// Valid UTF-8 is self-synchronizing: the bytes of a valid name can occur in valid UTF-8 only
// where its characters start, so a name's UTF-8 bytes occur in valid UTF-8 exactly when its
// UTF-16 code units occur in the decoded text. clipstock-scan finds the names of a file this
// way, without decoding it (it validates it instead, which is cheaper). The one exception is
// a name that holds an unpaired surrogate: in UTF-16 it can match half of a surrogate pair,
// which no byte string shows, so a listing with such a name is not Exact() and its texts
// must be decoded. See core/DESIGN.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/listing_rows.h"

namespace clipstock {

class Utf8Scanner {
 public:
  // Builds the matcher over the names of a listing (row order), as StockScanner does: any
  // names, empty ones (which never occur) and repeated ones included. Keeps its own copy.
  // Throws std::length_error when the listing is too large for 32-bit offsets.
  explicit Utf8Scanner(std::span<const std::u16string_view> names);

  // Its tables are its own or, after Load, another's bytes: a scanner moves, never copies.
  Utf8Scanner(const Utf8Scanner&) = delete;
  Utf8Scanner& operator=(const Utf8Scanner&) = delete;
  Utf8Scanner(Utf8Scanner&&) noexcept = default;
  Utf8Scanner& operator=(Utf8Scanner&&) noexcept = default;

  // The scanner as bytes, and back, for a build that embeds the built-in listing's scanner so
  // that a new process need not build it (see core/utf8/saved_tables.h). Load takes what Save wrote
  // in the same build, at a multiple of 8 bytes in memory, and throws std::invalid_argument
  // on anything else. It reads the large tables where they are: `saved` must outlive the
  // scanner (an embedded one lives as long as the program).
  std::string Save() const;
  static Utf8Scanner Load(std::string_view saved);

  // Whether Scan finds, in valid UTF-8, exactly the names that occur in its decoded text:
  // false when some name holds an unpaired surrogate.
  bool Exact() const noexcept { return exact_; }
  // The longest name, in UTF-8 bytes: an occurrence spans at most this many.
  std::size_t MaxBytes() const noexcept { return maxBytes_; }
  std::size_t RowCount() const noexcept { return rows_.RowCount(); }
  // The bytes the scanner holds: its names, filters and tables.
  std::size_t MemoryBytes() const noexcept;

  // The names found in one text so far, over any number of Scan calls.
  class Found {
   public:
    explicit Found(const Utf8Scanner& scanner);
    // The rows whose names were found, in table order (zero-based).
    std::vector<std::size_t> Rows() const;
    // Whether the name of `row` was found (never, for an empty name).
    bool HasRow(std::size_t row) const;

   private:
    friend class Utf8Scanner;
    const Utf8Scanner* scanner_;
    std::vector<std::uint8_t> state_;      // pattern -> 1 once found
    std::vector<std::uint32_t> patterns_;  // the patterns found, in the order found
  };

  // Adds to `found` the names that occur in `bytes`, which are valid UTF-8 or a piece of valid
  // UTF-8 cut anywhere (a name of 6 or 7 bytes is found through the bytes that valid UTF-8
  // allows beside it). A name is found only where it lies wholly inside `bytes`: to scan a
  // text in pieces, give each piece after the last MaxBytes() - 1 bytes of the text before it.
  void Scan(std::string_view bytes, Found& found) const;

  // The pairs of bytes that the short names are looked for by, at most kFewPairs of them
  // (the first repeated to fill them).
  static constexpr std::size_t kFewPairs = 4;
  using Pairs = std::array<std::array<unsigned char, 2>, kFewPairs>;

 private:
  Utf8Scanner() = default;
  void SetHeadMasks();

  struct Piece {  // a run of bytes_
    std::uint32_t offset;
    std::uint32_t length;
  };
  struct Entry {  // a name and the offset, within it, of the gram or pair keyed
    std::uint32_t pattern;
    std::int16_t offset;       // where the gram starts in the name (-1: a byte before it)
    std::uint16_t headLength;  // the bytes of `head` that count: the name's, at most 8
    std::uint64_t head;        // the name's first eight bytes as one 64-bit load reads them
  };
  struct Slot {  // open-addressing hash slot; empty when begin == end
    std::uint64_t key;
    std::uint32_t begin;  // entries_[begin, end)
    std::uint32_t end;
  };
  enum class ShortMode { kNone, kFew, kMany };

  // The build, stage by stage (see the constructor).
  struct NameCounts;                              // how many names hold each gram and pair
  using Keyed = std::pair<std::uint64_t, Entry>;  // an entry of the exact table, with its gram
  void AddPatterns(std::span<const std::u16string_view> names);
  NameCounts CountNames() const;
  void SizeFilters(const NameCounts& counts);
  Entry EntryAt(std::uint32_t p, std::ptrdiff_t offset) const;
  void Register(std::uint64_t g, std::uint32_t p, std::ptrdiff_t offset, int next, int prev,
                std::vector<Keyed>& keyed);
  void RegisterGramAt(std::uint32_t p, std::size_t j, std::vector<Keyed>& keyed);
  void RegisterLongName(std::uint32_t p, const NameCounts& counts, std::vector<Keyed>& keyed);
  void RegisterMidName(std::uint32_t p, std::vector<Keyed>& keyed);
  void FillGramTable(const std::vector<Keyed>& keyed);
  void RegisterShortNames(std::span<const std::uint32_t> shorts, std::span<const std::uint32_t> pairNames);
  bool RegisterByPairs(std::span<const std::uint32_t> shorts, std::span<const std::uint32_t> pairNames);

  std::string_view PatternBytes(std::uint32_t p) const {
    return {bytes_.data() + patterns_[p].offset, patterns_[p].length};
  }
  const unsigned char* NameAt(std::uint32_t p) const {
    return reinterpret_cast<const unsigned char*>(bytes_.data() + patterns_[p].offset);
  }
  template <ShortMode kMode>
  void ScanImpl(const unsigned char* s, std::size_t n, Found& found) const;
  void VerifyGram(const unsigned char* s, std::size_t n, std::size_t q, Found& found) const;
  void VerifyPair(const unsigned char* s, std::size_t n, std::size_t at, Found& found) const;
  void VerifyFirst(const unsigned char* s, std::size_t n, std::size_t at, Found& found) const;
  bool Compare(const unsigned char* s, std::size_t n, std::size_t start, const Entry& entry) const;

  std::string bytes_;            // the distinct names, in UTF-8
  std::vector<Piece> patterns_;  // distinct non-empty names, by first row
  ListingRows rows_;             // row -> pattern, pattern -> rows
  std::size_t maxBytes_ = 0;
  bool exact_ = true;

  // The large tables that the scan reads: the vectors below, or a saved scanner's bytes.
  struct Tables {
    std::span<const std::uint8_t> gramFlags;
    std::span<const std::uint64_t> nextBits;
    std::span<const std::uint64_t> prevBits;
    std::span<const Slot> grams;
    std::span<const Entry> entries;
  };
  Tables tables_;

  // Names of 6 bytes or more. Stage 1, probed at every fourth byte q on the gram s[q, q + 5):
  // hashed flags for the grams they register.
  std::vector<std::uint8_t> gramFlags_;
  int gramBits_ = 0;
  // Stage 2, on a stage-1 hit: the gram hashed (another hash) to a bucket b; bit (u & 63) of
  // nextBits_[b] is set when some name's gram that hashes to b is followed by byte u in the
  // name, and of prevBits_[b] when it is preceded by u (each gram has one or the other).
  std::vector<std::uint64_t> nextBits_;
  std::vector<std::uint64_t> prevBits_;
  int bucketBits_ = 0;
  std::vector<Slot> grams_;              // gram -> entries_
  std::vector<std::uint32_t> endNames_;  // the names of 6 bytes, compared at the end of a text
  std::vector<Entry> entries_;
  std::uint64_t headMask_[9] = {};  // by length 0 to 8: the bytes of a head that count

  // Names of fewer than 6 bytes ("short") are looked for at every byte. In kFew, each has a
  // pair of adjacent bytes, one of shortPairs_, and shortEntries_[i] lists the names (with the
  // pair's offset in each) of pair i. In kMany (some name of one byte, or more pairs), a name
  // is looked for by its first two bytes, in the bitmap shortFirst_ (a name of one byte sets
  // every second byte), and shortEntries_[first byte] lists the names that start with it.
  ShortMode shortMode_ = ShortMode::kNone;
  Pairs shortPairs_{};
  std::vector<std::uint64_t> shortFirst_;
  std::vector<std::vector<Entry>> shortEntries_;
};

}  // namespace clipstock
