// The text of a clipboard transfer, decoded piece by piece as the owner hands it over, so that
// nothing long is left for the moment it completes (a channel runs on the window's thread).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/utf.h"

namespace qt {

class IncomingText {
 public:
  enum class Encoding { Utf8, Latin1 };  // Latin-1: ICCCM's STRING

  // Room for a text of about `bytes` bytes at once (a unit takes at least a byte), so that it is
  // not moved as it grows.
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }

  // Decodes the next piece onto the text. A UTF-8 sequence that the piece's end cuts waits for
  // the rest in the next piece.
  void Append(std::string_view bytes, Encoding encoding) {
    if (encoding == Encoding::Latin1) {  // every byte is its own code point
      const auto* latin1 = reinterpret_cast<const unsigned char*>(bytes.data());
      text_.append(latin1, latin1 + bytes.size());
      return;
    }
    std::string joined;
    if (!carry_.empty()) {
      joined = carry_ + std::string(bytes);
      bytes = joined;
    }
    const std::size_t whole = WholeUtf8Prefix(bytes);
    std::u16string piece = clipstock::utf::FromUtf8Lenient(bytes.substr(0, whole));
    if (text_.empty()) text_ = std::move(piece);
    else text_ += piece;
    carry_.assign(bytes.substr(whole));
  }

  // The whole text (a sequence still cut at the end is invalid: U+FFFD), and the memory freed.
  std::u16string Take() {
    if (!carry_.empty()) text_ += clipstock::utf::FromUtf8Lenient(carry_);
    std::u16string text = std::move(text_);
    Clear();
    return text;
  }

  // Gives the memory of a large transfer back at once.
  void Clear() {
    std::u16string().swap(text_);
    std::string().swap(carry_);
  }

 private:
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

  std::u16string text_;  // the text so far
  std::string carry_;    // the start of a UTF-8 sequence that the next piece ends
};

}  // namespace qt
