#include "core/utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clipstock::utf {
namespace {

using namespace std::string_literals;

TEST(Utf, RoundTrip) {
  const std::u16string text = u"平安银行 ASCII Ａ \U00020000\U0001F600 \0 end"s;
  const std::string bytes = ToUtf8(text);
  EXPECT_EQ(bytes, "平安银行 ASCII Ａ \xF0\xA0\x80\x80\xF0\x9F\x98\x80 \0 end"s);
  EXPECT_EQ(FromUtf8(bytes), text);
  EXPECT_EQ(FromUtf8Lenient(bytes), text);
}

TEST(Utf, LoneSurrogatesBecomeReplacement) {
  EXPECT_EQ(ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf8(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // reversed pair
  EXPECT_EQ(ToUtf8(u"x\xD83D"), "x\xEF\xBF\xBD");                  // truncated pair
}

TEST(Utf, StrictReportsTheOffsetOfTheFirstInvalidSequence) {
  const struct {
    std::string bytes;
    std::size_t offset;
  } cases[] = {
      {"\x80", 0},                   // a lone continuation byte
      {"ab\xC0\xAF", 2},             // overlong
      {"abc\xE0\x80\xAF", 3},        // overlong (3 bytes)
      {"\xED\xA0\x80", 0},           // an encoded surrogate
      {"ok\xF4\x90\x80\x80", 2},     // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},       // never a lead byte
      {"\xE4\xB8", 0},               // truncated at the end
      {"\xE4\xB8x", 0},              // truncated before a non-continuation byte
      {"平安\xFF", 6},
      {"\xC2\xA9\xC2", 2},
  };
  for (const auto& c : cases) {
    std::size_t bad = 99;
    EXPECT_FALSE(FromUtf8(c.bytes, &bad).has_value()) << c.offset;
    EXPECT_EQ(bad, c.offset);
    EXPECT_FALSE(FromUtf8(c.bytes).has_value());
  }
  EXPECT_EQ(FromUtf8(""), std::u16string());
  EXPECT_EQ(FromUtf8("\xF4\x8F\xBF\xBF"), std::u16string(u"\U0010FFFF"));
  EXPECT_EQ(FromUtf8("\xEF\xBB\xBF"), std::u16string(u"\uFEFF"));  // a BOM is a character here
}

TEST(Utf, LenientReplacesEachMaximalSubpart) {
  EXPECT_EQ(FromUtf8Lenient("a\x80z"), u"a\uFFFDz");
  EXPECT_EQ(FromUtf8Lenient("\xE4\xB8z"), u"\uFFFDz");       // one subpart: E4 B8
  EXPECT_EQ(FromUtf8Lenient("\xC0\xAF"), u"\uFFFD\uFFFD");   // C0 never starts a sequence
  EXPECT_EQ(FromUtf8Lenient("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(FromUtf8Lenient("\xF0\x9F\x98"), u"\uFFFD");
}

TEST(Utf, RandomBytesNeverBreakAnything) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    std::string bytes(rng() % 12, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() % 4 == 0 ? 0x80 + rng() % 0x40 : rng() % 256);
    std::size_t bad = 0;
    const auto strict = FromUtf8(bytes, &bad);
    const std::u16string lenient = FromUtf8Lenient(bytes);
    if (strict) {
      EXPECT_EQ(*strict, lenient);
      EXPECT_EQ(ToUtf8(*strict), bytes);
    } else {
      EXPECT_LT(bad, bytes.size());
      EXPECT_NE(lenient.find(u'\uFFFD'), std::u16string::npos);
    }
    // UTF-8 output is always valid.
    EXPECT_TRUE(FromUtf8(ToUtf8(lenient)).has_value());
  }
}

// Feeds `bytes` to a Utf8Decoder in blocks of the given sizes (cycled); returns the text, or
// nullopt with *bad set as FromUtf8 does.
std::optional<std::u16string> DecodeInBlocks(std::string_view bytes, std::span<const std::size_t> sizes,
                                             std::size_t* bad) {
  Utf8Decoder decoder;
  std::u16string text;
  std::vector<char16_t> buffer;
  for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
    const std::string_view block = bytes.substr(at, sizes[k % sizes.size()]);
    at += block.size();
    buffer.assign(Utf8Decoder::MaxUnits(block.size()), u'\0');
    const std::optional<std::size_t> units = decoder.Feed(block, buffer.data());
    if (!units) {
      *bad = static_cast<std::size_t>(decoder.ErrorOffset());
      return std::nullopt;
    }
    text.append(buffer.data(), *units);
  }
  if (!decoder.Finish()) {
    *bad = static_cast<std::size_t>(decoder.ErrorOffset());
    return std::nullopt;
  }
  return text;
}

// Every split of each case into two or three blocks gives FromUtf8's text or error offset:
// the fast paths (ASCII runs, 3-byte pairs) and a sequence cut at any byte.
TEST(Utf, BlocksGiveTheWholeInputsResult) {
  const std::string cases[] = {
      "平安银行与万科Ａ，ASCII run of more than eight bytes, 中文",
      "abcdefgh\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80\xC2\xA9z",
      "\xE4\xB8\xAD\xE6\x96\x87\xE0\x80\xAF\xE4\xB8\xAD",  // an overlong form after a pair
      "\xE4\xB8\xAD\xE6\x96\x87\xED\xA0\x80\xE4\xB8\xAD",  // an encoded surrogate
      "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xE4\xB8\xAD",          // a cut 3-byte sequence
      "12345678\xF0\x9F\x98",                                // ends inside a sequence
      "x\xF4\x90\x80\x80", "\xEF\xBB\xBF\xE4\xB8\xAD",
      "0123456\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\xFF\x87",
  };
  for (const std::string& bytes : cases) {
    std::size_t wantBad = 0;
    const std::optional<std::u16string> want = FromUtf8(bytes, &wantBad);
    // FromUtf8 itself is the decoder in one block; check it against the simple reference:
    // the lenient decoder agrees wherever the input is valid.
    if (want) {
      EXPECT_EQ(*want, FromUtf8Lenient(bytes));
    }
    for (std::size_t a = 1; a <= bytes.size(); ++a) {
      for (std::size_t b = 1; a + b <= bytes.size() + 1; ++b) {
        const std::size_t sizes[] = {a, b, bytes.size()};
        std::size_t bad = 99;
        const std::optional<std::u16string> got = DecodeInBlocks(bytes, sizes, &bad);
        ASSERT_EQ(got.has_value(), want.has_value()) << bytes << " split " << a << "," << b;
        if (want) {
          EXPECT_EQ(*got, *want) << bytes << " split " << a << "," << b;
        } else {
          EXPECT_EQ(bad, wantBad) << bytes << " split " << a << "," << b;
        }
      }
    }
  }
}

TEST(Utf, DecoderTakesNothingAfterAnError) {
  Utf8Decoder decoder;
  char16_t out[16];
  EXPECT_EQ(decoder.Feed("ab\xE4", out), std::optional<std::size_t>(2));
  EXPECT_FALSE(decoder.Feed("c", out).has_value());  // E4 then 'c': invalid at offset 2
  EXPECT_TRUE(decoder.Failed());
  EXPECT_EQ(decoder.ErrorOffset(), 2u);
  EXPECT_FALSE(decoder.Feed("ok", out).has_value());
  EXPECT_FALSE(decoder.Finish());
  EXPECT_EQ(decoder.ErrorOffset(), 2u);
}

}  // namespace
}  // namespace clipstock::utf
