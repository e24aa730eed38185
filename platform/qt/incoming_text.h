// The text of a clipboard transfer, decoded piece by piece as the owner hands it over, so that
// nothing long is left for the moment it completes (a channel runs on the window's thread).
//
// The text goes into room taken at once for the size the owner announced, so that it is never
// moved; what does not fit (no size announced, or a wrong one) waits in pieces of its own, which
// a thread of their own joins at the end: copying hundreds of megabytes would stall the window.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/utf.h"

namespace qt {

class IncomingText {
 public:
  IncomingText() = default;
  IncomingText(const IncomingText&) = delete;
  IncomingText& operator=(const IncomingText&) = delete;
  ~IncomingText() {
    if (joiner_.joinable()) joiner_.join();
  }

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

  // Hands the whole text to `done` (a sequence still cut at the end is invalid: U+FFFD), and
  // keeps nothing of it. Text in one piece goes at once; pieces are joined on a thread of their
  // own first, and `done` then comes from the event loop of `context`'s thread, unless Clear()
  // is called before.
  void Take(QObject& context, std::function<void(std::u16string)> done) {
    if (!carry_.empty()) Add(clipstock::utf::FromUtf8Lenient(carry_));
    std::u16string first = std::move(text_);
    std::vector<std::u16string> rest = std::move(overflow_);
    Clear();
    if (rest.empty()) return done(std::move(first));
    if (joiner_.joinable()) joiner_.join();  // one given up on: it ends within a moment
    joiner_ = std::thread([this, &context, taken = generation_, first = std::move(first), rest = std::move(rest),
                           done = std::move(done)]() mutable {
      auto whole = std::make_shared<std::u16string>(Join(std::move(first), rest));
      std::vector<std::u16string>().swap(rest);
      QMetaObject::invokeMethod(
          &context,
          [this, taken, whole, done = std::move(done)] {
            if (taken == generation_) done(std::move(*whole));
          },
          Qt::QueuedConnection);
    });
  }

  // Gives the memory of a large transfer back at once.
  void Clear() {
    ++generation_;  // a text being joined is no longer wanted
    std::u16string().swap(text_);
    std::vector<std::u16string>().swap(overflow_);
    std::string().swap(carry_);
  }

 private:
  void Add(std::u16string piece) {
    // The decoder takes room for a unit a byte; Chinese text needs a third of it.
    if (piece.capacity() > 2 * piece.size()) piece.shrink_to_fit();
    if (text_.empty() && text_.capacity() < piece.size()) text_ = std::move(piece);
    else if (overflow_.empty() && text_.capacity() - text_.size() >= piece.size()) text_ += piece;
    else overflow_.push_back(std::move(piece));
  }

  // Each piece is freed once it is copied, so that the memory held stays about the text's.
  static std::u16string Join(std::u16string first, std::vector<std::u16string>& rest) {
    std::size_t length = first.size();
    for (const std::u16string& piece : rest) length += piece.size();
    first.reserve(length);
    for (std::u16string& piece : rest) {
      first += piece;
      std::u16string().swap(piece);
    }
    return first;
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
  std::uint64_t generation_ = 0;          // counts the Clear()s: which text a join is for
  std::thread joiner_;
};

}  // namespace qt
