// Strict UTF-8 validation in blocks, for clipstock-scan's byte path: it validates a mapped file
// rather than decoding it, and then matches the names on the bytes (core/utf8/scanner.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/utf.h"

namespace clipstock::utf {

// Strict UTF-8 validation of an input that arrives in blocks of any size, with the verdicts and
// error offsets of Utf8Decoder (and so of FromUtf8) over the whole input, and no UTF-16 made. A
// sequence cut by the end of a block is kept (at most three bytes) and completed by the next.
//
// The bulk of a block goes through a fast path that only says whether 64 bytes at a time are
// valid: the lookup-table algorithm of Keiser and Lemire in AVX2 or SSSE3, chosen once by the
// CPU, with all-ASCII stretches skipped; elsewhere a portable word-at-a-time loop. Where the
// fast path finds a fault, the decoder's own step (core/utf_internal.h) takes over from the
// last character boundary before it, so the offset is the decoder's. core/DESIGN.md has the
// figures.
class Utf8Validator {
 public:
  // How the bulk of a block is checked. kBest is the fastest that this CPU and build run:
  // kAvx2, else kSsse3, else kScalar. The others are for the tests and the benchmark; one that
  // this CPU or compiler lacks runs as kScalar (ActivePath() says which runs).
  enum class Path : std::uint8_t { kBest, kScalar, kSsse3, kAvx2 };

  Utf8Validator() noexcept : Utf8Validator(Path::kBest) {}
  explicit Utf8Validator(Path path) noexcept;

  // Whether this CPU and build run `path` (kBest and kScalar always).
  static bool Supported(Path path) noexcept;
  Path ActivePath() const noexcept { return path_; }

  // Checks the next block. false at the first invalid sequence; ErrorOffset() is then that
  // sequence's byte offset in the whole input, and the validator takes no more input.
  bool Feed(std::string_view block);
  // The input ends here: false (and ErrorOffset() set) when it ends inside a sequence.
  bool Finish() { return carry_.Finish(); }

  bool Failed() const noexcept { return carry_.Failed(); }
  std::uint64_t ErrorOffset() const noexcept { return carry_.ErrorOffset(); }

 private:
  detail::Utf8Carry carry_;
  Path path_;
};

}  // namespace clipstock::utf
