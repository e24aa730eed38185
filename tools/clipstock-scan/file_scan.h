// The work of clipstock-scan, apart from its command line: inputs read, checked and scanned
// in blocks against one output area, so that memory stays bounded by the block size plus the
// result lines, whatever the size of an input.
//
// An input is scanned as one clipboard text. It is never held whole: each block is validated
// as UTF-8 and its bytes are searched for the names' UTF-8 bytes (Utf8Scanner; a listing with
// a name that only UTF-16 can match is decoded and scanned as UTF-16 instead), with the last
// (longest name - 1) bytes or units of the text before it, so that a name that crosses a
// block boundary is found, and the rows whose names occur are collected. When the
// input ends, the result lines are those that the scan gives for any text in which exactly
// those names occur: the found names, one after another with a separator that no name holds.
// The --listed area is kept the same way: the names that occur in its text, and its last
// (longest name - 1) units, which are all that later joins with result lines can reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "core/utf.h"
#include "core/utf8/scanner.h"
#include "core/utf8/validator.h"

namespace clipstock::cli {

// Where the bytes of one input come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `buffer`. Returns the count, 0 at the end of the input, or
  // -1 after a read error, with the error number in *error.
  virtual std::ptrdiff_t Read(char* buffer, std::size_t size, int* error) = 0;

  // A source that holds its bytes in memory (a mapped file) lends them instead of copying:
  // sets *data to the next bytes, valid until the next call, and returns their count, 0 at the
  // end of the input, or -1 after a read error (the error number in *error). kNoLoan, from a
  // source that does not lend, means Read is to be used.
  static constexpr std::ptrdiff_t kNoLoan = -2;
  virtual std::ptrdiff_t Lend(const char** data, int* error) {
    (void)data;
    (void)error;
    return kNoLoan;
  }

  // The bytes the input holds, when that is known before it is read (a regular file).
  virtual std::optional<std::uint64_t> Size() const { return std::nullopt; }
};

struct InputResult {
  enum class Kind { kOk, kReadError, kInvalidUtf8 };
  Kind kind = Kind::kOk;
  int error = 0;             // kReadError: the error number
  std::uint64_t offset = 0;  // kInvalidUtf8: the byte offset of the first invalid sequence,
                             // counted from the start of the input (a byte order mark included)
};

class FileScan {
 public:
  static constexpr std::size_t kDefaultBlockBytes = std::size_t{1} << 20;
  static constexpr std::uint64_t kDefaultBytesFrom = std::uint64_t{1} << 20;

  // `names` and `codes` are the listing (row order); they must outlive this object.
  // `blockBytes` >= 1 is the size of one read. An input whose size is known and at least
  // `bytesFrom` bytes is matched on its UTF-8 bytes; a smaller one, or one of unknown size (a
  // pipe), is decoded and matched as UTF-16, whose scanner costs less to build than the
  // decoding of about half a megabyte. Each scanner is built when first needed.
  FileScan(std::span<const std::u16string_view> names, std::span<const std::u16string_view> codes,
           std::size_t blockBytes = kDefaultBlockBytes, std::uint64_t bytesFrom = kDefaultBytesFrom);
  // The same with scanners of this listing built beforehand (either may be null), which must
  // outlive this object: for tests and fuzzing, which make many of these.
  FileScan(std::span<const std::u16string_view> names, std::span<const std::u16string_view> codes,
           const StockScanner* unitsScanner, const Utf8Scanner* bytesScanner, std::size_t blockBytes,
           std::uint64_t bytesFrom);
  ~FileScan();

  // Makes the output area hold the lines of `source` (UTF-8 after an optional byte order
  // mark; lines split at LF, a CR before an LF dropped). On failure the area is unchanged.
  InputResult LoadListed(ByteSource& source);

  // Scans `source` (UTF-8 after an optional byte order mark) as one clipboard text against
  // the output area. On success, `lines` receives the result lines, which are also added to
  // the area; on failure nothing is added. A read error or the first invalid sequence ends
  // the reading at once.
  InputResult Scan(ByteSource& source, std::vector<std::u16string>& lines);

 private:
  class Finder;
  class ByteFinder;
  template <class Room, class Done>
  InputResult Decode(ByteSource& source, Room&& room, Done&& done);
  template <class Take>
  InputResult Validate(ByteSource& source, Take&& take);
  std::vector<std::u16string> Append(const std::vector<std::size_t>& rows);
  const StockScanner& UnitsScanner();
  const Utf8Scanner& BytesScanner();
  ByteFinder& AreaBytes();  // the area's names on its UTF-8 bytes, up to its last line

  std::span<const std::u16string_view> names_;
  std::span<const std::u16string_view> codes_;
  const StockScanner* unitsScanner_;  // the listing's, on UTF-16, once there is one
  const Utf8Scanner* bytesScanner_;   // the listing's, on UTF-8, once there is one
  std::unique_ptr<StockScanner> ownedUnits_;
  std::unique_ptr<Utf8Scanner> ownedBytes_;
  std::size_t blockBytes_;
  std::uint64_t bytesFrom_;
  std::size_t keep_;        // longest name - 1: the units carried across a boundary
  char16_t separator_;      // a unit that no name holds
  bool linesValid_ = true;  // every name and code valid UTF-16, so every result line is
  std::vector<std::u16string> area_;
  std::unique_ptr<ByteFinder> areaBytes_;
  std::size_t areaBytesLines_ = 0;  // the lines of area_ that areaBytes_ has seen
  std::vector<char> bytes_;         // one block of input
  std::vector<char16_t> units_;     // its decoded units, for the --listed input
};

}  // namespace clipstock::cli
