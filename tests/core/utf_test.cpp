#include "core/utf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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
      {"\x80", 0},                // a lone continuation byte
      {"ab\xC0\xAF", 2},          // overlong
      {"abc\xE0\x80\xAF", 3},     // overlong (3 bytes)
      {"\xED\xA0\x80", 0},        // an encoded surrogate
      {"ok\xF4\x90\x80\x80", 2},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},    // never a lead byte
      {"\xE4\xB8", 0},            // truncated at the end
      {"\xE4\xB8x", 0},           // truncated before a non-continuation byte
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
  EXPECT_EQ(FromUtf8Lenient("\xE4\xB8z"), u"\uFFFDz");      // one subpart: E4 B8
  EXPECT_EQ(FromUtf8Lenient("\xC0\xAF"), u"\uFFFD\uFFFD");  // C0 never starts a sequence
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

}  // namespace
}  // namespace clipstock::utf
