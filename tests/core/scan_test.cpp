// The scan: its defining edge cases, the result line, and small synthetic listings.
// Every case is checked against the expected lines and against the oracle.
#include "core/scan.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/stock_table.h"
#include "core/utf.h"
#include "core/utf8/scanner.h"
#include "tests/core/oracle.h"

namespace clipstock {
namespace {

using std::u16string;
using std::u16string_view;
using Lines = std::vector<u16string>;

std::vector<std::string> U8(const Lines& lines) {
  std::vector<std::string> out;
  for (const u16string& l : lines) out.push_back(utf::ToUtf8(l));
  return out;
}

TEST(ResultLine, IsByteForByteTheDocumentedLine) {
  // 股 票 ： (U+80A1 U+7968 U+FF1A), the name, seven spaces, 代 码 ： (U+4EE3 U+7801 U+FF1A),
  // one space, the code.
  const std::string expected =
      "\xE8\x82\xA1\xE7\xA5\xA8\xEF\xBC\x9A"
      "\xE5\xB9\xB3\xE5\xAE\x89\xE9\x93\xB6\xE8\xA1\x8C"  // 平安银行
      "       "
      "\xE4\xBB\xA3\xE7\xA0\x81\xEF\xBC\x9A"
      " "
      "000001";
  EXPECT_EQ(utf::ToUtf8(ResultLine(u"平安银行", u"000001")), expected);
  EXPECT_EQ(ResultLine(u"", u""), u"\u80A1\u7968\uFF1A       \u4EE3\u7801\uFF1A ");
}

// ---------------------------------------------------------------- the defining edge cases

struct ScanCase {
  const char* what;
  std::vector<u16string> memo;  // the output area before the scan
  u16string clip;
  std::vector<std::pair<u16string, u16string>> expected;  // (name, code) of the lines appended
};

class ScanCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCases, MatchExpectedAndOracle) {
  const ScanCase& c = GetParam();
  Lines expected;
  for (const auto& [name, code] : c.expected) expected.push_back(ResultLine(name, code));
  const Lines got = StockScanner::BuiltIn().NewLines(c.clip, c.memo);
  EXPECT_EQ(U8(got), U8(expected)) << c.what;
  Lines memo = c.memo;
  const Lines oracle = testing::OracleFindStocks(StockTable::Names(), StockTable::Codes(), c.clip, memo);
  EXPECT_EQ(U8(oracle), U8(expected)) << c.what << " (oracle)";
}

const u16string kPingAn = ResultLine(u"平安银行", u"000001");
const u16string kDongFangTongXin = ResultLine(u"东方通信", u"600776");

INSTANTIATE_TEST_SUITE_P(
    NewLines, ScanCases,
    ::testing::Values(
        ScanCase{"empty clipboard text", {}, u"", {}},
        ScanCase{"empty clipboard text, listed area", {kPingAn}, u"", {}},
        ScanCase{"only 平安银行", {}, u"平安银行", {{u"平安银行", u"000001"}}},
        ScanCase{"the same text again", {kPingAn}, u"平安银行", {}},
        ScanCase{"table order, not text order",
                 {},
                 u"万科\uFF21与平安银行",
                 {{u"平安银行", u"000001"}, {u"万科\uFF21", u"000002"}}},
        ScanCase{"a name several times", {}, u"平安银行平安银行，平安银行", {{u"平安银行", u"000001"}}},
        ScanCase{"ASCII A is not full-width Ａ", {}, u"万科A", {}},
        ScanCase{"东方通 inside 东方通信", {}, u"东方通信", {{u"东方通", u"300379"}, {u"东方通信", u"600776"}}},
        ScanCase{"东方通 found inside the listed 东方通信", {kDongFangTongXin}, u"东方通", {}},
        ScanCase{"a deleted line is listed again", {}, u"今天平安银行涨停", {{u"平安银行", u"000001"}}},
        ScanCase{"a name typed into the area is never listed", {u"关注平安银行"}, u"平安银行", {}},
        ScanCase{"a name across the join of two lines", {u"……平安", u"银行……"}, u"平安银行", {}},
        ScanCase{"a name across three lines", {u"平", u"安银", u"", u"行"}, u"平安银行", {}},
        ScanCase{"a name with a line break in between is not joined", {}, u"平安\r\n银行", {}},
        ScanCase{"codes are opaque text", {}, u"xx*ST新都yy", {{u"*ST新都", u"33"}}},
        ScanCase{"ST is not *ST", {}, u"ST新都", {}},
        ScanCase{
            "first and last rows", {}, u"铁流股份 平安银行", {{u"平安银行", u"000001"}, {u"铁流股份", u"603926"}}},
        ScanCase{"the one 2-unit name", {}, u"x柳工", {{u"柳工", u"000528"}}},
        ScanCase{"the one 2-unit name at an even position", {}, u"柳工", {{u"柳工", u"000528"}}}),
    [](const ::testing::TestParamInfo<ScanCase>& param) { return "case" + std::to_string(param.index); });

TEST(NewLines, SequenceOfScansKeepsTheAreaInSync) {
  const StockScanner& scanner = StockScanner::BuiltIn();
  Lines memo;
  auto scan = [&](u16string_view clip) {
    Lines got = scanner.NewLines(clip, memo);
    memo.insert(memo.end(), got.begin(), got.end());
    return got.size();
  };
  EXPECT_EQ(scan(u"东方通信"), 2u);
  EXPECT_EQ(scan(u"东方通"), 0u);
  EXPECT_EQ(scan(u"平安银行"), 1u);
  EXPECT_EQ(scan(u"平安银行"), 0u);
  memo.pop_back();  // the user deletes the line
  EXPECT_EQ(scan(u"平安银行"), 1u);
}

TEST(NewLines, AllNamesAtOnceListsEveryRowInTableOrder) {
  u16string text;
  for (const u16string_view name : StockTable::Names()) {
    text += name;
    text += u'、';
  }
  const Lines got = StockScanner::BuiltIn().NewLines(text, {});
  ASSERT_EQ(got.size(), StockTable::RowCount());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], ResultLine(StockTable::Name(i), StockTable::Code(i))) << i;
  }
  EXPECT_TRUE(StockScanner::BuiltIn().NewLines(text, got).empty());
}

TEST(NewLines, RowsIn) {
  EXPECT_EQ(StockScanner::BuiltIn().RowsIn(u"东方通信"), (std::vector<std::size_t>{1687, 2601}));
  EXPECT_TRUE(StockScanner::BuiltIn().RowsIn(u"").empty());
}

// ---------------------------------------------------------------- synthetic listings

struct Listing {
  std::vector<u16string> nameStore, codeStore;
  std::vector<u16string_view> names, codes;
  Listing(std::vector<u16string> n, std::vector<u16string> c) : nameStore(std::move(n)), codeStore(std::move(c)) {
    names.assign(nameStore.begin(), nameStore.end());
    codes.assign(codeStore.begin(), codeStore.end());
  }
};

Lines Oracle(const Listing& l, u16string_view clip, Lines memo) {
  return testing::OracleFindStocks(l.names, l.codes, clip, memo);
}

void ExpectSame(const Listing& l, u16string_view clip, const Lines& memo = {}) {
  const StockScanner scanner(l.names, l.codes);
  EXPECT_EQ(U8(scanner.NewLines(clip, memo)), U8(Oracle(l, clip, memo))) << "clip: " << utf::ToUtf8(clip);
}

// Short names of one first unit (compared a group of units at a time) and of several (a bitmap
// of first units, and 2-unit names as bigrams), at every position of a group and next to the
// text's ends.
TEST(Synthetic, ShortNamesAtEveryPosition) {
  const Listing listings[] = {
      {{u"a", u"bc", u"d", u"ef", u"ghi"}, {u"1", u"2", u"3", u"4", u"5"}},
      {{u"q", u"qb", u"ghi"}, {u"1", u"2", u"3"}},
  };
  for (const Listing& l : listings) {
    const StockScanner scanner(l.names, l.codes);
    for (const std::size_t filler : {0, 1, 2, 3, 61, 62, 63, 64, 65, 127, 128}) {
      for (const u16string_view name : l.names) {
        for (const std::size_t after : {0, 1, 2, 3, 70}) {
          const u16string clip = u16string(filler, u'x') + u16string(name) + u16string(after, u'z');
          ASSERT_FALSE(scanner.NewLines(clip, {}).empty()) << utf::ToUtf8(clip);
          ExpectSame(l, clip);
        }
      }
    }
    // A 1-unit name as the last unit of a text of odd length (outside every 2-unit window).
    const u16string_view oneUnit = l.names[0];
    EXPECT_EQ(scanner.NewLines(u"xx" + u16string(oneUnit), {}).size(), 1u);
    EXPECT_EQ(scanner.NewLines(oneUnit, {}).size(), 1u);
    EXPECT_EQ(scanner.NewLines(u16string(101, u'x') + u16string(oneUnit), {}).size(), 1u);
    EXPECT_EQ(scanner.NewLines(u"b" + u16string(100, u'x'), {}).size(), 0u);
    EXPECT_EQ(scanner.NewLines(u"gh", {}).size(), 0u);
  }
}

TEST(Synthetic, NamesInsideOneAnother) {
  const Listing l({u"甲乙丙丁", u"乙丙", u"丙", u"甲乙丙", u"乙丙丁"}, {u"1", u"2", u"3", u"4", u"5"});
  for (const u16string_view clip : {u"甲乙丙丁", u"乙丙丁", u"丙", u"甲乙丙", u"x甲乙丙丁", u"乙丙"}) {
    ExpectSame(l, clip);
  }
  const StockScanner scanner(l.names, l.codes);
  // Row 0 lists 甲乙丙丁, whose line contains every later name: only one line.
  EXPECT_EQ(scanner.NewLines(u"甲乙丙丁", {}).size(), 1u);
  // 乙丙丁 alone: row 1 (乙丙) first, whose line holds 丙; then 乙丙丁 (row 4).
  EXPECT_EQ(U8(scanner.NewLines(u"乙丙丁", {})), U8({ResultLine(u"乙丙", u"2"), ResultLine(u"乙丙丁", u"5")}));
}

TEST(Synthetic, AppendedLinesCountForLaterRows) {
  // Row 2's name "1股票" appears only across the join of the lines of rows 0 and 1.
  const Listing l({u"甲", u"乙", u"1股票", u"2"}, {u"1", u"2", u"3", u"4"});
  const StockScanner scanner(l.names, l.codes);
  EXPECT_EQ(U8(scanner.NewLines(u"甲乙1股票2", {})), U8({ResultLine(u"甲", u"1"), ResultLine(u"乙", u"2")}));
  ExpectSame(l, u"甲乙1股票2");
  // Across the join of the existing area and the first appended line.
  EXPECT_EQ(U8(scanner.NewLines(u"乙1股票", Lines{u"……1"})), U8({ResultLine(u"乙", u"2")}));
  ExpectSame(l, u"乙1股票", {u"……1"});
  // A name inside the template of the result line.
  const Listing t({u"平", u"代码"}, {u"1", u"2"});
  EXPECT_EQ(StockScanner(t.names, t.codes).NewLines(u"平代码", {}).size(), 1u);
  ExpectSame(t, u"平代码");
}

TEST(Synthetic, RepeatedAndEmptyNames) {
  const Listing l({u"甲乙", u"", u"甲乙", u"丙"}, {u"1", u"2", u"3", u"4"});
  const StockScanner scanner(l.names, l.codes);
  EXPECT_EQ(U8(scanner.NewLines(u"甲乙丙", {})), U8({ResultLine(u"甲乙", u"1"), ResultLine(u"丙", u"4")}));
  ExpectSame(l, u"甲乙丙");
  EXPECT_TRUE(scanner.NewLines(u"xyz", {}).empty());
  EXPECT_EQ(scanner.RowsIn(u"甲乙"), (std::vector<std::size_t>{0, 2}));
  const Listing empty({}, {});
  EXPECT_TRUE(StockScanner(empty.names, empty.codes).NewLines(u"abc", {}).empty());
}

TEST(Synthetic, SurrogatesNulAndControlUnits) {
  const u16string astral = u"\U00020000\U0001F600";  // two surrogate pairs
  const u16string nul(1, u'\0');
  const Listing l({astral, u"\xD800", u"\xDC00x", nul + u"a", u"\r\n"}, {u"1", u"2", u"3", u"4", u"5"});
  const StockScanner scanner(l.names, l.codes);
  EXPECT_EQ(scanner.NewLines(u"y" + astral, {}).size(), 1u);
  // The high surrogate of a pair matches the lone-surrogate name (code-unit matching).
  EXPECT_EQ(U8(scanner.NewLines(u"\U00010000", {})), U8({ResultLine(u"\xD800", u"2")}));
  EXPECT_EQ(scanner.NewLines(u"q" + nul + u"a", {}).size(), 1u);
  EXPECT_EQ(scanner.NewLines(u"a\r\nb", {}).size(), 1u);
  for (const u16string& clip : {u"y" + astral, u16string(u"\U00010000\xDC00x"), u"q" + nul + u"a",
                                u16string(u"a\r\nb"), astral + nul + u"\xD800"}) {
    ExpectSame(l, clip);
  }
}

TEST(Synthetic, LongNames) {
  const u16string longName(300, u'长');
  const Listing l({longName, u"长长长"}, {u"1", u"2"});
  const StockScanner scanner(l.names, l.codes);
  EXPECT_EQ(scanner.NewLines(u"x" + longName, {}).size(), 1u);  // 长长长 lies in line 1
  EXPECT_EQ(scanner.NewLines(longName.substr(1), {}).size(), 1u);
  ExpectSame(l, u"x" + longName);
  ExpectSame(l, longName.substr(1), {longName.substr(0, 150), longName.substr(150, 149)});
  ExpectSame(l, longName, {longName.substr(0, 150), longName.substr(150)});
}

// A name longer than 65,536 units whose rarest bigrams lie near its end: it is still found,
// and only where it occurs whole.
TEST(Synthetic, NameOfMoreThan65536Units) {
  const u16string veryLong = u16string(70000, u'长') + u"江电";
  const Listing l({u"长长长长", veryLong}, {u"1", u"2"});
  const StockScanner scanner(l.names, l.codes);
  const Utf8Scanner bytes(l.names);  // the same on the UTF-8 bytes: 210,006 bytes, grams near the end
  const auto bytesRowsIn = [&bytes](u16string_view text) {
    Utf8Scanner::Found found(bytes);
    bytes.Scan(utf::ToUtf8(text), found);
    return found.Rows();
  };
  const struct {
    u16string text;
    std::vector<std::size_t> rows;
  } cases[] = {
      {u"x" + veryLong + u"y", {0, 1}},
      {veryLong, {0, 1}},
      {veryLong.substr(1), {0}},
      {veryLong.substr(0, veryLong.size() - 1) + u"x", {0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scanner.RowsIn(c.text), c.rows);
    EXPECT_EQ(bytesRowsIn(c.text), c.rows);
  }
  ExpectSame(l, u"x" + veryLong);
}

TEST(Synthetic, ListsOfDifferentLengthsAreRefused) {
  const std::vector<u16string_view> names = {u"a", u"b"};
  const std::vector<u16string_view> codes = {u"1"};
  EXPECT_THROW(StockScanner(names, codes), std::invalid_argument);
}

TEST(Synthetic, ScannerOwnsItsListing) {
  std::vector<u16string> n = {u"甲乙"}, c = {u"1"};
  const std::vector<u16string_view> nv(n.begin(), n.end()), cv(c.begin(), c.end());
  const StockScanner scanner(nv, cv);
  n[0].assign(4, u'x');  // overwrite the caller's strings
  c[0].assign(1, u'9');
  EXPECT_EQ(U8(scanner.NewLines(u"甲乙", {})), U8({ResultLine(u"甲乙", u"1")}));
}

// A byte scanner loaded from what Save wrote reads its tables where they lie, and refuses
// bytes that Save did not write: cut short, of another kind, misaligned.
TEST(Utf8Scanner, LoadsWhatSaveWroteAndRefusesAnythingElse) {
  const std::u16string_view names[] = {u"平安银行", u"柳工", u"ab", u"x"};
  const Utf8Scanner built(names);
  const std::string saved = built.Save();
  const Utf8Scanner loaded = Utf8Scanner::Load(saved);
  EXPECT_EQ(loaded.Save(), saved);
  Utf8Scanner::Found found(loaded);
  loaded.Scan("x平安银行 柳工", found);
  EXPECT_EQ(found.Rows(), (std::vector<std::size_t>{0, 1, 3}));

  for (const std::size_t cut : {std::size_t{0}, std::size_t{7}, saved.size() / 2, saved.size() - 1}) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes");
    EXPECT_THROW(Utf8Scanner::Load(std::string_view(saved).substr(0, cut)), std::invalid_argument);
  }
  EXPECT_THROW(Utf8Scanner::Load(saved + '\0'), std::invalid_argument);
  std::string otherKind = saved;
  otherKind[8] ^= 1;  // the kind's first letter, after its length
  EXPECT_THROW(Utf8Scanner::Load(otherKind), std::invalid_argument);
  std::string shifted(saved.size() + 1, '\0');  // heap memory starts at a multiple of 8; this at 1 past
  shifted.replace(1, saved.size(), saved);
  EXPECT_THROW(Utf8Scanner::Load(std::string_view(shifted).substr(1)), std::invalid_argument);
}

TEST(AreaIndex, IsAskedForOnlyWhenANameOccursAndMustBeOfTheSameScanner) {
  const StockScanner& scanner = StockScanner::BuiltIn();
  AreaIndex index(scanner);
  index.Assign(Lines{kPingAn});
  int asked = 0;
  const auto area = [&]() -> const AreaIndex& {
    ++asked;
    return index;
  };
  EXPECT_TRUE(scanner.NewLinesIndexed(u"没有股票名称的文本", area).empty());
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(scanner.NewLinesIndexed(u"平安银行", area).empty());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(U8(scanner.NewLinesIndexed(u"平安银行和东方通信", area)),
            U8({ResultLine(u"东方通", u"300379"), ResultLine(u"东方通信", u"600776")}));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(index.Lists(0));
  EXPECT_FALSE(index.Lists(1));

  const Listing other({u"平安银行"}, {u"1"});
  const StockScanner otherScanner(other.names, other.codes);
  EXPECT_THROW(otherScanner.NewLinesIndexed(u"平安银行", area), std::invalid_argument);
}

}  // namespace
}  // namespace clipstock
