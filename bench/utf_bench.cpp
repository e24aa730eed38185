// Benchmark: UTF-8 validation as clipstock-scan does it, a file's bytes in blocks of 1 MiB,
// on about 50 MB of text. Utf8Validator on the path this CPU chooses and on each path forced
// (AVX2, SSSE3, the portable scalar loop), against Utf8Decoder::Feed (which also writes the
// UTF-16) and one plain pass over the bytes (their sum as 64-bit words: about the floor for
// anything that reads the text). The texts: real Chinese prose (the corpus file,
// repeated to the size; without one, generated prose, which has no ASCII), all-ASCII text, and
// random valid UTF-8 of 2- and 4-byte sequences. Every variant runs in the same program, in
// randomly interleaved rounds; after the runs it prints, for each text, each variant's median
// speed and the range over the rounds, in GB/s (10^9 bytes a second). Build with
// -DCMAKE_BUILD_TYPE=Release to measure.
//
//   clipstock_utf_bench [--corpus=FILE] [benchmark options]
//
// FILE is Chinese text in UTF-8: bench/make_zh_corpus.py makes one from Debian's Chinese
// documentation (about 22% of its bytes ASCII), or the 50 MB file of bench/cli/cli_bench.py.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_texts.h"
#include "core/stock_table.h"
#include "core/utf.h"
#include "core/utf8/validator.h"

namespace {

namespace cb = clipstock::bench;
using clipstock::utf::Utf8Decoder;
using clipstock::utf::Utf8Validator;
using Path = Utf8Validator::Path;

constexpr std::size_t kTextBytes = std::size_t{50} << 20;
constexpr std::size_t kBlock = std::size_t{1} << 20;

struct Text {
  std::string name;
  std::string bytes;
};

// `bytes` cut to at most `size` bytes, at a character boundary.
void CutAt(std::string& bytes, std::size_t size) {
  if (bytes.size() <= size) return;
  while (size > 0 && (static_cast<unsigned char>(bytes[size]) & 0xC0u) == 0x80u) --size;
  bytes.resize(size);
}

// The corpus's lines repeated to kTextBytes.
std::string Repeated(const std::string& corpus) {
  std::string text;
  text.reserve(kTextBytes + corpus.size());
  while (text.size() < kTextBytes) text += corpus;
  CutAt(text, kTextBytes);
  return text;
}

std::string AsciiText() {
  static const char* const kWords[] = {"the",    "stock", "market", "closed", "higher", "on",      "Monday",
                                       "shares", "of",    "banks",  "rose",   "by",     "percent", "while",
                                       "energy", "fell",  "000001", "report", "said",   "and"};
  cb::Rng rng(1);
  std::string text;
  text.reserve(kTextBytes + 16);
  while (text.size() < kTextBytes) {
    text += kWords[rng.Below(std::size(kWords))];
    const std::size_t r = rng.Below(20);
    text += r == 0 ? ".\n" : r == 1 ? ", " : " ";
  }
  text.resize(kTextBytes);
  return text;
}

// Random code points, half of them U+0080..U+07FF (2 bytes), half U+10000..U+10FFFF (4).
std::string RandomTwoAndFourByte() {
  cb::Rng rng(2);
  std::string text;
  text.reserve(kTextBytes + 4);
  const auto put = [&](std::uint32_t b) { text.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
  while (text.size() < kTextBytes) {
    if (rng.Below(2) == 0) {
      const std::uint32_t cp = 0x80 + static_cast<std::uint32_t>(rng.Below(0x800 - 0x80));
      put(0xC0 | (cp >> 6));
      put(0x80 | (cp & 0x3F));
    } else {
      const std::uint32_t cp = 0x10000 + static_cast<std::uint32_t>(rng.Below(0x100000));
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    }
  }
  CutAt(text, kTextBytes);
  return text;
}

void Validate(benchmark::State& state, const Text* t, Path path) {
  const std::string_view bytes = t->bytes;
  bool valid = false;
  Path ran = path;
  for (auto _ : state) {
    Utf8Validator validator(path);
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) validator.Feed(bytes.substr(at, kBlock));
    valid = validator.Finish();
    ran = validator.ActivePath();
    benchmark::DoNotOptimize(valid);
  }
  if (!valid) state.SkipWithError("the text is not valid UTF-8");
  if (path != Path::kBest && ran != path) state.SkipWithError("this CPU does not run the path");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void Decode(benchmark::State& state, const Text* t) {
  const std::string_view bytes = t->bytes;
  std::vector<char16_t> out(Utf8Decoder::MaxUnits(kBlock));
  bool valid = false;
  for (auto _ : state) {
    Utf8Decoder decoder;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
      const auto units = decoder.Feed(bytes.substr(at, kBlock), out.data());
      benchmark::DoNotOptimize(units);
      benchmark::DoNotOptimize(out.data());
    }
    valid = decoder.Finish();
  }
  if (!valid) state.SkipWithError("the text is not valid UTF-8");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// One plain pass over the bytes: their sum as 64-bit words (the text's size is a multiple of
// eight bytes but for at most seven, which are left out).
void Pass(benchmark::State& state, const Text* t) {
  const std::string_view bytes = t->bytes;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
      const std::string_view block = bytes.substr(at, kBlock);
      for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, block.data() + i, sizeof word);
        sum += word;
      }
      benchmark::DoNotOptimize(sum);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Prints the medians (without colour) and keeps every round's real time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.aggregate_name.empty()) {
        seconds_[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                       static_cast<double>(run.iterations));
      } else if (run.aggregate_name == "median") {
        shown.push_back(run);
      }
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
  // The rounds' times, fastest first (empty when the benchmark did not run).
  std::vector<double> Seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    if (it == seconds_.end()) return {};
    std::vector<double> s = it->second;
    std::sort(s.begin(), s.end());
    return s;
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

std::string Speed(const std::vector<double>& seconds, std::size_t bytes) {
  if (seconds.empty()) return "-";
  const auto gbs = [&](double s) { return static_cast<double>(bytes) / s / 1e9; };
  char buf[64];
  std::snprintf(buf, sizeof buf, "%5.2f (%.2f-%.2f)", gbs(seconds[seconds.size() / 2]), gbs(seconds.back()),
                gbs(seconds.front()));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpusPath;
  if (!cb::InitializeBenchmark(argc, argv, &corpusPath)) return 1;

  std::vector<Text> texts;
  if (!corpusPath.empty()) {
    std::ifstream in(corpusPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in || bytes.str().empty() || !clipstock::utf::FromUtf8(bytes.str())) {
      std::fprintf(stderr, "clipstock_utf_bench: cannot read the corpus %s as UTF-8\n", corpusPath.c_str());
      return 2;
    }
    texts.push_back({"prose", Repeated(bytes.str())});
  } else {
    std::printf("No --corpus=FILE: generated prose instead of real (bench/make_zh_corpus.py makes a corpus).\n");
    const std::vector<std::u16string_view> names(clipstock::StockTable::Names().begin(),
                                                 clipstock::StockTable::Names().end());
    texts.push_back({"generated_prose",
                     Repeated(clipstock::utf::ToUtf8(cb::GeneratedProse(20170418, 8 * cb::kMB, 50, names)))});
  }
  texts.push_back({"ascii", AsciiText()});
  texts.push_back({"random_2_4_byte", RandomTwoAndFourByte()});

  const struct {
    const char* name;
    Path path;
  } validators[] = {
      {"validator_best", Path::kBest},
      {"validator_avx2", Path::kAvx2},
      {"validator_ssse3", Path::kSsse3},
      {"validator_scalar", Path::kScalar},
  };
  std::printf("The validator's chosen path here: %s\n", Utf8Validator().ActivePath() == Path::kAvx2    ? "AVX2"
                                                        : Utf8Validator().ActivePath() == Path::kSsse3 ? "SSSE3"
                                                                                                       : "scalar");
  std::vector<std::string> variants;
  for (const auto& v : validators) {
    if (Utf8Validator::Supported(v.path)) variants.emplace_back(v.name);
  }
  variants.emplace_back("decoder");
  variants.emplace_back("pass");
  for (const Text& t : texts) {
    const auto reg = [&](const std::string& variant, auto&& fn) {
      benchmark::RegisterBenchmark((variant + "/" + t.name).c_str(), fn)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2)
          ->Repetitions(9)
          ->UseRealTime();
    };
    for (const auto& v : validators) {
      if (!Utf8Validator::Supported(v.path)) continue;
      const Path path = v.path;
      reg(v.name, [&t, path](benchmark::State& state) { Validate(state, &t, path); });
    }
    reg("decoder", [&t](benchmark::State& state) { Decode(state, &t); });
    reg("pass", [&t](benchmark::State& state) { Pass(state, &t); });
  }
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nGB/s (10^9 bytes a second), in 1 MiB blocks: the median of the rounds (the range)\n");
  for (const Text& t : texts) {
    std::size_t ascii = 0;
    for (const char c : t.bytes) ascii += static_cast<unsigned char>(c) < 0x80 ? 1 : 0;
    std::printf("%s: %.1f MB, %.1f%% ASCII bytes\n", t.name.c_str(), static_cast<double>(t.bytes.size()) / 1e6,
                100.0 * static_cast<double>(ascii) / static_cast<double>(t.bytes.size()));
    for (const std::string& variant : variants) {
      const std::vector<double> s = reporter.Seconds(variant + "/" + t.name);
      if (s.empty()) continue;
      std::printf("  %-18s %s   %.2f ms\n", variant.c_str(), Speed(s, t.bytes.size()).c_str(),
                  s[s.size() / 2] * 1e3);
    }
  }
  return 0;
}
