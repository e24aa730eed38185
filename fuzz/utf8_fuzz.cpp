// Fuzz target: the UTF-8 decoder against an independent, table-driven decoder, the validator
// against both, and round trips in both directions.
//
// The first byte of the input picks the block sizes in which Utf8Decoder and Utf8Validator
// are fed the rest; the rest is the UTF-8 under test, and also, read as little-endian 16-bit
// units, a UTF-16 text for the other direction.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf.h"
#include "core/utf8/validator.h"
#include "fuzz/fuzz_check.h"

namespace {

// The well-formed byte sequences, one row per range of code points (the Unicode Standard,
// Table 3-7): the lead byte's range, then the range of each following byte.
struct Form {
  int length;
  unsigned char lo[4];
  unsigned char hi[4];
};
constexpr Form kForms[] = {
    {1, {0x00}, {0x7F}},
    {2, {0xC2, 0x80}, {0xDF, 0xBF}},
    {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
    {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
    {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
    {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};
constexpr unsigned kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};

struct Step {
  bool ok;
  std::size_t length;  // the sequence, or its maximal invalid subpart
  char32_t cp;
};

Step ReferenceStep(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  for (const Form& form : kForms) {
    if (at(i) < form.lo[0] || at(i) > form.hi[0]) continue;
    char32_t cp = at(i) & kLeadBits[form.length];
    for (int k = 1; k < form.length; ++k) {
      if (i + k >= s.size() || at(i + k) < form.lo[k] || at(i + k) > form.hi[k]) {
        return {false, static_cast<std::size_t>(k), 0};
      }
      cp = cp << 6 | (at(i + k) & 0x3Fu);
    }
    return {true, static_cast<std::size_t>(form.length), cp};
  }
  return {false, 1, 0};
}

void Append(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Strict: the text, or the offset of the first invalid sequence. Lenient: U+FFFD a subpart.
std::optional<std::u16string> ReferenceStrict(std::string_view s, std::size_t* bad) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const Step st = ReferenceStep(s, i);
    if (!st.ok) {
      *bad = i;
      return std::nullopt;
    }
    Append(out, st.cp);
    i += st.length;
  }
  return out;
}

std::u16string ReferenceLenient(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const Step st = ReferenceStep(s, i);
    Append(out, st.ok ? st.cp : U'\uFFFD');
    i += st.length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned split = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto shown = [&] { return clipstock::fuzz::Hex(bytes); };  // only for a report

  std::size_t wantBad = 0;
  const std::optional<std::u16string> want = ReferenceStrict(bytes, &wantBad);
  std::size_t bad = ~std::size_t{0};
  const std::optional<std::u16string> got = clipstock::utf::FromUtf8(bytes, &bad);
  CLIPSTOCK_FUZZ_CHECK(got.has_value() == want.has_value() && (want ? *got == *want : bad == wantBad),
                       "FromUtf8 differs from the table-driven decoder", shown());
  CLIPSTOCK_FUZZ_CHECK(clipstock::utf::FromUtf8Lenient(bytes) == ReferenceLenient(bytes),
                       "FromUtf8Lenient differs from the table-driven decoder", shown());

  // The same input in blocks of 1-8, 1-16 and 1-64 bytes, cycled as the first byte says.
  const std::size_t sizes[3] = {1 + (split & 7), 1 + ((split >> 3) & 15), 1 + (split * 7u) % 64};
  clipstock::utf::Utf8Decoder decoder;
  std::u16string text;
  std::vector<char16_t> buffer;
  bool failed = false;
  for (std::size_t at = 0, k = 0; at < bytes.size() && !failed; ++k) {
    const std::string_view block = bytes.substr(at, sizes[k % 3]);
    at += block.size();
    buffer.assign(clipstock::utf::Utf8Decoder::MaxUnits(block.size()), u'\0');
    const std::optional<std::size_t> units = decoder.Feed(block, buffer.data());
    if (units) {
      CLIPSTOCK_FUZZ_CHECK(*units <= clipstock::utf::Utf8Decoder::MaxUnits(block.size()),
                           "Feed wrote more than MaxUnits", shown());
      text.append(buffer.data(), *units);
    } else {
      failed = true;
    }
  }
  if (!failed) failed = !decoder.Finish();
  CLIPSTOCK_FUZZ_CHECK(failed == !want.has_value(), "Utf8Decoder in blocks: valid/invalid differs", shown());
  if (want) {
    CLIPSTOCK_FUZZ_CHECK(text == *want, "Utf8Decoder in blocks: the text differs", shown());
    CLIPSTOCK_FUZZ_CHECK(clipstock::utf::ToUtf8(text) == bytes, "valid UTF-8 does not round-trip", shown());
  } else {
    CLIPSTOCK_FUZZ_CHECK(
        decoder.ErrorOffset() == wantBad, "Utf8Decoder in blocks: the error offset differs",
        shown() + "\nwant " + std::to_string(wantBad) + ", got " + std::to_string(decoder.ErrorOffset()));
  }

  // The validator on each of its paths that this CPU runs, whole and in blocks of 1-150,
  // 1-4 and 64-319 bytes (cycled as the first byte says), so that its fast path's 64-byte
  // chunks fall on every byte and sequences are cut at block ends: the verdict and the
  // offset of the table-driven decoder.
  using Path = clipstock::utf::Utf8Validator::Path;
  const std::size_t validatorSizes[3] = {1 + (split * 13u) % 150, 1 + (split & 3), 64 + split};
  for (const Path path : {Path::kScalar, Path::kSsse3, Path::kAvx2, Path::kBest}) {
    if (!clipstock::utf::Utf8Validator::Supported(path)) continue;
    for (const bool whole : {true, false}) {
      clipstock::utf::Utf8Validator validator(path);
      bool valid = true;
      for (std::size_t at = 0, k = 0; at < bytes.size() && valid; ++k) {
        const std::string_view block = bytes.substr(at, whole ? bytes.size() : validatorSizes[k % 3]);
        at += block.size();
        valid = validator.Feed(block);
      }
      if (valid) valid = validator.Finish();
      const std::string how = std::string(whole ? "whole" : "in blocks") + ", path " +
                              std::to_string(static_cast<int>(validator.ActivePath()));
      CLIPSTOCK_FUZZ_CHECK(valid == want.has_value(), "Utf8Validator: valid/invalid differs",
                           shown() + "\n" + how);
      CLIPSTOCK_FUZZ_CHECK(valid || validator.ErrorOffset() == wantBad, "Utf8Validator: the error offset differs",
                           shown() + "\n" + how + ": want " + std::to_string(wantBad) + ", got " +
                               std::to_string(validator.ErrorOffset()));
    }
  }

  // UTF-16 -> UTF-8 -> UTF-16: the text back, with each lone surrogate as U+FFFD.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                              << 8);
  }
  std::u16string expected;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      expected += u;
      expected += units[++i];
    } else {
      expected += (u >= 0xD800 && u <= 0xDFFF) ? u'\uFFFD' : u;
    }
  }
  const std::optional<std::u16string> back = clipstock::utf::FromUtf8(clipstock::utf::ToUtf8(units));
  CLIPSTOCK_FUZZ_CHECK(back && *back == expected, "UTF-16 does not round-trip through ToUtf8",
                       clipstock::fuzz::Shown(units));
  return 0;
}
