// The built-in stock table: 3,213 rows of exchange code and short name, in table
// order. The rows are generated at build time from core/stocks.tsv (or the listing named by
// the CMake option CLIPSTOCK_STOCK_TABLE) into constant data; nothing is read at run time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace clipstock {

struct StockTable {
  // The number of rows (taken from the name list; the code list has the same length).
  static std::size_t RowCount();
  // Name and code of row `row`, zero-based. Precondition: row < RowCount().
  // Names are exactly as stored (no width or case folding); codes are opaque text.
  static std::u16string_view Name(std::size_t row);
  static std::u16string_view Code(std::size_t row);
  // The whole name and code lists, index-aligned, in table order.
  static std::span<const std::u16string_view> Names();
  static std::span<const std::u16string_view> Codes();
};

}  // namespace clipstock
