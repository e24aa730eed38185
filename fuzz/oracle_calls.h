// The oracle's results for the fuzz targets, from a file built without libFuzzer's coverage
// and comparison tracing: the oracle is a reference, and tracing its many substring searches
// would take most of each run's time.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clipstock::fuzz {

// The lines the per-row algorithm appends; `memo` gets them appended too.
std::vector<std::u16string> OracleLines(std::span<const std::u16string_view> names,
                                        std::span<const std::u16string_view> codes,
                                        std::u16string_view clipText, std::vector<std::u16string>& memo);

// The rows whose names occur in `text`, in table order.
std::vector<std::size_t> OracleRows(std::span<const std::u16string_view> names, std::u16string_view text);

}  // namespace clipstock::fuzz
