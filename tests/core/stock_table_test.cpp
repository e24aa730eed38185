// The built-in stock table.
#include "core/stock_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utf.h"

namespace clipstock {
namespace {

using std::u16string_view;

std::string U8(u16string_view s) { return utf::ToUtf8(s); }

// Properties that hold for any table the build accepts.
TEST(StockTable, ListsAreIndexAligned) {
  ASSERT_GT(StockTable::RowCount(), 0u);
  EXPECT_EQ(StockTable::Names().size(), StockTable::RowCount());
  EXPECT_EQ(StockTable::Codes().size(), StockTable::RowCount());
  for (std::size_t i = 0; i < StockTable::RowCount(); ++i) {
    EXPECT_EQ(StockTable::Name(i), StockTable::Names()[i]);
    EXPECT_EQ(StockTable::Code(i), StockTable::Codes()[i]);
  }
}

TEST(StockTable, CodesAndNamesAreNonEmptyUniqueAndSpaceFree) {
  std::set<u16string_view> codes;
  std::set<u16string_view> names;
  for (std::size_t i = 0; i < StockTable::RowCount(); ++i) {
    const u16string_view code = StockTable::Code(i);
    const u16string_view name = StockTable::Name(i);
    EXPECT_FALSE(code.empty()) << "row " << i + 1;
    EXPECT_FALSE(name.empty()) << "row " << i + 1;
    EXPECT_EQ(name.find(u' '), u16string_view::npos) << "row " << i + 1 << " " << U8(name);
    EXPECT_TRUE(codes.insert(code).second) << "repeated code " << U8(code);
    EXPECT_TRUE(names.insert(name).second) << "repeated name " << U8(name);
  }
}

// The built-in 2017 listing; skipped when the build embeds another listing
// (-DCLIPSTOCK_STOCK_TABLE=...).
class Table2017 : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef CLIPSTOCK_CUSTOM_TABLE
    GTEST_SKIP() << "built with another listing (CLIPSTOCK_STOCK_TABLE)";
#endif
  }
  // Row numbers count from 1.
  static u16string_view Code(std::size_t row) { return StockTable::Code(row - 1); }
  static u16string_view Name(std::size_t row) { return StockTable::Name(row - 1); }
};

TEST_F(Table2017, RowCount) { EXPECT_EQ(StockTable::RowCount(), 3213u); }

TEST_F(Table2017, TellingRows) {
  const std::vector<std::pair<std::size_t, std::pair<u16string_view, u16string_view>>> rows = {
      {1, {u"000001", u"平安银行"}},  {2, {u"000002", u"万科\uFF21"}},  {62, {u"000100", u"TCL集团"}},
      {1688, {u"300379", u"东方通"}}, {2602, {u"600776", u"东方通信"}}, {3213, {u"603926", u"铁流股份"}},
  };
  for (const auto& [row, expected] : rows) {
    EXPECT_EQ(U8(Code(row)), U8(expected.first)) << "row " << row;
    EXPECT_EQ(U8(Name(row)), U8(expected.second)) << "row " << row;
  }
  // Looking up row 1 and the last row (zero-based interface).
  EXPECT_EQ(StockTable::Code(0), u"000001");
  EXPECT_EQ(StockTable::Name(0), u"平安银行");
  EXPECT_EQ(StockTable::Code(StockTable::RowCount() - 1), u"603926");
  EXPECT_EQ(StockTable::Name(StockTable::RowCount() - 1), u"铁流股份");
}

TEST_F(Table2017, NamesAreExactlyAsStored) {
  EXPECT_EQ(Name(2), u"万科\uFF21");  // full-width Ａ
  EXPECT_NE(Name(2), u"万科A");       // not the ASCII A
  const auto names = StockTable::Names();
  EXPECT_EQ(std::find(names.begin(), names.end(), u"万科A"), names.end());
}

TEST_F(Table2017, Groups) {
  std::map<u16string_view, int> groups;
  std::vector<u16string_view> shortCodes;
  for (const u16string_view code : StockTable::Codes()) {
    const bool sixDigits = code.size() == 6 && std::all_of(code.begin(), code.end(),
                                                           [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (sixDigits) {
      ++groups[code.substr(0, 3)];
    } else {
      shortCodes.push_back(code);
    }
  }
  const std::map<u16string_view, int> expected = {{u"000", 461}, {u"001", 3},   {u"002", 849}, {u"300", 633},
                                                  {u"600", 808}, {u"601", 162}, {u"603", 292}};
  EXPECT_EQ(groups, expected);
  // The five short Shenzhen codes, stored without their leading zeros, as rows 1939-1943.
  const std::vector<u16string_view> shorts = {u"33", u"155", u"2865", u"2866", u"2868"};
  EXPECT_EQ(shortCodes, shorts);
  for (std::size_t k = 0; k < shorts.size(); ++k) EXPECT_EQ(Code(1939 + k), shorts[k]);
}

TEST_F(Table2017, Runs) {
  // Codes ascend within each run as the numbers that they spell (the short codes "33" to
  // "2868" stand for 000033 to 002868), and a run ends where the next code is smaller.
  const auto number = [](std::size_t row) {
    unsigned long value = 0;
    for (const char16_t c : Code(row)) value = value * 10 + static_cast<unsigned long>(c - u'0');
    return value;
  };
  const auto ascending = [&](std::size_t first, std::size_t last) {
    for (std::size_t row = first; row < last; ++row) {
      if (!(number(row) < number(row + 1))) return false;
    }
    return true;
  };
  // Rows 1-1938: "000001" to "300641".
  EXPECT_TRUE(ascending(1, 1938));
  EXPECT_EQ(Code(1), u"000001");
  EXPECT_EQ(Code(1938), u"300641");
  // Rows 1939-3199: the five short codes, eight 300xxx rows (1944-1951, "300372" to
  // "300648"), then the Shanghai rows from "600000" (row 1952) to "603999".
  EXPECT_TRUE(ascending(1939, 3199));
  EXPECT_EQ(Code(1944), u"300372");
  EXPECT_EQ(Code(1951), u"300648");
  for (std::size_t row = 1944; row <= 1951; ++row) EXPECT_EQ(Code(row).substr(0, 3), u"300");
  EXPECT_EQ(Code(1952), u"600000");
  for (std::size_t row = 1952; row <= 3199; ++row) EXPECT_EQ(Code(row)[0], u'6');
  EXPECT_EQ(Code(3199), u"603999");
  // Rows 3200-3213: fourteen later Shanghai additions, "600710" to "603926".
  EXPECT_TRUE(ascending(3200, 3213));
  for (std::size_t row = 3200; row <= 3213; ++row) EXPECT_EQ(Code(row)[0], u'6');
  EXPECT_EQ(Code(3200), u"600710");
  EXPECT_EQ(Code(3213), u"603926");
  // Exactly three runs.
  EXPECT_GT(number(1938), number(1939));
  EXPECT_GT(number(3199), number(3200));
}

TEST_F(Table2017, NameLengths) {
  std::map<std::size_t, int> lengths;
  for (const u16string_view name : StockTable::Names()) {
    ++lengths[name.size()];
    for (const char16_t u : name) EXPECT_FALSE(u >= 0xD800 && u <= 0xDFFF) << U8(name);
  }
  const std::map<std::size_t, int> expected = {{2, 1}, {3, 387}, {4, 2768}, {5, 55}, {6, 2}};
  EXPECT_EQ(lengths, expected);
  std::vector<u16string_view> twoUnits;
  for (const u16string_view name : StockTable::Names()) {
    if (name.size() == 2) twoUnits.push_back(name);
  }
  EXPECT_EQ(twoUnits, std::vector<u16string_view>{u"柳工"});
}

TEST_F(Table2017, PrefixesAndLetters) {
  // The prefix rule of ../shared/data/check_table.py: a known prefix followed by a non-ASCII unit.
  const std::vector<u16string_view> known = {u"S*ST", u"*ST", u"SST", u"ST", u"XD", u"XR", u"DR", u"N", u"S"};
  std::map<u16string_view, int> prefixes;
  std::vector<u16string_view> otherLatin;
  std::vector<u16string_view> asciiA;
  int fullWidthA = 0;
  for (const u16string_view name : StockTable::Names()) {
    bool prefixed = false;
    for (const u16string_view p : known) {
      if (name.substr(0, p.size()) == p && name.size() > p.size() && name[p.size()] >= 0x80) {
        ++prefixes[p];
        prefixed = true;
        break;
      }
    }
    const bool latin = (name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z');
    if (latin && !prefixed) otherLatin.push_back(name);
    if (name.back() == u'\uFF21') ++fullWidthA;
    if (name.back() == u'A') asciiA.push_back(name);
  }
  const std::map<u16string_view, int> expected = {{u"*ST", 52}, {u"ST", 11}, {u"S*ST", 1},
                                                  {u"S", 1},    {u"XD", 2},  {u"N", 3}};
  EXPECT_EQ(prefixes, expected);
  EXPECT_EQ(fullWidthA, 32);
  std::sort(asciiA.begin(), asciiA.end());
  std::vector<u16string_view> expectedA = {u"深物业A", u"深中华A", u"深南电A", u"*ST东海A"};
  std::sort(expectedA.begin(), expectedA.end());
  EXPECT_EQ(asciiA, expectedA);
  std::sort(otherLatin.begin(), otherLatin.end());
  EXPECT_EQ(otherLatin, (std::vector<u16string_view>{u"GQY视讯", u"TCL集团"}));
}

TEST_F(Table2017, ExactlyOneNameLiesInsideAnother) {
  // Every substring of every name, looked up among the names (independent of the scanner).
  const std::set<u16string_view> names(StockTable::Names().begin(), StockTable::Names().end());
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const u16string_view name : StockTable::Names()) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      for (std::size_t len = 1; i + len <= name.size(); ++len) {
        const u16string_view part = name.substr(i, len);
        if (part != name && names.contains(part)) pairs.emplace_back(U8(part), U8(name));
      }
    }
  }
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, "东方通");
  EXPECT_EQ(pairs[0].second, "东方通信");
  EXPECT_EQ(Code(1688), u"300379");
  EXPECT_EQ(Code(2602), u"600776");
}

}  // namespace
}  // namespace clipstock
