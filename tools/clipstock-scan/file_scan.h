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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "core/utf.h"
#include "core/utf8_scan.h"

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

  // `names` is the scanner's name list (row order). The scanner and the names must outlive
  // this object. `blockBytes` >= 1 is the size of one read.
  FileScan(const StockScanner& scanner, std::span<const std::u16string_view> names,
           std::size_t blockBytes = kDefaultBlockBytes);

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

  const StockScanner& scanner_;
  std::span<const std::u16string_view> names_;
  Utf8Scanner bytesScanner_;  // the same names, matched on UTF-8
  std::size_t blockBytes_;
  std::size_t keep_;    // longest name - 1: the units carried across a boundary
  char16_t separator_;  // a unit that no name holds
  std::vector<std::u16string> area_;
  std::vector<char> bytes_;      // one block of input
  std::vector<char16_t> units_;  // its decoded units, for the --listed input
};

}  // namespace clipstock::cli
