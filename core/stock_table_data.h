// Declarations of the data that core/generate_stock_table.py emits into the build tree.
// Internal to core/; use core/stock_table.h.
#pragma once

#include <span>
#include <string_view>

namespace clipstock::detail {

std::span<const std::u16string_view> StockNames() noexcept;
std::span<const std::u16string_view> StockCodes() noexcept;

}  // namespace clipstock::detail
