#include "fuzz/oracle_calls.h"

#include "tests/core/oracle.h"

namespace clipstock::fuzz {

std::vector<std::u16string> OracleLines(std::span<const std::u16string_view> names,
                                        std::span<const std::u16string_view> codes,
                                        std::u16string_view clipText, std::vector<std::u16string>& memo) {
  return testing::OracleFindStocks(names, codes, clipText, memo);
}

std::vector<std::size_t> OracleRows(std::span<const std::u16string_view> names, std::u16string_view text) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (testing::OracleContains(text, names[i])) rows.push_back(i);
  }
  return rows;
}

}  // namespace clipstock::fuzz
