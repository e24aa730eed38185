// The generator's output for a valid listing of odd but legal names: escapes, astral
// characters, characters that C++ literals treat specially. Built from fixtures/odd-valid.tsv
// into namespace clipstock_test::odd.
#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

#include "core/utf.h"

namespace clipstock_test::odd {
std::span<const std::u16string_view> StockNames() noexcept;
std::span<const std::u16string_view> StockCodes() noexcept;
}  // namespace clipstock_test::odd

namespace {

TEST(GeneratedTable, OddButValidListing) {
  const std::vector<std::pair<std::u16string_view, std::u16string_view>> expected = {
      {u"000001", u"平安银行"},
      {u"33", u"万科\uFF21"},
      {u"q\"uote", u"back\\slash"},
      {u"?\?=", u"?\?/trigraph?"},
      {u"$@`", u"\U00020000\U0001F600"},
      {u"é", u"\u00E9\u00FF\u0100"},
      {u"last", u"x"},
  };
  const auto names = clipstock_test::odd::StockNames();
  const auto codes = clipstock_test::odd::StockCodes();
  ASSERT_EQ(names.size(), expected.size());
  ASSERT_EQ(codes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(clipstock::utf::ToUtf8(codes[i]), clipstock::utf::ToUtf8(expected[i].first)) << i;
    EXPECT_EQ(clipstock::utf::ToUtf8(names[i]), clipstock::utf::ToUtf8(expected[i].second)) << i;
  }
  EXPECT_EQ(names[4].size(), 4u);  // two surrogate pairs
}

}  // namespace
