/*
 * Forwards each lookup to the generated name and code lists, which share one row index.
 */
#include "core/stock_table.h"

#include <cassert>

#include "core/stock_table_data.h"

namespace clipstock {

std::size_t StockTable::RowCount() { return detail::StockNames().size(); }

std::u16string_view StockTable::Name(std::size_t row) {
  assert(row < RowCount());
  return detail::StockNames()[row];
}

std::u16string_view StockTable::Code(std::size_t row) {
  // The bound is the name count, so the code list must be at least as long.
  assert(row < RowCount());
  return detail::StockCodes()[row];
}

std::span<const std::u16string_view> StockTable::Names() { return detail::StockNames(); }
std::span<const std::u16string_view> StockTable::Codes() { return detail::StockCodes(); }

}  // namespace clipstock
