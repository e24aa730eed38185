// Benchmark: one poll's scan with output areas of 0, 100 and 3,213 lines, as the program runs
// it: Memo1 is kept indexed between polls (AreaIndex), so a poll scans the clipboard text and
// looks up the names it finds. The clipboard text is 4 KB of news with four stock names. For
// comparison, the same poll reading and scanning the area's lines (NewLines over the lines),
// as the program did before it kept the index. Prints each area's poll against the poll with
// an empty area; the target is 3,213 lines within 1.2x of empty.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_texts.h"
#include "core/scan.h"
#include "core/stock_table.h"

namespace {

using clipstock::AreaIndex;
using clipstock::StockScanner;
using clipstock::StockTable;

struct Area {
  std::size_t lines;
  std::vector<std::u16string> text;  // the result lines of the first `lines` rows
  AreaIndex index{StockScanner::BuiltIn()};
};

std::u16string& News() {
  static std::u16string news = [] {
    const std::vector<std::u16string_view> names(StockTable::Names().begin(), StockTable::Names().end());
    return clipstock::bench::GeneratedProse(20170418, 2048, 4, names);
  }();
  return news;
}

void Indexed(benchmark::State& state, const Area* area) {
  const StockScanner& scanner = StockScanner::BuiltIn();
  std::size_t added = 0;
  for (auto _ : state) {
    const std::vector<std::u16string> lines =
        scanner.NewLinesIndexed(News(), [area]() -> const AreaIndex& { return area->index; });
    added = lines.size();
    benchmark::DoNotOptimize(lines.data());
  }
  state.counters["added"] = static_cast<double>(added);
}

void ReadingTheArea(benchmark::State& state, const Area* area) {
  const StockScanner& scanner = StockScanner::BuiltIn();
  for (auto _ : state) {
    const std::vector<std::u16string> copy = area->text;  // the memo's lines, read
    const std::vector<std::u16string> lines = scanner.NewLines(News(), copy);
    benchmark::DoNotOptimize(lines.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!clipstock::bench::InitializeBenchmark(argc, argv, nullptr)) return 1;

  std::vector<Area> areas(3);
  const std::size_t sizes[] = {0, 100, StockTable::RowCount()};
  for (std::size_t a = 0; a < areas.size(); ++a) {
    areas[a].lines = sizes[a];
    for (std::size_t row = 0; row < sizes[a]; ++row) {
      areas[a].text.push_back(clipstock::ResultLine(StockTable::Name(row), StockTable::Code(row)));
    }
    areas[a].index.Assign(areas[a].text);
  }
  for (const Area& area : areas) {
    const std::string lines = std::to_string(area.lines);
    benchmark::RegisterBenchmark(("poll/area_" + lines).c_str(), Indexed, &area)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("poll_reading_the_area/area_" + lines).c_str(), ReadingTheArea, &area)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
  }
  clipstock::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double empty = reporter.Seconds("poll/area_0");
  std::printf("\n%-8s %12s %10s %22s\n", "area", "poll", "/ empty", "reading the area");
  for (const Area& area : areas) {
    const std::string lines = std::to_string(area.lines);
    const double poll = reporter.Seconds("poll/area_" + lines);
    const double reading = reporter.Seconds("poll_reading_the_area/area_" + lines);
    if (poll <= 0) {
      std::printf("%-8zu (not run)\n", area.lines);
      continue;
    }
    const bool full = area.lines == StockTable::RowCount();
    const char* verdict = !full                 ? ""
                          : empty <= 0          ? "  (no empty area to compare with)"
                          : poll <= 1.2 * empty ? "  <= 1.2x empty: met"
                                                : "  <= 1.2x empty: MISSED";
    std::printf("%-8zu %10.2fus %10.2f %20.2fus%s\n", area.lines, poll * 1e6, empty > 0 ? poll / empty : 0.0,
                reading * 1e6, verdict);
  }
  return 0;
}
