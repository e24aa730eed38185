// Differential test: the fast scan against the oracle (a literal transcription of the per-row algorithm)
// on many generated texts and output areas, with the built-in listing and with small random
// listings. Runs in seconds; the seed is printed on failure. To reproduce a failure, or to
// run longer:
//   CLIPSTOCK_SEED=<seed> CLIPSTOCK_DIFF_ITERATIONS=<n> core_scan_differential_test
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "core/stock_table.h"
#include "core/utf.h"
#include "core/utf8/scanner.h"
#include "tests/core/oracle.h"

namespace clipstock {
namespace {

using std::u16string;
using std::u16string_view;
using Lines = std::vector<u16string>;

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::strtoull(v, nullptr, 0) : fallback;
}

std::uint64_t BaseSeed() {
  static const std::uint64_t seed = [] {
    std::random_device rd;
    return EnvNumber("CLIPSTOCK_SEED", (std::uint64_t{rd()} << 32) ^ rd());
  }();
  return seed;
}

int Iterations(int fallback) {
  const std::uint64_t n = EnvNumber("CLIPSTOCK_DIFF_ITERATIONS", 0);
  return n != 0 ? static_cast<int>(n) : fallback;
}

std::string Escaped(u16string_view s) {  // for failure messages: UTF-8, odd units as \uXXXX
  std::string out;
  for (const char16_t u : s) {
    if (u >= 0x20 && u < 0x7F) {
      out += static_cast<char>(u);
    } else if (u >= 0x3000 && u < 0xD800) {
      out += utf::ToUtf8(u16string(1, u));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(u));
      out += buf;
    }
  }
  return out;
}

std::string Escaped(const Lines& lines) {
  std::string out = "[";
  for (const u16string& l : lines) {
    out += '"';
    out += Escaped(l);
    out += "\" ";
  }
  return out + "]";
}

class Gen {
 public:
  Gen(std::uint64_t seed, std::span<const u16string_view> names, u16string alphabet)
      : rng_(seed), names_(names), alphabet_(std::move(alphabet)) {}

  std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }

  u16string_view AnyName() { return names_.empty() ? u16string_view(u"甲") : names_[Below(names_.size())]; }
  u16string_view NonEmptyName() {
    for (int tries = 0; tries < 8; ++tries) {
      const u16string_view n = AnyName();
      if (!n.empty()) return n;
    }
    return u"甲";
  }

  // One piece of clipboard or output text.
  u16string Piece() {
    const u16string_view name = NonEmptyName();
    switch (Below(17)) {
      case 0:
      case 1: return u16string(name);
      case 2:  // a prefix
        return u16string(name.substr(0, Below(name.size()) + 1));
      case 3:  // a suffix
        return u16string(name.substr(Below(name.size())));
      case 4: {  // a missing unit
        u16string s(name);
        s.erase(Below(s.size()), 1);
        return s;
      }
      case 5: {  // a near miss: ASCII A for full-width Ａ and back, ST for *ST and back
        u16string s(name);
        for (char16_t& u : s) {
          if (u == u'A') u = u'\uFF21';
          else if (u == u'\uFF21') u = u'A';
        }
        if (s.rfind(u"*ST", 0) == 0) s.erase(0, 1);
        else if (s.rfind(u"ST", 0) == 0) s.insert(0, u"*");
        if (OneIn(3)) s[Below(s.size())] = Char();
        return s;
      }
      case 6: {  // repeated, or two names overlapping as far as they can
        const u16string_view other = NonEmptyName();
        if (OneIn(2)) return u16string(name) + u16string(name);
        for (std::size_t k = std::min(name.size(), other.size()) - 1; k > 0; --k) {
          if (name.substr(name.size() - k) == other.substr(0, k)) {
            return u16string(name) + u16string(other.substr(k));
          }
        }
        return u16string(name) + u16string(other);
      }
      case 7: {  // an astral character: a surrogate pair
        const char32_t cp = static_cast<char32_t>(0x10000 + Below(0x100000));
        return {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
      }
      case 8:  // a lone surrogate
        return u16string(1, static_cast<char16_t>(OneIn(2) ? 0xD800 + Below(0x400) : 0xDC00 + Below(0x400)));
      case 9: return u16string(1, u'\0');
      case 10:  // line ends of the text, which the scan takes as any other units
        return std::array<u16string, 3>{u"\r\n", u"\u2028", u"\u2029"}[Below(3)];
      case 11:  // pieces of the result line
        switch (Below(4)) {
          case 0: return u"股票：";
          case 1: return u"       代码： ";
          case 2: return u16string(1, static_cast<char16_t>(u'0' + Below(10)));
          default: return u"代码";
        }
      case 12: return u16string(1, static_cast<char16_t>(Below(65536)));
      default: {  // filler from the listing's alphabet and common text
        u16string s;
        const std::size_t n = Below(6);
        for (std::size_t i = 0; i < n; ++i) s += Char();
        return s;
      }
    }
  }

  char16_t Char() {
    static constexpr u16string_view kCommon =
        u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙飞";
    switch (Below(8)) {
      case 0: return alphabet_.empty() ? u'x' : alphabet_[Below(alphabet_.size())];
      case 1: return static_cast<char16_t>(u'A' + Below(26));
      case 2: return u"，。、 \t*"[Below(6)];
      default: {
        const u16string_view n = NonEmptyName();
        return OneIn(2) ? n[Below(n.size())] : kCommon[Below(kCommon.size())];
      }
    }
  }

  u16string Text(std::size_t maxPieces) {
    u16string s;
    const std::size_t n = Below(maxPieces + 1);
    for (std::size_t i = 0; i < n; ++i) s += nearMisses_ ? NearMissPiece() : Piece();
    if (nearMisses_ && OneIn(2)) s += NonEmptyName();  // a name that ends the text, where the filters read less
    return s;
  }

  // Texts made mostly of near misses, as the matcher sees in a copy of names and their
  // variants: its filter for them then turns on and off from block to block. With `firstUnit`
  // the near misses differ from a name in its first unit only, which, for names of a 2-unit
  // head shared by many and a 2-unit tail, leaves intact the units that the matcher's first two
  // filters test, so that the second one passes nearly every window.
  void UseNearMisses(bool firstUnit) {
    nearMisses_ = true;
    firstUnit_ = firstUnit;
  }

  // A name with one unit changed (most often), a name, or any other piece.
  u16string NearMissPiece() {
    const std::size_t r = Below(20);
    if (r >= 3) {
      u16string s(NonEmptyName());
      s[firstUnit_ ? 0 : Below(s.size())] = OneIn(2) ? NonEmptyName().back() : Char();
      return s;
    }
    return r == 0 ? Piece() : u16string(NonEmptyName());
  }

  // An output area: result lines, names split across lines, typed text, empty lines.
  Lines Area(std::span<const u16string_view> codes) {
    Lines lines;
    const std::size_t n = Below(7);
    for (std::size_t i = 0; i < n; ++i) {
      switch (Below(5)) {
        case 0: {
          const std::size_t row = names_.empty() ? 0 : Below(names_.size());
          if (!names_.empty()) lines.push_back(ResultLine(names_[row], codes[row]));
          break;
        }
        case 1: {  // a name split across two lines
          const u16string_view name = NonEmptyName();
          const std::size_t k = Below(name.size() + 1);
          lines.push_back(Text(2) + u16string(name.substr(0, k)));
          lines.push_back(u16string(name.substr(k)) + Text(2));
          break;
        }
        case 2: lines.emplace_back(); break;
        default: lines.push_back(Text(4));
      }
    }
    return lines;
  }

 private:
  std::mt19937_64 rng_;
  std::span<const u16string_view> names_;
  u16string alphabet_;
  bool nearMisses_ = false;
  bool firstUnit_ = false;
};

std::vector<std::size_t> BruteRows(std::span<const u16string_view> names, u16string_view text) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (testing::OracleContains(text, names[i])) rows.push_back(i);
  }
  return rows;
}

// The byte scan of the listing (when it is exact: no name holds a lone surrogate) on the text
// as UTF-8, lone surrogates as U+FFFD: the rows of the names in the decoded text, whether the
// bytes come whole or in two pieces (the second after the last MaxBytes() - 1 of the first).
void ExpectByteScan(Gen& gen, const Utf8Scanner& bytes, std::span<const u16string_view> names,
                    u16string_view clip) {
  if (!bytes.Exact()) return;
  const std::string utf8 = utf::ToUtf8(clip);
  const std::vector<std::size_t> expected = BruteRows(names, *utf::FromUtf8(utf8));
  Utf8Scanner::Found whole(bytes);
  bytes.Scan(utf8, whole);
  EXPECT_EQ(whole.Rows(), expected) << "UTF-8 of clip: " << Escaped(clip);
  const std::size_t cut = gen.Below(utf8.size() + 1);
  const std::size_t keep = std::max<std::size_t>(bytes.MaxBytes(), 1) - 1;
  Utf8Scanner::Found split(bytes);
  bytes.Scan(std::string_view(utf8).substr(0, cut), split);
  bytes.Scan(std::string_view(utf8).substr(cut - std::min(cut, keep)), split);
  EXPECT_EQ(split.Rows(), expected) << "UTF-8 of clip cut at byte " << cut << ": " << Escaped(clip);
}

// Scans a few times in a row against one area, comparing every scan with the oracle.
// Returns false on the first difference (after reporting it).
bool RunOne(Gen& gen, const StockScanner& scanner, const Utf8Scanner& bytes, std::span<const u16string_view> names,
            std::span<const u16string_view> codes, std::size_t maxPieces) {
  Lines area = gen.Area(codes);
  const std::size_t scans = 1 + gen.Below(3);
  for (std::size_t k = 0; k < scans; ++k) {
    const u16string clip = gen.Text(maxPieces);
    const std::vector<std::size_t> rows = scanner.RowsIn(clip);
    const std::vector<std::size_t> expectedRows = BruteRows(names, clip);
    EXPECT_EQ(rows, expectedRows) << "clip: " << Escaped(clip);
    ExpectByteScan(gen, bytes, names, clip);
    const Lines got = scanner.NewLines(clip, area);
    const Lines before = area;
    const Lines expected = testing::OracleFindStocks(names, codes, clip, area);  // appends
    EXPECT_EQ(got, expected) << "scan " << k << "\n  clip: " << Escaped(clip) << "\n  area: " << Escaped(before)
                             << "\n  got: " << Escaped(got) << "\n  oracle: " << Escaped(expected);
    if (::testing::Test::HasFailure()) return false;
    if (!area.empty() && gen.OneIn(4))
      area.erase(area.begin() + static_cast<std::ptrdiff_t>(gen.Below(area.size())));
  }
  return true;
}

// The user's edit of the output area between two scans: a line deleted, typed, pasted in the
// middle, changed inside, an unfinished last line, or everything replaced.
void EditArea(Gen& gen, Lines& area, std::span<const u16string_view> codes) {
  const auto at = [&](std::size_t size) { return static_cast<std::ptrdiff_t>(gen.Below(size)); };
  switch (gen.Below(6)) {
    case 0:
      if (!area.empty()) area.erase(area.begin() + at(area.size()));
      break;
    case 1: area.insert(area.begin() + at(area.size() + 1), gen.Text(3)); break;
    case 2: {  // pasted lines, perhaps a name split across them
      const Lines pasted = gen.Area(codes);
      area.insert(area.begin() + at(area.size() + 1), pasted.begin(), pasted.end());
      break;
    }
    case 3:
      if (!area.empty()) {
        u16string& line = area[static_cast<std::size_t>(at(area.size()))];
        if (!line.empty() && gen.OneIn(2)) {
          line.erase(gen.Below(line.size()), 1 + gen.Below(3));
        } else {
          line.insert(gen.Below(line.size() + 1), gen.Piece());
        }
      }
      break;
    case 4:  // typed at the end, without a line break
      if (area.empty()) area.emplace_back();
      area.back() += gen.Piece();
      break;
    default: area = gen.Area(codes);
  }
}

// Scans and edits in turn, with the area kept indexed between scans: the index is told of
// every line the scan appends and is rebuilt after each edit, as the program does. Every scan
// is compared with the oracle, and the index with the output text for every row.
bool RunIndexed(Gen& gen, const StockScanner& scanner, std::span<const u16string_view> names,
                std::span<const u16string_view> codes, std::size_t maxPieces) {
  Lines area = gen.Area(codes);
  AreaIndex index(scanner);
  index.Assign(area);
  const std::size_t steps = 2 + gen.Below(6);
  for (std::size_t k = 0; k < steps; ++k) {
    if (gen.OneIn(3)) {
      EditArea(gen, area, codes);
      index.Assign(area);
    } else {
      const u16string clip = gen.Text(maxPieces);
      const Lines before = area;
      bool asked = false;
      const Lines got = scanner.NewLinesIndexed(clip, [&]() -> const AreaIndex& {
        asked = true;
        return index;
      });
      const Lines expected = testing::OracleFindStocks(names, codes, clip, area);  // appends
      EXPECT_EQ(got, expected) << "step " << k << "\n  clip: " << Escaped(clip) << "\n  area: " << Escaped(before)
                               << "\n  got: " << Escaped(got) << "\n  oracle: " << Escaped(expected);
      EXPECT_EQ(asked, !BruteRows(names, clip).empty()) << "clip: " << Escaped(clip);
      for (const u16string& line : got) index.Append(line);
    }
    u16string text;
    for (const u16string& line : area) text += line;
    for (std::size_t row = 0; row < names.size(); ++row) {
      EXPECT_EQ(index.Lists(row), testing::OracleContains(text, names[row]))
          << "row " << row << " after step " << k << "\n  area: " << Escaped(area);
      if (::testing::Test::HasFailure()) return false;
    }
  }
  return true;
}

TEST(Differential, BuiltInListing) {
  const std::uint64_t base = BaseSeed();
  const int iterations = Iterations(400);
  const StockScanner& scanner = StockScanner::BuiltIn();
  const Utf8Scanner bytes(StockTable::Names());
  ASSERT_TRUE(bytes.Exact());
  for (int i = 0; i < iterations; ++i) {
    SCOPED_TRACE(::testing::Message() << "CLIPSTOCK_SEED=" << base << " iteration " << i);
    Gen gen(base ^ (0x9E3779B97F4A7C15ull * (i + 1)), StockTable::Names(), u"");
    if (!RunOne(gen, scanner, bytes, StockTable::Names(), StockTable::Codes(), 24)) return;
    if (!RunIndexed(gen, scanner, StockTable::Names(), StockTable::Codes(), 24)) return;
  }
}

// Small random listings over tiny alphabets, so that names overlap, contain one another,
// repeat, and run into the result lines' own text; names of 1 and 2 units are common.
TEST(Differential, RandomListings) {
  const std::uint64_t base = BaseSeed();
  const int iterations = Iterations(8000);
  using namespace std::string_literals;
  const u16string pool =
      u"ab甲乙丙丁AＡ*S股票：代码 1éж\0\xD800\xDBFF\xDC00\xDFFF\r\n\u2028\u2029\uFFFF\U00020000"s;
  for (int i = 0; i < iterations; ++i) {
    SCOPED_TRACE(::testing::Message() << "CLIPSTOCK_SEED=" << base << " iteration " << i);
    std::mt19937_64 rng(base ^ (0xD1B54A32D192ED03ull * (i + 1)));
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    u16string alphabet;
    const bool wide = below(5) == 0;  // units from the whole 16-bit range: filter collisions
    const std::size_t letters = 2 + below(wide ? 30 : 5);
    for (std::size_t k = 0; k < letters; ++k) {
      alphabet += wide ? static_cast<char16_t>(below(65536)) : pool[below(pool.size())];
    }
    std::vector<u16string> nameStore, codeStore;
    const std::size_t rows = 1 + below(40);
    const std::size_t maxLen = 1 + below(below(4) == 0 ? 12 : 6);
    for (std::size_t r = 0; r < rows; ++r) {
      u16string name;
      const std::size_t len = below(30) == 0 ? 0 : 1 + below(maxLen);
      for (std::size_t k = 0; k < len; ++k) name += alphabet[below(alphabet.size())];
      if (!nameStore.empty() && below(20) == 0) name = nameStore[below(nameStore.size())];
      nameStore.push_back(name);
      u16string code;
      const std::size_t codeLen = below(4);
      for (std::size_t k = 0; k < codeLen; ++k) {
        code += below(3) == 0 ? alphabet[below(alphabet.size())] : static_cast<char16_t>(u'0' + below(10));
      }
      codeStore.push_back(code);
    }
    const std::vector<u16string_view> names(nameStore.begin(), nameStore.end());
    const std::vector<u16string_view> codes(codeStore.begin(), codeStore.end());
    const StockScanner scanner(names, codes);
    // Every other listing's byte scanner as a saved one, loaded.
    const std::string saved = i % 2 == 0 ? "" : Utf8Scanner(names).Save();
    const Utf8Scanner bytes = saved.empty() ? Utf8Scanner(names) : Utf8Scanner::Load(saved);
    const bool paired = std::all_of(names.begin(), names.end(), [](u16string_view name) {
      return *utf::FromUtf8(utf::ToUtf8(name)) == name;  // no lone surrogate became U+FFFD
    });
    EXPECT_EQ(bytes.Exact(), paired);
    Gen gen(rng(), names, alphabet);
    if (!RunOne(gen, scanner, bytes, names, codes, 12)) return;
    if (!RunIndexed(gen, scanner, names, codes, 12)) return;
  }
}

// Large listings, so the filters take their larger sizes (a larger byte table at 10,000 names,
// the bitmap at 40,000): names made of the heads and tails of the built-in names (which share
// bigrams with them), texts of those names and near misses.
class LargeListing : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LargeListing, MatchesTheOracle) {
  const std::uint64_t base = BaseSeed();
  std::mt19937_64 rng(base ^ 0x632BE59BD9B4E019ull ^ GetParam());
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::span<const u16string_view> real = StockTable::Names();
  std::vector<u16string> nameStore, codeStore;
  for (std::size_t r = 0; r < GetParam(); ++r) {
    const u16string_view a = real[below(real.size())], b = real[below(real.size())];
    const std::size_t head = 1 + below(std::min<std::size_t>(a.size(), 3));
    nameStore.push_back(u16string(a.substr(0, head)) +
                        u16string(b.substr(b.size() - 1 - below(std::min<std::size_t>(b.size(), 3)))));
    codeStore.emplace_back(1, static_cast<char16_t>(u'0' + r % 10));
  }
  const std::vector<u16string_view> names(nameStore.begin(), nameStore.end());
  const std::vector<u16string_view> codes(codeStore.begin(), codeStore.end());
  const StockScanner scanner(names, codes);
  const Utf8Scanner bytes(names);
  const int iterations = Iterations(40);
  for (int i = 0; i < iterations; ++i) {
    SCOPED_TRACE(::testing::Message() << "CLIPSTOCK_SEED=" << base << " iteration " << i);
    Gen gen(base ^ (0x9FB21C651E98DF25ull * (i + 1)), names, u"");
    if (!RunOne(gen, scanner, bytes, names, codes, 16)) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Differential, LargeListing, ::testing::Values(10000, 40000));

// A few short names beside longer ones, in long texts: the short-name paths over many blocks
// and groups of units.
TEST(Differential, FewShortNamesInLongTexts) {
  const std::uint64_t base = BaseSeed();
  const int iterations = Iterations(300);
  const std::span<const u16string_view> real = StockTable::Names();
  for (int i = 0; i < iterations; ++i) {
    SCOPED_TRACE(::testing::Message() << "CLIPSTOCK_SEED=" << base << " iteration " << i);
    std::mt19937_64 rng(base ^ (0xBF58476D1CE4E5B9ull * (i + 1)));
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<u16string> nameStore, codeStore;
    const std::size_t shorts = 2 + below(3);
    for (std::size_t k = 0; k < shorts; ++k) {
      const u16string_view name = real[below(real.size())];
      nameStore.emplace_back(name.substr(below(name.size() - 1), 1 + below(2)));
    }
    for (std::size_t k = 0; k < 40; ++k) nameStore.emplace_back(real[below(real.size())]);
    for (std::size_t k = 0; k < nameStore.size(); ++k)
      codeStore.emplace_back(1, static_cast<char16_t>(u'0' + k % 10));
    const std::vector<u16string_view> names(nameStore.begin(), nameStore.end());
    const std::vector<u16string_view> codes(codeStore.begin(), codeStore.end());
    const StockScanner scanner(names, codes);
    const Utf8Scanner bytes(names);
    Gen gen(rng(), names, u"");
    if (!RunOne(gen, scanner, bytes, names, codes, 400)) return;
  }
}

// Long texts of near misses and names, with the built-in listing and with listings whose names
// share most of their bigrams (so that the near misses pass the matcher's first filters): the
// third filter, on in some blocks and off in others, must lose no name.
TEST(Differential, NearMissTexts) {
  const std::uint64_t base = BaseSeed();
  const int iterations = Iterations(60);
  const std::span<const u16string_view> real = StockTable::Names();
  for (int i = 0; i < iterations; ++i) {
    SCOPED_TRACE(::testing::Message() << "CLIPSTOCK_SEED=" << base << " iteration " << i);
    std::mt19937_64 rng(base ^ (0x94D049BB133111EBull * (i + 1)));
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::vector<u16string> nameStore, codeStore;
    // The built-in listing, or few heads, each shared by some tens of names, and more tails: of
    // 1 to 3 units, or (with near misses in the first unit) of 2 units each.
    const int kind = i % 3;
    if (kind != 0) {
      std::vector<u16string> heads, tails;
      for (std::size_t k = 0; k < 24; ++k) {
        const u16string_view a = real[below(real.size())], b = real[below(real.size())];
        const std::size_t headLength = kind == 2 ? 2 : 1 + below(std::min<std::size_t>(a.size() - 1, 2));
        const std::size_t tailLength = kind == 2 ? 2 : 1 + below(std::min<std::size_t>(b.size() - 1, 2));
        if (k < 6) heads.emplace_back(a.substr(0, headLength));
        tails.emplace_back(b.substr(b.size() - tailLength));
      }
      for (std::size_t r = 0; r < 100; ++r)
        nameStore.push_back(heads[below(heads.size())] + tails[below(tails.size())]);
    }
    for (std::size_t k = 0; k < nameStore.size(); ++k)
      codeStore.emplace_back(1, static_cast<char16_t>(u'0' + k % 10));
    const std::vector<u16string_view> names(nameStore.begin(), nameStore.end());
    const std::vector<u16string_view> codes(codeStore.begin(), codeStore.end());
    const bool builtIn = names.empty();
    const StockScanner own(names, codes);
    const StockScanner& scanner = builtIn ? StockScanner::BuiltIn() : own;
    const std::span<const u16string_view> listed = builtIn ? real : std::span<const u16string_view>(names);
    const Utf8Scanner bytes(listed);
    Gen gen(rng(), listed, u"");
    gen.UseNearMisses(kind == 2);
    if (!RunOne(gen, scanner, bytes, listed,
                builtIn ? StockTable::Codes() : std::span<const u16string_view>(codes), 1500))
      return;
  }
}

// Names that occur only here and there in a long run of near misses, which most windows of the
// matcher's first filters hit: once a block shows that, the blocks that follow test every unit
// as a start instead. The listing is of 4-unit names that share 2-unit heads and tails, with
// names of 3 and 5 units, and a few of 1 and 2 units (two of 2 units, compared whole, or six,
// looked up in a table); each name put in is of any length, at any unit, so at the starts and
// ends of blocks and at the text's end too.
TEST(Differential, NamesAmongNearMisses) {
  const std::uint64_t base = BaseSeed();
  const int iterations = Iterations(40);
  const std::span<const u16string_view> real = StockTable::Names();
  for (int i = 0; i < iterations; ++i) {
    SCOPED_TRACE(::testing::Message() << "CLIPSTOCK_SEED=" << base << " iteration " << i);
    std::mt19937_64 rng(base ^ (0xC2B2AE3D27D4EB4Full * (i + 1)));
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const auto piece = [&](std::size_t length, bool atEnd) {
      u16string_view name;
      do name = real[below(real.size())];
      while (name.size() < length);
      return u16string(atEnd ? name.substr(name.size() - length) : name.substr(0, length));
    };
    std::vector<u16string> heads, tails, nameStore;
    for (std::size_t k = 0; k < 8; ++k) heads.push_back(piece(2, false));
    for (std::size_t k = 0; k < 16; ++k) tails.push_back(piece(2, true));
    for (std::size_t r = 0; r < 60; ++r)
      nameStore.push_back(heads[below(heads.size())] + tails[below(tails.size())]);
    for (std::size_t r = 0; r < 6; ++r) nameStore.push_back(piece(1, false) + tails[below(tails.size())]);
    for (std::size_t r = 0; r < 3; ++r) nameStore.push_back(heads[below(heads.size())] + piece(3, true));
    const std::size_t twoUnitNames = i % 2 == 0 ? 2 : 6;
    for (std::size_t r = 0; r < twoUnitNames; ++r) nameStore.push_back(piece(2, true));
    nameStore.push_back(piece(1, true));
    std::vector<u16string> codeStore(nameStore.size(), u"1");
    const std::vector<u16string_view> names(nameStore.begin(), nameStore.end());
    const std::vector<u16string_view> codes(codeStore.begin(), codeStore.end());
    const StockScanner scanner(names, codes);

    // Near misses: a 4-unit name with its first or its last unit changed; about one name in
    // 400 units.
    u16string text;
    const std::size_t units = 4000 + below(8000);
    while (text.size() < units) {
      if (below(100) == 0) {
        text += names[below(names.size())];
        continue;
      }
      u16string miss(names[below(60)]);
      miss[below(2) == 0 ? 0 : 3] = tails[below(tails.size())][below(2)];
      text += miss;
    }
    // A name of 3, 4 or 2 units at the end, where the matcher reads fewer units after a start.
    const std::size_t last[] = {60 + below(6), below(60), 69 + below(twoUnitNames)};
    text += names[last[i % 3]];
    std::vector<std::size_t> expected;
    for (std::size_t row = 0; row < names.size(); ++row) {
      if (testing::OracleContains(text, names[row])) expected.push_back(row);
    }
    ASSERT_EQ(scanner.RowsIn(text), expected) << "text: " << Escaped(text);
    Lines area;
    ASSERT_EQ(scanner.NewLines(text, {}), testing::OracleFindStocks(names, codes, text, area));
  }
}

// Long texts: the unrolled main loop of the matcher, and names near both ends.
TEST(Differential, LongTexts) {
  const std::uint64_t base = BaseSeed();
  const int iterations = Iterations(30);
  const Utf8Scanner bytes(StockTable::Names());
  for (int i = 0; i < iterations; ++i) {
    SCOPED_TRACE(::testing::Message() << "CLIPSTOCK_SEED=" << base << " iteration " << i);
    Gen gen(base ^ (0xA24BAED4963EE407ull * (i + 1)), StockTable::Names(), u"");
    if (!RunOne(gen, StockScanner::BuiltIn(), bytes, StockTable::Names(), StockTable::Codes(), 600)) return;
  }
}

}  // namespace
}  // namespace clipstock
