// The scan in the running program, with Memo1 kept indexed between polls: copies and the
// user's edits of the area in turn, every tick compared with the per-row algorithm on the
// area as it stands.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/scan.h"
#include "core/stock_table.h"
#include "tests/core/oracle.h"

namespace {

using clipstock::StockTable;
using Lines = std::vector<std::u16string>;

class ListedAreaTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    StartProgram();
    StartMonitoring();
  }
};

// Names and pieces of names, some of them already listed, with filler between.
std::u16string Copy(std::mt19937_64& rng, const Lines& area) {
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::u16string text;
  const std::size_t pieces = below(6);
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::u16string_view name = StockTable::Name(below(StockTable::RowCount()));
    switch (below(4)) {
      case 0: text += name.substr(0, 1 + below(name.size())); break;
      case 1:
        if (!area.empty()) {
          const std::u16string& line = area[below(area.size())];
          text += line.substr(below(line.size() + 1), 8);
          break;
        }
        [[fallthrough]];
      default: text += name;
    }
    text += u"，";
  }
  return text;
}

// What a user does to the area between two ticks.
Lines Edit(std::mt19937_64& rng, Lines area) {
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::u16string_view name = StockTable::Name(below(StockTable::RowCount()));
  const auto at = [&](std::size_t size) { return area.begin() + static_cast<std::ptrdiff_t>(below(size)); };
  switch (below(5)) {
    case 0:  // a line deleted
      if (!area.empty()) area.erase(at(area.size()));
      break;
    case 1:  // a name typed on a line of its own
      area.insert(at(area.size() + 1), std::u16string(name));
      break;
    case 2: {  // a name typed across a line break
      const std::size_t k = below(name.size() + 1);
      area.push_back(u"自选" + std::u16string(name.substr(0, k)));
      area.push_back(std::u16string(name.substr(k)));
      break;
    }
    case 3:  // one unit of a line deleted: a listed name may stop being listed
      if (!area.empty()) {
        std::u16string& line = *at(area.size());
        if (!line.empty()) line.erase(below(line.size()), 1);
      }
      break;
    default:
      area.clear();
  }
  return area;
}

TEST_F(ListedAreaTest, EveryTickMatchesThePerRowAlgorithmWithEditsBetweenTicks) {
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  Lines area;  // the oracle's area
  for (int step = 0; step < 300; ++step) {
    if (rng() % 3 == 0) {
      area = Edit(rng, MemoLines());
      memory::EditMemo(*Form1->Memo1, area);
    }
    const std::u16string copy = Copy(rng, area);
    memory::CopyText(copy);
    memory::AdvanceTime(kTick);
    clipstock::testing::OracleFindStocks(StockTable::Names(), StockTable::Codes(), copy, area);
    ASSERT_EQ(MemoLines(), area) << "step " << step;
  }
}

// Each run of the program has a memo of its own: what an earlier one listed does not count.
TEST_F(ListedAreaTest, ANewWindowStartsWithItsOwnEmptyArea) {
  memory::CopyText(u"平安银行");
  memory::AdvanceTime(kTick);
  ASSERT_EQ(MemoLines(), Lines{kPinganLine});
  memory::ResetPlatform();
  StartProgram();
  StartMonitoring();
  memory::CopyText(u"平安银行");
  memory::AdvanceTime(kTick);
  EXPECT_EQ(MemoLines(), Lines{kPinganLine});
}

}  // namespace
