// UTF-8 <-> UTF-16 conversions shared by the command-line scanner and the platform layer.
//
// All functions are total: any input, however malformed, is handled without undefined
// behaviour. UTF-8 validity follows the Unicode Standard, Table 3-7 (no overlong forms, no
// encoded surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clipstock::utf {

// UTF-16 -> UTF-8. A lone (unpaired) surrogate becomes U+FFFD (EF BF BD).
std::string ToUtf8(std::u16string_view text);

// Whether `text` is valid UTF-16: every surrogate paired (then ToUtf8 keeps every unit).
bool IsValidUtf16(std::u16string_view text) noexcept;

// UTF-8 -> UTF-16. Each maximal invalid subpart (Unicode "best practice", as WHATWG) becomes
// one U+FFFD. A NUL byte is an ordinary character.
std::u16string FromUtf8Lenient(std::string_view bytes);

// Strict UTF-8 -> UTF-16: nullopt when `bytes` is not valid UTF-8, and then, when `badOffset`
// is given, *badOffset is the byte offset of the first invalid or truncated sequence.
std::optional<std::u16string> FromUtf8(std::string_view bytes, std::size_t* badOffset = nullptr);

namespace detail {

// What Utf8Decoder and Utf8Validator carry from one block of an input to the next: a sequence
// that the end of a block cut (at most three bytes), the bytes taken so far, the first fault.
// Both begin and end each block through it, so that they agree on every fault's offset.
class Utf8Carry {
 public:
  enum class Start : std::uint8_t {
    kNothingCut,  // the block starts at a character boundary
    kCompleted,   // the cut sequence is whole now: *codePoint, ending *taken bytes into the block
    kStillCut,    // the block is all of the cut sequence, which goes on: the block is taken
    kInvalid,     // the cut sequence is invalid: Failed()
  };
  // The start of the block p[0, n). With kNothingCut and kCompleted, the caller goes on from
  // *taken and then calls End.
  Start Begin(const unsigned char* p, std::size_t n, char32_t* codePoint, std::size_t* taken);
  // The block p[0, n) is valid up to `valid`, where a fault is (`invalid`, and then false), or
  // else a sequence that the block's end cuts, when valid < n.
  bool End(const unsigned char* p, std::size_t n, std::size_t valid, bool invalid);
  // The input ends here: false (and ErrorOffset() set) when it ends inside a sequence.
  bool Finish();

  bool Failed() const noexcept { return failed_; }
  std::uint64_t ErrorOffset() const noexcept { return errorOffset_; }

 private:
  bool Fail(std::uint64_t offset);

  unsigned char pending_[4] = {};  // the start of a sequence cut by the end of the last block
  std::size_t pendingSize_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t errorOffset_ = 0;
  bool failed_ = false;
};

}  // namespace detail

// Strict UTF-8 -> UTF-16 over an input that arrives in blocks of any size: a sequence cut by
// the end of a block is kept (at most three bytes) and completed by the next. Its results and
// its error offsets are those of FromUtf8 over the whole input. The decoder runs word-wide
// over ASCII runs and two 3-byte sequences (most CJK text) a step.
class Utf8Decoder {
 public:
  // The most units that Feed can write for a block of `bytes` bytes.
  static constexpr std::size_t MaxUnits(std::size_t bytes) noexcept { return bytes + 3; }

  // Decodes the next block, writing its UTF-16 units to `out` (room for MaxUnits(size)
  // units). Returns the number of units written, or nullopt at the first invalid sequence,
  // after which ErrorOffset() is that sequence's byte offset in the whole input and the
  // decoder takes no more input. Units written before the error are still in `out` but
  // not counted.
  std::optional<std::size_t> Feed(std::string_view block, char16_t* out);
  // The input ends here: false (and ErrorOffset() set) when it ends inside a sequence.
  bool Finish() { return carry_.Finish(); }

  bool Failed() const noexcept { return carry_.Failed(); }
  std::uint64_t ErrorOffset() const noexcept { return carry_.ErrorOffset(); }

 private:
  detail::Utf8Carry carry_;
};

}  // namespace clipstock::utf
