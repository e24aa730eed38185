// The rows of a listing grouped by name, for the scanners: each distinct non-empty name is one
// pattern, numbered by its first row, and knows its rows (one name can stand in several rows).
// Each scanner keeps its patterns' text in its own form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace clipstock {

class ListingRows {
 public:
  static constexpr std::uint32_t kNoPattern = 0xFFFFFFFFu;

  // Groups the rows of `names`. newPattern(name) is called once for each distinct non-empty
  // name, in the order of the names' first rows: pattern 0, 1, ...
  template <class NewPattern>
  void Assign(std::span<const std::u16string_view> names, NewPattern&& newPattern) {
    std::unordered_map<std::u16string_view, std::uint32_t> byName;
    byName.reserve(names.size());
    rowPattern_.assign(names.size(), kNoPattern);
    std::vector<std::uint32_t> rowCounts;
    for (std::size_t row = 0; row < names.size(); ++row) {
      const std::u16string_view name = names[row];
      if (name.empty()) continue;
      auto [it, inserted] = byName.try_emplace(name, static_cast<std::uint32_t>(rowCounts.size()));
      if (inserted) {
        newPattern(name);
        rowCounts.push_back(0);
      }
      rowPattern_[row] = it->second;
      ++rowCounts[it->second];
    }
    patternRowBegin_.assign(rowCounts.size() + 1, 0);
    for (std::size_t p = 0; p < rowCounts.size(); ++p)
      patternRowBegin_[p + 1] = patternRowBegin_[p] + rowCounts[p];
    patternRows_.resize(patternRowBegin_.back());
    std::vector<std::uint32_t> next(patternRowBegin_.begin(), patternRowBegin_.end() - 1);
    for (std::size_t row = 0; row < rowPattern_.size(); ++row) {
      if (rowPattern_[row] != kNoPattern) patternRows_[next[rowPattern_[row]]++] = static_cast<std::uint32_t>(row);
    }
  }

  std::size_t RowCount() const noexcept { return rowPattern_.size(); }
  // The pattern of `row` (kNoPattern for an empty name); std::out_of_range past the last row.
  std::uint32_t PatternOf(std::size_t row) const { return rowPattern_.at(row); }
  // The rows of pattern p, in table order.
  std::span<const std::uint32_t> RowsOf(std::uint32_t p) const {
    return std::span<const std::uint32_t>(patternRows_)
        .subspan(patternRowBegin_[p], patternRowBegin_[p + 1] - patternRowBegin_[p]);
  }
  // Its tables written to, and read back from, a saved::Writer and saved::Reader
  // (core/utf8/saved_tables.h), for a scanner that is saved.
  template <class Writer>
  void Save(Writer& out) const {
    out.PutVector(rowPattern_);
    out.PutVector(patternRowBegin_);
    out.PutVector(patternRows_);
  }
  template <class Reader>
  void Load(Reader& in) {
    rowPattern_ = in.template GetVector<std::uint32_t>();
    patternRowBegin_ = in.template GetVector<std::uint32_t>();
    patternRows_ = in.template GetVector<std::uint32_t>();
  }
  std::size_t MemoryBytes() const noexcept {
    return (rowPattern_.capacity() + patternRowBegin_.capacity() + patternRows_.capacity()) *
           sizeof(std::uint32_t);
  }

 private:
  std::vector<std::uint32_t> rowPattern_;       // row -> pattern
  std::vector<std::uint32_t> patternRowBegin_;  // pattern -> its rows, patternRows_[b[p], b[p+1])
  std::vector<std::uint32_t> patternRows_;
};

}  // namespace clipstock
