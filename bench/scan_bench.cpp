// Benchmark: the scan (StockScanner::BuiltIn().NewLines) against the oracle (the literal
// per-row algorithm, tests/core/oracle.h) and against one plain sequential pass
// over the same text (summing its code units: the floor for any scan), on three texts built
// deterministically here (no downloaded data). After the runs it prints, for each text, the
// ratios scan/oracle and scan/pass. Build with -DCMAKE_BUILD_TYPE=Release to measure.
//
// Sizes are in UTF-16, the scan's representation: "4 KB" is 2,048 code units, "10 MB" is
// 5,242,880 code units (10 MiB of UTF-16).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "core/stock_table.h"
#include "tests/core/oracle.h"

namespace {

using clipstock::StockScanner;
using clipstock::StockTable;

// A small deterministic generator (SplitMix64), so every run scans the same texts.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// The 500 most common Chinese characters, roughly by frequency (drawn with Zipf weights
// 1/rank), words of prose and business news, and punctuation. Many share characters and
// bigrams with stock names (中国, 银行, 科技, 发展...), as real text does.
constexpr std::u16string_view kCommon =
    u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙飞";

const std::vector<std::u16string_view> kWords = {
    u"我们", u"他们", u"这个", u"一个", u"没有", u"时候", u"今天", u"已经", u"因为",   u"所以", u"但是", u"如果",
    u"可以", u"自己", u"什么", u"中国", u"经济", u"发展", u"市场", u"公司", u"银行",   u"投资", u"股份", u"科技",
    u"集团", u"记者", u"表示", u"报道", u"认为", u"政策", u"国家", u"企业", u"增长",   u"下降", u"上涨", u"价格",
    u"地产", u"能源", u"电力", u"交通", u"汽车", u"医药", u"教育", u"文化", u"城市",   u"农村", u"人民", u"生活",
    u"工作", u"问题", u"情况", u"方面", u"社会", u"历史", u"世界", u"东方", u"南方",   u"北京", u"上海", u"深圳",
    u"天津", u"长江", u"黄河", u"山水", u"春天", u"朋友", u"孩子", u"母亲", u"老师",   u"学生", u"先生", u"时间",
    u"地方", u"东西", u"声音", u"看见", u"知道", u"觉得", u"开始", u"出来", u"起来",   u"回来", u"告诉", u"希望",
    u"喜欢", u"美丽", u"安静", u"重要", u"特别", u"非常", u"一些", u"很多", u"以后",   u"之前", u"其中", u"数据",
    u"显示", u"季度", u"同比", u"环比", u"利润", u"收入", u"业绩", u"股东", u"董事会",
};

constexpr std::u16string_view kPunctuation = u"，，，。。、：；“”！？";

class Prose {
 public:
  explicit Prose(std::uint64_t seed) : rng_(seed) {
    double total = 0;
    for (std::size_t r = 0; r < kCommon.size(); ++r)
      cumulative_.push_back(total += 1.0 / static_cast<double>(r + 1));
  }
  // `units` code units of prose with `names` stock names spread evenly through it.
  std::u16string Text(std::size_t units, std::size_t names) {
    std::u16string text;
    text.reserve(units + 16);
    const std::size_t every = names == 0 ? units + 1 : units / names;
    std::size_t nextName = every / 2;
    while (text.size() < units) {
      const std::size_t r = rng_.Below(100);
      if (text.size() >= nextName) {
        text += StockTable::Name(rng_.Below(StockTable::RowCount()));
        nextName += every;
      } else if (r < 60) {
        const double u = static_cast<double>(rng_.Next() >> 11) * 0x1p-53 * cumulative_.back();
        const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
        text +=
            kCommon[std::min<std::size_t>(static_cast<std::size_t>(it - cumulative_.begin()), kCommon.size() - 1)];
      } else if (r < 90) {
        text += kWords[rng_.Below(kWords.size())];
      } else {
        text += kPunctuation[rng_.Below(kPunctuation.size())];
      }
    }
    text.resize(units);
    return text;
  }

 private:
  Rng rng_;
  std::vector<double> cumulative_;
};

struct Workload {
  std::string name;
  std::u16string text;
  std::vector<std::u16string> area;  // the output area before the scan
};

std::vector<Workload> MakeWorkloads() {
  std::vector<Workload> w;
  Prose prose(20170418);
  w.push_back({"news_4KB", prose.Text(2048, 4), {}});
  std::u16string all;
  for (const std::u16string_view name : StockTable::Names()) {
    all += name;
    all += u"、";
  }
  w.push_back({"all_names", all, {}});
  w.push_back({"prose_10MB", prose.Text(10u << 19, 60), {}});
  return w;
}

void Scan(benchmark::State& state, const Workload* w) {
  const StockScanner& scanner = StockScanner::BuiltIn();
  std::size_t lines = 0;
  for (auto _ : state) {
    const std::vector<std::u16string> added = scanner.NewLines(w->text, w->area);
    lines = added.size();
    benchmark::DoNotOptimize(added.data());
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w->text.size() * 2));
}

void Oracle(benchmark::State& state, const Workload* w) {
  std::vector<std::u16string> added;
  for (auto _ : state) {
    std::vector<std::u16string> memo = w->area;
    added = clipstock::testing::OracleFindStocks(StockTable::Names(), StockTable::Codes(), w->text, memo);
    benchmark::DoNotOptimize(added.data());
  }
  if (added != StockScanner::BuiltIn().NewLines(w->text, w->area)) {
    state.SkipWithError("the scan and the oracle differ");
  }
  state.counters["lines"] = static_cast<double>(added.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w->text.size() * 2));
}

// One plain sequential pass: the sum of the code units, as the compiler best makes it.
void Pass(benchmark::State& state, const Workload* w) {
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const char16_t u : w->text) sum += u;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["lines"] = 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w->text.size() * 2));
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)StockScanner::BuiltIn();  // build the matcher before timing
  const std::vector<Workload> workloads = MakeWorkloads();
  for (const Workload& w : workloads) {
    // The machine may be shared: the scan and the pass, which are quick, take the median of
    // five repetitions; the oracle runs once (about 15 s on the 10 MB text).
    benchmark::RegisterBenchmark(("scan/" + w.name).c_str(), Scan, &w)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(("oracle/" + w.name).c_str(), Oracle, &w)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("pass/" + w.name).c_str(), Pass, &w)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Targets of the issue: on prose_10MB, oracle/scan >= 500 and scan/pass <= 3; on
  // all_names, oracle/scan >= 100.
  std::printf("\n%-12s %12s %12s %12s %14s %14s %11s\n", "text", "scan", "oracle", "pass", "scan/oracle",
              "scan/pass", "oracle/scan");
  for (const Workload& w : workloads) {
    const double scan = reporter.Seconds("scan/" + w.name);
    const double oracle = reporter.Seconds("oracle/" + w.name);
    const double pass = reporter.Seconds("pass/" + w.name);
    if (scan <= 0 || oracle <= 0 || pass <= 0) {
      std::printf("%-12s (not run; see --benchmark_filter)\n", w.name.c_str());
      continue;
    }
    std::string verdict;
    if (w.name == "prose_10MB") {
      verdict = std::string(oracle / scan >= 500 ? "  >=500x: met" : "  >=500x: MISSED") +
                (scan / pass <= 3 ? ", <=3x pass: met" : ", <=3x pass: MISSED");
    } else if (w.name == "all_names") {
      verdict = oracle / scan >= 100 ? "  >=100x: met" : "  >=100x: MISSED";
    }
    std::printf("%-12s %10.3fms %10.3fms %10.3fms %14.3g %14.3f %10.0fx%s\n", w.name.c_str(), scan * 1e3,
                oracle * 1e3, pass * 1e3, scan / oracle, scan / pass, oracle / scan, verdict.c_str());
  }
  return 0;
}
