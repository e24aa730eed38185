#include "core/utf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8/validator.h"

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
      "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xE4\xB8\xAD",      // a cut 3-byte sequence
      "12345678\xF0\x9F\x98",                              // ends inside a sequence
      "x\xF4\x90\x80\x80",
      "\xEF\xBB\xBF\xE4\xB8\xAD",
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

// --- Utf8Validator: FromUtf8's verdict and offset, on every path, in blocks of any size.

using Path = Utf8Validator::Path;
constexpr std::uint64_t kValid = ~std::uint64_t{0};

// The paths to check: the scalar one, each SIMD one this CPU runs, and the one chosen.
std::vector<Path> PathsToCheck() {
  std::vector<Path> paths = {Path::kScalar};
  for (const Path p : {Path::kSsse3, Path::kAvx2}) {
    if (Utf8Validator::Supported(p)) paths.push_back(p);
  }
  paths.push_back(Path::kBest);
  return paths;
}

const char* Name(Path path) {
  switch (path) {
    case Path::kBest: return "best";
    case Path::kScalar: return "scalar";
    case Path::kSsse3: return "ssse3";
    case Path::kAvx2: return "avx2";
  }
  return "?";
}

// FromUtf8's verdict: kValid, or the offset of the first invalid or truncated sequence.
std::uint64_t WholeVerdict(std::string_view bytes) {
  std::size_t bad = 0;
  return FromUtf8(bytes, &bad) ? kValid : bad;
}

// The validator's verdict with `bytes` fed in blocks of `sizes` (cycled; a 0 is an empty
// block, and is not allowed to be the only size).
std::uint64_t ValidateInBlocks(std::string_view bytes, std::span<const std::size_t> sizes, Path path) {
  Utf8Validator validator(path);
  for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
    const std::string_view block = bytes.substr(at, sizes[k % sizes.size()]);
    at += block.size();
    if (!validator.Feed(block)) {
      EXPECT_TRUE(validator.Failed());
      EXPECT_FALSE(validator.Feed("a"));  // nothing more is taken, and the offset stays
      EXPECT_FALSE(validator.Finish());
      return validator.ErrorOffset();
    }
  }
  if (!validator.Finish()) {
    EXPECT_TRUE(validator.Failed());
    return validator.ErrorOffset();
  }
  EXPECT_FALSE(validator.Failed());
  return kValid;
}

TEST(Utf8Validator, PathsResolveToOnesThisCpuRuns) {
  EXPECT_TRUE(Utf8Validator::Supported(Path::kScalar));
  EXPECT_TRUE(Utf8Validator::Supported(Path::kBest));
  EXPECT_NE(Utf8Validator().ActivePath(), Path::kBest);
  EXPECT_EQ(Utf8Validator().ActivePath(), Utf8Validator(Path::kBest).ActivePath());
  EXPECT_EQ(Utf8Validator(Path::kScalar).ActivePath(), Path::kScalar);
  for (const Path p : {Path::kSsse3, Path::kAvx2}) {
    EXPECT_EQ(Utf8Validator(p).ActivePath(), Utf8Validator::Supported(p) ? p : Path::kScalar) << Name(p);
  }
  // Where AVX2 runs it is the one chosen.
  if (Utf8Validator::Supported(Path::kAvx2)) {
    EXPECT_EQ(Utf8Validator().ActivePath(), Path::kAvx2);
  }
  std::string checked;
  for (const Path p : PathsToCheck()) checked += std::string(" ") + Name(p);
  std::printf("Utf8Validator: this CPU runs %s; the tests check%s\n", Name(Utf8Validator().ActivePath()),
              checked.c_str());
}

TEST(Utf8Validator, StateAcrossBlocks) {
  for (const Path path : PathsToCheck()) {
    SCOPED_TRACE(Name(path));
    Utf8Validator empty(path);
    EXPECT_TRUE(empty.Finish());  // no input is valid
    Utf8Validator v(path);
    // U+1F600 one byte a block, with empty blocks between.
    for (const char* b : {"\xF0", "", "\x9F", "\x98", "", "\x80"}) EXPECT_TRUE(v.Feed(b));
    EXPECT_TRUE(v.Feed("ab\xE4"));
    EXPECT_FALSE(v.Feed("c"));  // E4 then 'c': invalid at offset 6
    EXPECT_TRUE(v.Failed());
    EXPECT_EQ(v.ErrorOffset(), 6u);
    EXPECT_FALSE(v.Feed("ok"));
    EXPECT_FALSE(v.Finish());
    EXPECT_EQ(v.ErrorOffset(), 6u);
    Utf8Validator cut(path);
    EXPECT_TRUE(cut.Feed("x\xF0\x9F"));
    EXPECT_TRUE(cut.Feed("\x98"));
    EXPECT_FALSE(cut.Finish());  // the input ends inside a sequence: its start
    EXPECT_EQ(cut.ErrorOffset(), 1u);
  }
}

// `size` bytes of valid UTF-8 of one kind, ASCII first to make up the size.
enum class Kind : std::uint8_t { kAscii, kTwoByte, kCjk, kMixed };
std::string Filler(Kind kind, std::size_t size) {
  std::string_view unit;
  switch (kind) {
    case Kind::kAscii: unit = "a"; break;
    case Kind::kTwoByte: unit = "\xC2\xA9"; break;                             // ©
    case Kind::kCjk: unit = "\xE4\xB8\xAD"; break;                             // 中
    case Kind::kMixed: unit = "a\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80"; break;  // aé文😀
  }
  std::string s(size % unit.size(), 'x');
  while (s.size() < size) s += unit;
  return s;
}

// Every class of invalid UTF-8 (and the valid forms at the edges of Table 3-7) at every
// position from 0 to 131 after a valid prefix, so on every byte of a 16-, 32- and 64-byte
// chunk, after ASCII, 2-, 3- and 4-byte text (the fast path's ASCII chunks and its bytes one
// to three back), followed by more of the same text or by the end. Each input is checked
// whole, cut into two blocks at every byte from four before the case to one after it (the
// sequence completed across blocks), and cut at a few fixed places before the case, so that
// the second block's chunks fall elsewhere on it.
TEST(Utf8Validator, EveryFaultAtEveryPositionAndCut) {
  const struct {
    const char* what;
    std::string bytes;
    std::size_t faultAt;  // the offset of the fault within `bytes`, or npos for valid
    bool atEnd;           // nothing follows
  } cases[] = {
      {"overlong 2-byte", "\xC0\x80", 0, false},
      {"overlong 2-byte", "\xC1\xBF", 0, false},
      {"overlong 3-byte", "\xE0\x80\x80", 0, false},
      {"overlong 3-byte", "\xE0\x9F\xBF", 0, false},
      {"overlong 4-byte", "\xF0\x80\x80\x80", 0, false},
      {"overlong 4-byte", "\xF0\x8F\xBF\xBF", 0, false},
      {"surrogate", "\xED\xA0\x80", 0, false},
      {"surrogate", "\xED\xB0\x80", 0, false},
      {"surrogate", "\xED\xBF\xBF", 0, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, false},
      {"above U+10FFFF", "\xF4\xBF\xBF\xBF", 0, false},
      {"above U+10FFFF", "\xF5\x80\x80\x80", 0, false},
      {"above U+10FFFF", "\xF7\xBF\xBF\xBF", 0, false},
      {"5-byte form", "\xF8\x88\x80\x80\x80", 0, false},
      {"6-byte form", "\xFC\x84\x80\x80\x80\x80", 0, false},
      {"stray continuation", "\x80", 0, false},
      {"stray continuation", "\xBF", 0, false},
      {"stray continuations", "\x80\x80\x80\x80\x80", 0, false},
      {"continuation after a whole sequence", "\xE4\xB8\xAD\x80", 3, false},
      {"continuation after a whole 4-byte sequence", "\xF0\x9F\x98\x80\xBF", 4, false},
      {"continuation after a whole 2-byte sequence", "\xC2\xA9\x80\x80", 2, false},
      {"lone lead, ASCII after", "\xC2x", 0, false},
      {"lone lead, ASCII after", "\xE4x", 0, false},
      {"lone lead, ASCII after", "\xF0x", 0, false},
      {"cut 3-byte, ASCII after", "\xE4\xB8x", 0, false},
      {"cut 4-byte, ASCII after", "\xF0\x9F\x98x", 0, false},
      {"lone lead, a lead after", "\xC2\xE4\xB8\xAD", 0, false},
      {"lone lead, a lead after", "\xE4\xC2\xA9", 0, false},
      {"lone lead, a lead after", "\xDF\xDF\xBF", 0, false},
      {"lone lead, a 4-byte lead after", "\xC2\xF0\x9F\x98\x80", 0, false},
      {"lone lead, a 4-byte lead after", "\xF4\xF4\x8F\xBF\xBF", 0, false},
      {"cut 3-byte, a lead after", "\xE4\xB8\xE4\xB8\xAD", 0, false},
      {"cut 4-byte, a lead after", "\xF0\x9F\xC2\xA9", 0, false},
      {"cut 4-byte, a lead after", "\xF0\x9F\x98\xF0\x9F\x98\x80", 0, false},
      {"lone lead", "\xC0", 0, false},
      {"lone lead", "\xC1", 0, false},
      {"never a lead byte", "\xF5", 0, false},
      {"never a lead byte", "\xF8", 0, false},
      {"never a lead byte", "\xFE", 0, false},
      {"never a lead byte", "\xFF", 0, false},
      {"truncated at the end", "\xC2", 0, true},
      {"truncated at the end", "\xE4", 0, true},
      {"truncated at the end", "\xE4\xB8", 0, true},
      {"truncated at the end", "\xF0", 0, true},
      {"truncated at the end", "\xF0\x9F", 0, true},
      {"truncated at the end", "\xF0\x9F\x98", 0, true},
      {"truncated at the end", "\xF4\x8F\xBF", 0, true},
      {"invalid and truncated at the end", "\xE0\x80", 0, true},
      {"invalid and truncated at the end", "\xF4\x90", 0, true},
      {"valid edge", "\x7F", std::string::npos, false},
      {"valid edge", "\xC2\x80", std::string::npos, false},
      {"valid edge", "\xDF\xBF", std::string::npos, false},
      {"valid edge", "\xE0\xA0\x80", std::string::npos, false},
      {"valid edge", "\xED\x9F\xBF", std::string::npos, false},
      {"valid edge", "\xEE\x80\x80", std::string::npos, false},
      {"valid edge", "\xEF\xBF\xBF", std::string::npos, false},
      {"valid edge", "\xF0\x90\x80\x80", std::string::npos, false},
      {"valid edge", "\xF3\xBF\xBF\xBF", std::string::npos, false},
      {"valid edge", "\xF4\x8F\xBF\xBF", std::string::npos, false},
      {"valid edge", "\xEF\xBB\xBF", std::string::npos, true},
  };
  const std::vector<Path> paths = PathsToCheck();
  for (const auto& c : cases) {
    for (const Kind kind : {Kind::kAscii, Kind::kTwoByte, Kind::kCjk, Kind::kMixed}) {
      for (std::size_t p = 0; p <= 131; ++p) {
        const std::string bytes = Filler(kind, p) + c.bytes + (c.atEnd ? "" : Filler(kind, 150));
        const std::uint64_t want = WholeVerdict(bytes);
        // The table itself, checked against FromUtf8.
        ASSERT_EQ(want, c.faultAt == std::string::npos ? kValid : p + c.faultAt)
            << c.what << " at " << p << " after kind " << static_cast<int>(kind);
        std::vector<std::size_t> cuts;
        for (std::size_t d = 0; d <= c.bytes.size() + 5; ++d) {
          if (p + d >= 4 && p + d - 4 >= 1 && p + d - 4 < bytes.size()) cuts.push_back(p + d - 4);
        }
        for (const std::size_t cut : {1, 2, 3, 7, 33, 64}) {
          if (cut < p) cuts.push_back(cut);
        }
        for (const Path path : paths) {
          const std::size_t whole[] = {bytes.size()};
          ASSERT_EQ(ValidateInBlocks(bytes, whole, path), want)
              << Name(path) << ": " << c.what << " at " << p << " after kind " << static_cast<int>(kind);
          for (const std::size_t cut : cuts) {
            const std::size_t two[] = {cut, bytes.size()};
            ASSERT_EQ(ValidateInBlocks(bytes, two, path), want)
                << Name(path) << ": " << c.what << " at " << p << " after kind " << static_cast<int>(kind)
                << ", cut at " << cut;
          }
        }
      }
    }
  }
}

// Random text, valid or with a few faults, of up to 2,000 bytes, in random blocks: empty
// ones, blocks of 1 to 4 bytes (every sequence cut), of up to 100 and of up to 700 bytes.
TEST(Utf8Validator, AgreesWithFromUtf8OnRandomInputsAndSplits) {
  std::mt19937 rng(20240611);
  const std::vector<Path> paths = PathsToCheck();
  const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  for (int round = 0; round < 4000; ++round) {
    // Characters of 1 to 4 bytes in proportions that differ from text to text.
    std::uint32_t weights[4];
    for (std::uint32_t& w : weights) w = below(4) == 0 ? 0 : 1 + below(10);
    if (weights[0] + weights[1] + weights[2] + weights[3] == 0) weights[2] = 1;
    std::u16string text;
    const std::size_t chars = below(700);
    for (std::size_t i = 0; i < chars; ++i) {
      std::uint32_t r = below(weights[0] + weights[1] + weights[2] + weights[3]);
      int length = 0;
      while (r >= weights[length]) r -= weights[length++];
      switch (length) {
        case 0: text += static_cast<char16_t>(below(0x80)); break;
        case 1: text += static_cast<char16_t>(0x80 + below(0x800 - 0x80)); break;
        case 2: {
          char16_t u = static_cast<char16_t>(0x800 + below(0x10000 - 0x800));
          if (u >= 0xD800 && u <= 0xDFFF) u = static_cast<char16_t>(0x4E00 + (u & 0xFFF));
          text += u;
          break;
        }
        default: {
          const std::uint32_t cp = 0x10000 + below(0x100000);
          text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
          text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
      }
    }
    std::string bytes = ToUtf8(text);
    // Faults: a byte changed (often to a continuation or a lead byte), a byte dropped or
    // added, the end cut.
    const std::uint32_t faults = below(3) == 0 ? 0 : 1 + below(3);
    for (std::uint32_t f = 0; f < faults && !bytes.empty(); ++f) {
      const std::size_t at = below(static_cast<std::uint32_t>(bytes.size()));
      const auto value = [&] {
        const std::uint32_t r = below(4);
        return static_cast<char>(r == 0   ? below(256)
                                 : r == 1 ? 0x80 + below(0x40)
                                 : r == 2 ? 0xC0 + below(0x40)
                                          : 'z');
      };
      switch (below(4)) {
        case 0: bytes[at] = value(); break;
        case 1: bytes.erase(at, 1); break;
        case 2: bytes.insert(at, 1, value()); break;
        default: bytes.resize(at); break;
      }
    }
    const std::uint64_t want = WholeVerdict(bytes);
    std::vector<std::size_t> sizes;
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t r = below(8);
      sizes.push_back(r == 0 ? 0 : r < 3 ? 1 + below(4) : r < 6 ? 1 + below(100) : 1 + below(700));
    }
    sizes.push_back(1 + below(2000));  // never only empty blocks
    for (const Path path : paths) {
      ASSERT_EQ(ValidateInBlocks(bytes, sizes, path), want) << Name(path) << " round " << round;
      const std::size_t whole[] = {bytes.size() + 1};
      ASSERT_EQ(ValidateInBlocks(bytes, whole, path), want) << Name(path) << " round " << round;
    }
  }
}

// A long text of CJK with some ASCII, in blocks of 1 MiB and of 4,099 bytes, valid and then
// with one fault at a random place far into it: offsets past a block and many chunks.
TEST(Utf8Validator, LongTextInLargeBlocks) {
  std::string bytes;
  for (int i = 0; bytes.size() < (3u << 20); ++i) {
    bytes += i % 5 == 0 ? "Ping An 000001, " : "\xE5\xB9\xB3\xE5\xAE\x89\xE9\x93\xB6\xE8\xA1\x8C\xEF\xBC\x8C";
  }
  std::mt19937 rng(7);
  const std::size_t mib[] = {std::size_t{1} << 20};
  const std::size_t odd[] = {4099};
  for (const Path path : PathsToCheck()) {
    SCOPED_TRACE(Name(path));
    EXPECT_EQ(ValidateInBlocks(bytes, mib, path), kValid);
    EXPECT_EQ(ValidateInBlocks(bytes, odd, path), kValid);
    for (const char* fault : {"\x80", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xE4\xB8"}) {
      std::string bad = bytes;
      const std::size_t at = bytes.size() / 2 + rng() % (bytes.size() / 2 - 8);
      bad.insert(at, fault);
      const std::uint64_t want = WholeVerdict(bad);
      ASSERT_NE(want, kValid);
      EXPECT_EQ(ValidateInBlocks(bad, mib, path), want);
      EXPECT_EQ(ValidateInBlocks(bad, odd, path), want);
    }
  }
}

}  // namespace
}  // namespace clipstock::utf
