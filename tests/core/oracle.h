// The oracle: a literal, deliberately slow transcription of the per-row algorithm
// (FindStocksInClipboard), step by step, for testing the fast scan against it.
//
//   For each row i in table order: search the clipboard text for the row's name; if found,
//   build the output text from the current lines (joined, no separator); search it for the
//   name; if not found, append the row's result line as a new last line.
//
// A substring search is an exact search of UTF-16 code units; an empty name is never found
// (as with the platform's Pos, which returns 0 for an empty substring).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clipstock::testing {

inline bool OracleContains(std::u16string_view text, std::u16string_view name) {
  return !name.empty() && text.find(name) != std::u16string_view::npos;
}

// Returns the lines appended; `memo` (the output area's lines) gets them appended too.
inline std::vector<std::u16string> OracleFindStocks(std::span<const std::u16string_view> names,
                                                    std::span<const std::u16string_view> codes,
                                                    std::u16string_view clipText,
                                                    std::vector<std::u16string>& memo) {
  std::vector<std::u16string> appended;
  const std::size_t n = names.size();                   // 1. the row count
  for (std::size_t i = 0; i < n; ++i) {                 // 2. each row, in table order
    if (!OracleContains(clipText, names[i])) continue;  // 2.1 not in the clipboard text
    std::u16string outputText;                          // 2.2 the output text
    for (const std::u16string& line : memo) outputText += line;
    if (OracleContains(outputText, names[i])) continue;  // 2.3 already listed
    std::u16string line = u"股票：";                     // 2.4 append the result line
    line += names[i];
    line += u"       代码： ";
    line += codes[i];
    memo.push_back(line);
    appended.push_back(line);
  }
  return appended;
}

}  // namespace clipstock::testing
