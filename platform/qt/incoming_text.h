// The text of a clipboard transfer, decoded piece by piece as the owner hands it over, so that
// nothing long is left for the moment it completes (a channel runs on the window's thread).
//
// The text goes into room taken at once for the size the owner announced, so that it is never
// moved; what does not fit (no size announced, or a wrong one) waits in pieces of its own that
// are joined once at the end, instead of the text being moved each time it outgrows its room.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utf.h"

namespace qt {

class IncomingText {
 public:
  enum class Encoding { Utf8, Latin1 };  // Latin-1: ICCCM's STRING

  // Room for a text of about `bytes` bytes at once (a unit takes at least a byte).
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }

  // Decodes the next piece onto the text. A UTF-8 sequence that the piece's end cuts waits for
  // the rest in the next piece.
  void Append(std::string_view bytes, Encoding encoding) {
    if (encoding == Encoding::Latin1) {  // every byte is its own code point
      const auto* latin1 = reinterpret_cast<const unsigned char*>(bytes.data());
      return Add(std::u16string(latin1, latin1 + bytes.size()));
    }
    std::string joined;
    if (!carry_.empty()) {
      joined = carry_ + std::string(bytes);
      bytes = joined;
    }
    const std::size_t whole = WholeUtf8Prefix(bytes);
    Add(clipstock::utf::FromUtf8Lenient(bytes.substr(0, whole)));
    carry_.assign(bytes.substr(whole));
  }

  // The whole text (a sequence still cut at the end is invalid: U+FFFD), and the memory freed.
  std::u16string Take() {
    if (!carry_.empty()) Add(clipstock::utf::FromUtf8Lenient(carry_));
    std::u16string text = std::move(text_);
    if (!overflow_.empty()) {
      std::size_t length = text.size();
      for (const std::u16string& piece : overflow_) length += piece.size();
      text.reserve(length);
      for (const std::u16string& piece : overflow_) text += piece;
    }
    Clear();
    return text;
  }

  // Gives the memory of a large transfer back at once.
  void Clear() {
    std::u16string().swap(text_);
    std::vector<std::u16string>().swap(overflow_);
    std::string().swap(carry_);
  }

 private:
  void Add(std::u16string piece) {
    if (text_.empty() && text_.capacity() < piece.size()) text_ = std::move(piece);
    else if (overflow_.empty() && text_.capacity() - text_.size() >= piece.size()) text_ += piece;
    else overflow_.push_back(std::move(piece));
  }

  // The length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence.
  static std::size_t WholeUtf8Prefix(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
      const auto b = static_cast<unsigned char>(bytes[n - back]);
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t length = b < 0x80             ? 1
                                 : (b & 0xE0) == 0xC0 ? 2
                                 : (b & 0xF0) == 0xE0 ? 3
                                 : (b & 0xF8) == 0xF0 ? 4
                                                      : 1;
      return length > back ? n - back : n;
    }
    return n;
  }

  std::u16string text_;                   // the text so far, in the room taken for it
  std::vector<std::u16string> overflow_;  // and what did not fit there, in order
  std::string carry_;                     // the start of a UTF-8 sequence that the next piece ends
};

}  // namespace qt
