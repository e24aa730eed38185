// Benchmark: the scan's matcher (StockScanner::RowsIn: which names occur in a text) against
// Hyperscan given the same UTF-16LE text (when the build found it; a match counts only at an
// even byte offset, that is, on code units), against one plain sequential pass over the text
// (summing its code units: the floor for any scan), and on the small texts against the
// per-row algorithm (tests/core/oracle.h). Each text is scanned in the same run by every
// matcher, in interleaved rounds; after the runs it prints, for each text, the medians, the
// ratios Hyperscan/scan and scan/pass, and each matcher's memory, with the targets they are
// held to. Build with -DCMAKE_BUILD_TYPE=Release to measure; scripts/bench.sh does it all.
//
//   clipstock_bench [--corpus=FILE] [benchmark options]
//
// FILE is Chinese prose in UTF-8 (bench/make_zh_corpus.py makes it from Debian's Chinese
// documentation); without it the real-prose texts are left out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef CLIPSTOCK_BENCH_HYPERSCAN
#include <hs/hs.h>
#endif

#include "bench/bench_texts.h"
#include "core/scan.h"
#include "core/stock_table.h"
#include "core/utf.h"
#include "tests/core/oracle.h"

namespace {

using clipstock::StockScanner;
using clipstock::StockTable;
namespace cb = clipstock::bench;

#ifdef CLIPSTOCK_BENCH_HYPERSCAN
// Hyperscan over a listing's names as UTF-16LE literals, one id per row.
class Hyperscan {
 public:
  explicit Hyperscan(const std::vector<std::u16string_view>& names) {
    std::vector<const char*> patterns;
    std::vector<std::size_t> lengths;
    std::vector<unsigned> ids, flags;
    for (std::size_t i = 0; i < names.size(); ++i) {
      patterns.push_back(reinterpret_cast<const char*>(names[i].data()));
      lengths.push_back(names[i].size() * 2);
      lengthOf_.push_back(static_cast<unsigned>(names[i].size() * 2));
      ids.push_back(static_cast<unsigned>(i));
      flags.push_back(0);
    }
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(patterns.data(), flags.data(), ids.data(), lengths.data(),
                             static_cast<unsigned>(patterns.size()), HS_MODE_BLOCK, nullptr, &db_,
                             &error) != HS_SUCCESS) {
      std::fprintf(stderr, "Hyperscan: %s\n", error->message);
      hs_free_compile_error(error);
      std::exit(1);
    }
    hs_alloc_scratch(db_, &scratch_);
  }
  ~Hyperscan() {
    hs_free_scratch(scratch_);
    hs_free_database(db_);
  }
  Hyperscan(const Hyperscan&) = delete;
  Hyperscan& operator=(const Hyperscan&) = delete;

  // The rows whose names occur in `text`, in table order.
  std::vector<std::size_t> RowsIn(std::u16string_view text) const {
    found_.assign(lengthOf_.size(), 0);
    hs_scan(db_, reinterpret_cast<const char*>(text.data()), static_cast<unsigned>(text.size() * 2), 0, scratch_,
            &Hyperscan::OnMatch, const_cast<Hyperscan*>(this));
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < found_.size(); ++i) {
      if (found_[i] != 0) rows.push_back(i);
    }
    return rows;
  }
  std::size_t MemoryBytes() const {
    std::size_t db = 0, scratch = 0;
    hs_database_size(db_, &db);
    hs_scratch_size(scratch_, &scratch);
    return db + scratch;
  }

 private:
  static int OnMatch(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
    auto* self = static_cast<Hyperscan*>(context);
    if (((to - self->lengthOf_[id]) & 1) == 0) self->found_[id] = 1;  // on a code unit
    return 0;
  }

  hs_database_t* db_ = nullptr;
  hs_scratch_t* scratch_ = nullptr;
  std::vector<unsigned> lengthOf_;
  mutable std::vector<std::uint8_t> found_;
};
#endif

// A listing and its matchers.
struct Matchers {
  std::string name;
  std::vector<std::u16string_view> names, codes;
  std::unique_ptr<StockScanner> owned;
  const StockScanner* scanner = nullptr;
#ifdef CLIPSTOCK_BENCH_HYPERSCAN
  std::unique_ptr<Hyperscan> hyperscan;
#endif
};

struct Workload {
  std::string name;
  const Matchers* matchers;
  std::u16string text;
  bool oracle = false;  // also timed against the per-row algorithm
  double target = 1.1;  // Hyperscan/scan held to at least this
};

void Scan(benchmark::State& state, const Workload* w) {
  const StockScanner& scanner = *w->matchers->scanner;
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::vector<std::size_t> found = scanner.RowsIn(w->text);
    rows = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["names"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w->text.size() * 2));
}

#ifdef CLIPSTOCK_BENCH_HYPERSCAN
void HyperscanRun(benchmark::State& state, const Workload* w) {
  const Hyperscan& hs = *w->matchers->hyperscan;
  std::vector<std::size_t> found;
  for (auto _ : state) {
    found = hs.RowsIn(w->text);
    benchmark::DoNotOptimize(found.data());
  }
  if (found != w->matchers->scanner->RowsIn(w->text)) state.SkipWithError("the scan and Hyperscan differ");
  state.counters["names"] = static_cast<double>(found.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w->text.size() * 2));
}
#endif

void Oracle(benchmark::State& state, const Workload* w) {
  std::vector<std::u16string> added;
  for (auto _ : state) {
    std::vector<std::u16string> memo;
    added = clipstock::testing::OracleFindStocks(w->matchers->names, w->matchers->codes, w->text, memo);
    benchmark::DoNotOptimize(added.data());
  }
  if (added != w->matchers->scanner->NewLines(w->text, {})) state.SkipWithError("the scan and the oracle differ");
  state.counters["names"] = static_cast<double>(added.size());
}

// One plain sequential pass: the sum of the code units, as the compiler best makes it.
void Pass(benchmark::State& state, const Workload* w) {
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const char16_t u : w->text) sum += u;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w->text.size() * 2));
}

// Building the matcher over the built-in table, as StockScanner::BuiltIn() does once.
void BuildBuiltIn(benchmark::State& state) {
  for (auto _ : state) {
    StockScanner scanner(StockTable::Names(), StockTable::Codes());
    benchmark::DoNotOptimize(&scanner);
  }
}

// Prints as usual (without colour) and keeps each benchmark's real time per iteration: the
// median of its repetitions when it has several, else its one run.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.aggregate_name == "median") {
        median_[run.run_name.function_name] = seconds;
      } else if (run.aggregate_name.empty()) {
        single_[run.run_name.function_name] = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Seconds(const std::string& name) const {
    if (const auto it = median_.find(name); it != median_.end()) return it->second;
    const auto it = single_.find(name);
    return it == single_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> median_, single_;
};

std::optional<std::u16string> ReadCorpus(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return clipstock::utf::FromUtf8Lenient(bytes.str());
}

std::string Size(std::size_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f MiB", static_cast<double>(bytes) / (1 << 20));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpusPath;
  if (!cb::InitializeBenchmark(argc, argv, &corpusPath)) return 1;

  std::optional<std::u16string> corpus;
  if (!corpusPath.empty()) {
    corpus = ReadCorpus(corpusPath);
    if (!corpus || corpus->empty()) {
      std::fprintf(stderr, "clipstock_bench: cannot read the corpus %s\n", corpusPath.c_str());
      return 2;
    }
  } else {
    std::printf("No --corpus=FILE: the real-prose texts are left out (bench/make_zh_corpus.py makes one).\n");
  }
#ifndef CLIPSTOCK_BENCH_HYPERSCAN
  std::printf("Hyperscan was not found at build time (libhyperscan-dev): no comparison with it.\n");
#endif

  // The listings: the built-in table, and synthetic ones of 10,000 and 50,000 names.
  const std::vector<std::u16string_view> realNames(StockTable::Names().begin(), StockTable::Names().end());
  std::vector<std::unique_ptr<Matchers>> listings;
  const auto addListing = [&](std::string name, const std::vector<std::u16string_view>& names,
                              const std::vector<std::u16string_view>& codes, const StockScanner* builtIn) {
    auto m = std::make_unique<Matchers>();
    m->name = std::move(name);
    m->names = names;
    m->codes = codes;
    if (builtIn != nullptr) {
      m->scanner = builtIn;
    } else {
      m->owned = std::make_unique<StockScanner>(names, codes);
      m->scanner = m->owned.get();
    }
#ifdef CLIPSTOCK_BENCH_HYPERSCAN
    m->hyperscan = std::make_unique<Hyperscan>(names);
#endif
    listings.push_back(std::move(m));
    return listings.back().get();
  };
  const Matchers* builtIn =
      addListing("built-in", realNames,
                 std::vector<std::u16string_view>(StockTable::Codes().begin(), StockTable::Codes().end()),
                 &StockScanner::BuiltIn());
  const cb::Listing listing10k = cb::SyntheticListing(10000, 10000, realNames);
  const cb::Listing listing50k = cb::SyntheticListing(50000, 50000, realNames);
  const cb::Listing realLooking10k = cb::RealLookingListing(10001, 10000, realNames);
  const Matchers* synthetic10k = addListing("10,000 names", listing10k.names, listing10k.codes, nullptr);
  const Matchers* synthetic50k = addListing("50,000 names", listing50k.names, listing50k.codes, nullptr);
  const Matchers* realLooking = addListing("10,000 sharing", realLooking10k.names, realLooking10k.codes, nullptr);

  // Prose with about one name in 400 units, as financial news names them; without the corpus,
  // generated prose.
  const auto news = [&](std::uint64_t seed, std::size_t units, const Matchers* m) {
    return corpus ? cb::CorpusNews(*corpus, units, 400, m->names, seed)
                  : cb::GeneratedProse(seed, units, units / 400, m->names);
  };
  std::vector<Workload> workloads;
  workloads.push_back({"news_4KB", builtIn, cb::GeneratedProse(20170418, 2048, 4, realNames), true});
  if (corpus) {
    for (const std::size_t mb : {1, 10, 100}) {
      workloads.push_back({"prose_" + std::to_string(mb) + "MB", builtIn,
                           cb::CorpusProse(*corpus, mb * cb::kMB, 80000, realNames, mb)});
    }
    workloads.push_back({"news_prose_10MB", builtIn, news(12, 10 * cb::kMB, builtIn)});
  }
  workloads.push_back(
      {"generated_prose_10MB", builtIn, cb::GeneratedProse(20170418, 10 * cb::kMB, 60, realNames)});
  workloads.push_back({"near_miss_10MB", builtIn, cb::NearMisses(7, 10 * cb::kMB, realNames)});
  workloads.push_back({"aimed_near_miss_10MB", builtIn, cb::AimedNearMisses(8, 10 * cb::kMB, realNames)});
  workloads.push_back({"random_units_10MB", builtIn, cb::RandomUnits(11, 10 * cb::kMB)});
  workloads.push_back({"all_names", builtIn, cb::AllNames(realNames), true});
  const std::string prose10 = corpus ? "_prose_10MB" : "_generated_prose_10MB";
  for (const auto& [m, label] : {std::pair{synthetic10k, "10k"}, std::pair{synthetic50k, "50k"}}) {
    workloads.push_back({std::string("listing_") + label + prose10, m,
                         corpus ? cb::CorpusProse(*corpus, 10 * cb::kMB, 80000, m->names, 3)
                                : cb::GeneratedProse(5, 10 * cb::kMB, 60, m->names)});
  }
  workloads.push_back({"sharing_10k_news" + prose10, realLooking, news(13, 10 * cb::kMB, realLooking)});
  workloads.push_back({"sharing_10k_all_names", realLooking, cb::AllNames(realLooking->names)});
  workloads.push_back({"sharing_10k_aimed_near_miss_10MB", realLooking,
                       cb::AimedNearMisses(14, 10 * cb::kMB, realLooking->names)});

  for (const Workload& w : workloads) {
    benchmark::RegisterBenchmark(("scan/" + w.name).c_str(), Scan, &w)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
#ifdef CLIPSTOCK_BENCH_HYPERSCAN
    benchmark::RegisterBenchmark(("hyperscan/" + w.name).c_str(), HyperscanRun, &w)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
#endif
    benchmark::RegisterBenchmark(("pass/" + w.name).c_str(), Pass, &w)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
    if (w.oracle) {
      benchmark::RegisterBenchmark(("oracle/" + w.name).c_str(), Oracle, &w)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("build/built-in", BuildBuiltIn)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.1)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-32s %12s %12s %12s %10s %10s %12s\n", "text", "scan", "hyperscan", "pass", "hs/scan",
              "scan/pass", "oracle/scan");
  for (const Workload& w : workloads) {
    const double scan = reporter.Seconds("scan/" + w.name);
    const double hs = reporter.Seconds("hyperscan/" + w.name);
    const double pass = reporter.Seconds("pass/" + w.name);
    const double oracle = reporter.Seconds("oracle/" + w.name);
    if (scan <= 0) {
      std::printf("%-32s (not run)\n", w.name.c_str());
      continue;
    }
    char hsText[32] = "-", ratio[32] = "-", oracleText[32] = "-";
    std::string verdict;
    if (hs > 0) {
      std::snprintf(hsText, sizeof hsText, "%10.3fms", hs * 1e3);
      std::snprintf(ratio, sizeof ratio, "%.2f", hs / scan);
      char t[64];
      std::snprintf(t, sizeof t, "  hs/scan >= %.1f: %s", w.target, hs / scan >= w.target ? "met" : "MISSED");
      verdict = t;
    }
    if (oracle > 0) std::snprintf(oracleText, sizeof oracleText, "%.0fx", oracle / scan);
    std::printf("%-32s %10.3fms %12s %10.3fms %10s %10.2f %12s%s\n", w.name.c_str(), scan * 1e3, hsText,
                pass * 1e3, ratio, pass > 0 ? scan / pass : 0.0, oracleText, verdict.c_str());
  }
  std::printf("\n%-16s %8s %14s %14s\n", "listing", "names", "scan memory", "hyperscan memory");
  for (const auto& m : listings) {
    std::string hsMemory = "-";
#ifdef CLIPSTOCK_BENCH_HYPERSCAN
    hsMemory = Size(m->hyperscan->MemoryBytes());
#endif
    std::printf("%-16s %8zu %14s %14s%s\n", m->name.c_str(), m->names.size(),
                Size(m->scanner->MemoryBytes()).c_str(), hsMemory.c_str(),
                m.get() == builtIn
                    ? (m->scanner->MemoryBytes() < (2u << 20) ? "  < 2 MiB: met" : "  < 2 MiB: MISSED")
                    : "");
  }
  std::printf("\nStockScanner::BuiltIn() builds in %.2f ms (held to no slower than before, about 3.6 ms)\n",
              reporter.Seconds("build/built-in") * 1e3);
  return 0;
}
