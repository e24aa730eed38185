// The benchmarks' texts and listings, all built deterministically at run time: generated
// prose and news, real Chinese prose from a corpus file, near misses, random code units, every
// name, and synthetic listings made of pieces of the real names.
//
// Sizes are in UTF-16, the scan's representation: "4 KB" is 2,048 code units, "10 MB" is
// 5,242,880 code units (10 MiB of UTF-16).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace clipstock::bench {

constexpr std::size_t kMB = std::size_t{1} << 19;  // code units in 1 MiB of UTF-16

// A small deterministic generator (SplitMix64), so every run scans the same texts.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// A listing: names[i] and codes[i] are row i; the views point into the strings.
struct Listing {
  std::vector<std::u16string> nameStore, codeStore;
  std::vector<std::u16string_view> names, codes;
  void Seal();  // sets the views
};

// `units` code units of generated prose (common characters by frequency, words, punctuation)
// with `names` names of `names_from` spread evenly through it.
std::u16string GeneratedProse(std::uint64_t seed, std::size_t units, std::size_t names,
                              const std::vector<std::u16string_view>& namesFrom);

// `units` code units of the corpus (UTF-8 text, read whole), repeated as needed, with one name
// of `namesFrom` about every `every` units.
std::u16string CorpusProse(const std::u16string& corpus, std::size_t units, std::size_t every,
                           const std::vector<std::u16string_view>& namesFrom, std::uint64_t seed);

// Near misses: the common halves of names, and names with their last unit changed, with
// punctuation between; none is a name of the listing.
std::u16string NearMisses(std::uint64_t seed, std::size_t units, const std::vector<std::u16string_view>& names);

// Near misses aimed at the scan's registered windows: each a name of 4 or more units with one
// unit changed outside the three that the scan registers (the rarest pair of adjacent bigrams,
// by how many names hold each, as StockScanner chooses it), so that it passes the scan's stage 1
// and its neighbour filter and is rejected only by the exact check; none is a name of the
// listing.
std::u16string AimedNearMisses(std::uint64_t seed, std::size_t units,
                               const std::vector<std::u16string_view>& names);

// `units` code units of the corpus with a name of `namesFrom` after a punctuation mark every
// `every` units on average (at least a fifth of it, at most one and four fifths), as a
// financial news text names them.
std::u16string CorpusNews(const std::u16string& corpus, std::size_t units, std::size_t every,
                          const std::vector<std::u16string_view>& namesFrom, std::uint64_t seed);

// Uniformly random code units, lone surrogates included.
std::u16string RandomUnits(std::uint64_t seed, std::size_t units);

// Every name, each followed by "、".
std::u16string AllNames(const std::vector<std::u16string_view>& names);

// `rows` distinct names made of the heads and tails of the real names (3 to 6 units, in about
// the real proportions, and four of 2 units), with six-digit codes.
Listing SyntheticListing(std::uint64_t seed, std::size_t rows, const std::vector<std::u16string_view>& realNames);

// `rows` distinct names that share their bigrams as the real names do: the head and the tail
// of each are drawn from the few most common heads and tails of the real names (a place or a
// brand, then a trade: 中国, 深圳, 华夏 ... 银行, 科技, 股份 ...), in the real names' proportions
// of 3, 4 and 5 units, so that few of a name's bigrams are rare.
Listing RealLookingListing(std::uint64_t seed, std::size_t rows,
                           const std::vector<std::u16string_view>& realNames);

// The console's report, which also keeps each benchmark's median time (of its repetitions'
// "median" aggregate), for the ratios a benchmark prints at the end.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override;
  // The median seconds per iteration of the benchmark `name`; 0 when it did not run.
  double Seconds(const std::string& name) const;

 private:
  std::map<std::string, double> median_;
};

// Google Benchmark set up for a benchmark of this folder: rounds of every variant in random
// order (unless the arguments say otherwise), and --corpus=FILE taken out of the arguments into
// *corpusPath (left as it is without one; pass null for a benchmark that reads no corpus).
// False, after Google Benchmark's message, when an argument is not known.
bool InitializeBenchmark(int argc, char** argv, std::string* corpusPath);

}  // namespace clipstock::bench
