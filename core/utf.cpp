#include "core/utf.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/utf_internal.h"

namespace clipstock::utf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

using detail::DecodeAt;
using detail::Decoded;
using detail::Step;
using detail::ThreeByteCodePoint;
using detail::ThreeByteValid;

// The whole-input view used by the lenient decoder: a sequence cut by the end is invalid.
Decoded DecodeOne(std::string_view bytes, std::size_t i) {
  Decoded d = DecodeAt(reinterpret_cast<const unsigned char*>(bytes.data()) + i, bytes.size() - i);
  if (d.step == Step::kIncomplete) d.step = Step::kInvalid;
  return d;
}

char16_t* PutUtf16(char16_t* out, char32_t cp) {
  if (cp < 0x10000) {
    *out++ = static_cast<char16_t>(cp);
  } else {
    const char32_t v = cp - 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (v >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  }
  return out;
}

struct RunResult {
  std::size_t bytes;  // bytes decoded: all of them, or up to the sequence that stopped the run
  std::size_t units;  // units written
  Step stop;          // kOk when every byte was decoded
};

// Decodes p[0, n) to out (room for n units) up to the first sequence that is invalid or cut by
// the end. ASCII goes eight bytes a step, a run's end found in the same step, and 3-byte
// sequences two a step; everything else,
// and whatever these fast paths do not accept, goes through DecodeAt.
RunResult DecodeRun(const unsigned char* p, std::size_t n, char16_t* out) {
  char16_t* o = out;
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      // Eight bytes widened a step, all of them; the count of ASCII bytes among them says how
      // many units count. The units beyond are overwritten later: units never outnumber the
      // bytes taken, so there is room for eight.
      while (i + 8 <= n) {
        std::uint64_t v;
        std::memcpy(&v, p + i, sizeof v);
        for (std::size_t k = 0; k < 8; ++k) o[k] = p[i + k];
        const std::uint64_t high = v & 0x8080808080808080ull;
        if (high == 0) {
          o += 8;
          i += 8;
          continue;
        }
        const std::size_t ascii =
            (std::endian::native == std::endian::little ? std::countr_zero(high) : std::countl_zero(high)) / 8;
        o += ascii;
        i += ascii;
        break;
      }
      while (i < n && p[i] < 0x80) *o++ = p[i++];
      continue;
    }
    if ((p[i] & 0xF0u) == 0xE0u) {
      if constexpr (std::endian::native == std::endian::little) {
        // Two 3-byte sequences in the low six bytes of one 64-bit load.
        while (i + 8 <= n) {
          std::uint64_t v;
          std::memcpy(&v, p + i, sizeof v);
          if ((v & 0x0000C0C0F0C0C0F0ull) != 0x00008080E08080E0ull) break;
          const std::uint32_t c0 = ThreeByteCodePoint(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
          const std::uint32_t c1 = ThreeByteCodePoint((v >> 24) & 0xFF, (v >> 32) & 0xFF, (v >> 40) & 0xFF);
          if (!ThreeByteValid(c0) || !ThreeByteValid(c1)) break;
          o[0] = static_cast<char16_t>(c0);
          o[1] = static_cast<char16_t>(c1);
          o += 2;
          i += 6;
        }
      }
      if (i + 3 <= n && (p[i] & 0xF0u) == 0xE0u && (p[i + 1] & 0xC0u) == 0x80u && (p[i + 2] & 0xC0u) == 0x80u) {
        const std::uint32_t c = ThreeByteCodePoint(p[i], p[i + 1], p[i + 2]);
        if (ThreeByteValid(c)) {
          *o++ = static_cast<char16_t>(c);
          i += 3;
          continue;
        }
      }
    }
    const Decoded d = DecodeAt(p + i, n - i);
    if (d.step != Step::kOk) return {i, static_cast<std::size_t>(o - out), d.step};
    o = PutUtf16(o, d.codePoint);
    i += d.length;
  }
  return {n, static_cast<std::size_t>(o - out), Step::kOk};
}

void AppendUtf8(std::string& out, char32_t cp) {
  const auto put = [&](std::uint32_t b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool IsValidUtf16(std::u16string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::u16string FromUtf8Lenient(std::string_view bytes) {
  // The strict decoder's runs, with each stop (a maximal invalid subpart, or a sequence the end
  // cuts) made one U+FFFD: valid text goes at the decoder's speed. A unit never takes less than
  // a byte, so the text fits in as many units as there are bytes.
  std::u16string out(bytes.size(), u'\0');
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0, units = 0;
  while (i < bytes.size()) {
    const RunResult run = DecodeRun(p + i, bytes.size() - i, out.data() + units);
    i += run.bytes;
    units += run.units;
    if (run.stop == Step::kOk) break;
    out[units++] = static_cast<char16_t>(kReplacement);
    i += DecodeOne(bytes, i).length;
  }
  out.resize(units);
  return out;
}

std::optional<std::u16string> FromUtf8(std::string_view bytes, std::size_t* badOffset) {
  std::u16string out(Utf8Decoder::MaxUnits(bytes.size()), u'\0');
  Utf8Decoder decoder;
  const std::optional<std::size_t> units = decoder.Feed(bytes, out.data());
  if (!units || !decoder.Finish()) {
    if (badOffset != nullptr) *badOffset = static_cast<std::size_t>(decoder.ErrorOffset());
    return std::nullopt;
  }
  out.resize(*units);
  return out;
}

namespace detail {

bool Utf8Carry::Fail(std::uint64_t offset) {
  failed_ = true;
  errorOffset_ = offset;
  pendingSize_ = 0;
  return false;
}

Utf8Carry::Start Utf8Carry::Begin(const unsigned char* p, std::size_t n, char32_t* codePoint, std::size_t* taken) {
  *taken = 0;
  if (pendingSize_ == 0 || n == 0) return Start::kNothingCut;
  // Complete the sequence that the last block cut, with up to three bytes of this one.
  const Decoded d = CompletePending(pending_, pendingSize_, p, n);
  if (d.step == Step::kInvalid) {
    Fail(consumed_ - pendingSize_);
    return Start::kInvalid;
  }
  if (d.step == Step::kIncomplete) {  // still cut: this block was all of it
    std::memcpy(pending_ + pendingSize_, p, n);
    pendingSize_ += n;
    consumed_ += n;
    return Start::kStillCut;
  }
  *codePoint = d.codePoint;
  *taken = d.length - pendingSize_;
  pendingSize_ = 0;
  return Start::kCompleted;
}

bool Utf8Carry::End(const unsigned char* p, std::size_t n, std::size_t valid, bool invalid) {
  if (invalid) return Fail(consumed_ + valid);
  if (valid < n) {
    pendingSize_ = n - valid;
    std::memcpy(pending_, p + valid, pendingSize_);
  }
  consumed_ += n;
  return true;
}

bool Utf8Carry::Finish() {
  if (failed_) return false;
  if (pendingSize_ > 0) return Fail(consumed_ - pendingSize_);
  return true;
}

}  // namespace detail

std::optional<std::size_t> Utf8Decoder::Feed(std::string_view block, char16_t* out) {
  if (carry_.Failed()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t n = block.size();
  std::size_t i = 0;  // bytes of the block taken
  char32_t codePoint = 0;
  char16_t* o = out;
  switch (carry_.Begin(p, n, &codePoint, &i)) {
    case detail::Utf8Carry::Start::kInvalid: return std::nullopt;
    case detail::Utf8Carry::Start::kStillCut: return 0;
    case detail::Utf8Carry::Start::kCompleted: o = PutUtf16(o, codePoint); break;
    case detail::Utf8Carry::Start::kNothingCut: break;
  }
  const RunResult r = DecodeRun(p + i, n - i, o);
  if (!carry_.End(p, n, i + r.bytes, r.stop == Step::kInvalid)) return std::nullopt;
  return static_cast<std::size_t>(o + r.units - out);
}

}  // namespace clipstock::utf
