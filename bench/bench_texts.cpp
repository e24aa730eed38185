#include "bench/bench_texts.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/scan.h"

namespace clipstock::bench {
namespace {

// The 500 most common Chinese characters, roughly by frequency (drawn with Zipf weights
// 1/rank), words of prose and business news, and punctuation. Many share characters and
// bigrams with stock names (中国, 银行, 科技, 发展...), as real text does.
constexpr std::u16string_view kCommon =
    u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙飞";

const std::u16string_view kWords[] = {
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

std::uint32_t BigramKey(char16_t x, char16_t y) { return (static_cast<std::uint32_t>(x) << 16) | y; }

// The offset k of the three units [k, k + 3) of `name` whose two bigrams the fewest names hold
// (`holding`: bigram -> names), the first such k up to StockScanner::kMaxRegisteredOffset: the
// windows the scan registers.
std::size_t RegisteredOffset(std::u16string_view name,
                             const std::unordered_map<std::uint32_t, std::size_t>& holding) {
  std::size_t best = 0;
  std::size_t bestCost = std::numeric_limits<std::size_t>::max();
  for (std::size_t k = 0; k + 3 <= name.size() && k <= StockScanner::kMaxRegisteredOffset; ++k) {
    const std::size_t cost =
        holding.at(BigramKey(name[k], name[k + 1])) + holding.at(BigramKey(name[k + 1], name[k + 2]));
    if (cost < bestCost) {
      bestCost = cost;
      best = k;
    }
  }
  return best;
}

// The `count` most common pieces of `length` units at the start (or the end) of the names.
std::vector<std::u16string_view> CommonPieces(const std::vector<std::u16string_view>& names, std::size_t length,
                                              bool atEnd, std::size_t count) {
  std::map<std::u16string_view, std::size_t> uses;
  for (const std::u16string_view name : names) {
    if (name.size() > length) ++uses[atEnd ? name.substr(name.size() - length) : name.substr(0, length)];
  }
  std::vector<std::pair<std::size_t, std::u16string_view>> byUse;
  byUse.reserve(uses.size());
  for (const auto& [piece, n] : uses) byUse.emplace_back(n, piece);
  std::stable_sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::u16string_view> pieces;
  for (std::size_t i = 0; i < std::min(count, byUse.size()); ++i) pieces.push_back(byUse[i].second);
  return pieces;
}

}  // namespace

std::uint64_t Rng::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void Listing::Seal() {
  names.assign(nameStore.begin(), nameStore.end());
  codes.assign(codeStore.begin(), codeStore.end());
}

std::u16string GeneratedProse(std::uint64_t seed, std::size_t units, std::size_t names,
                              const std::vector<std::u16string_view>& namesFrom) {
  Rng rng(seed);
  std::vector<double> cumulative;
  double total = 0;
  for (std::size_t r = 0; r < kCommon.size(); ++r) cumulative.push_back(total += 1.0 / static_cast<double>(r + 1));
  std::u16string text;
  text.reserve(units + 16);
  const std::size_t every = names == 0 ? units + 1 : units / names;
  std::size_t nextName = every / 2;
  while (text.size() < units) {
    const std::size_t r = rng.Below(100);
    if (text.size() >= nextName) {
      text += namesFrom[rng.Below(namesFrom.size())];
      nextName += every;
    } else if (r < 60) {
      const double u = static_cast<double>(rng.Next() >> 11) * 0x1p-53 * cumulative.back();
      const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), u);
      text +=
          kCommon[std::min<std::size_t>(static_cast<std::size_t>(it - cumulative.begin()), kCommon.size() - 1)];
    } else if (r < 90) {
      text += kWords[rng.Below(std::size(kWords))];
    } else {
      text += kPunctuation[rng.Below(kPunctuation.size())];
    }
  }
  text.resize(units);
  return text;
}

std::u16string CorpusProse(const std::u16string& corpus, std::size_t units, std::size_t every,
                           const std::vector<std::u16string_view>& namesFrom, std::uint64_t seed) {
  Rng rng(seed);
  std::u16string text;
  text.reserve(units + 16);
  std::size_t at = 0;
  while (text.size() < units) {
    const std::size_t take = std::min({every, corpus.size() - at, units - text.size()});
    text.append(corpus, at, take);
    at = (at + take) % corpus.size();
    if (!namesFrom.empty()) text += namesFrom[rng.Below(namesFrom.size())];
  }
  text.resize(units);
  return text;
}

std::u16string NearMisses(std::uint64_t seed, std::size_t units, const std::vector<std::u16string_view>& names) {
  Rng rng(seed);
  std::unordered_set<std::u16string_view> listed(names.begin(), names.end());
  std::u16string text;
  text.reserve(units + 16);
  std::u16string piece;
  while (text.size() < units) {
    const std::u16string_view name = names[rng.Below(names.size())];
    switch (rng.Below(3)) {
      case 0:  // the first half
        piece.assign(name.substr(0, (name.size() + 1) / 2));
        break;
      case 1:  // the second half
        piece.assign(name.substr(name.size() / 2));
        break;
      default:  // the last unit changed to the last unit of another name
        piece.assign(name);
        piece.back() = names[rng.Below(names.size())].back();
    }
    if (listed.contains(piece)) continue;
    text += piece;
    if (rng.Below(4) == 0) text += kPunctuation[rng.Below(kPunctuation.size())];
  }
  text.resize(units);
  return text;
}

std::u16string AimedNearMisses(std::uint64_t seed, std::size_t units,
                               const std::vector<std::u16string_view>& names) {
  std::unordered_map<std::uint32_t, std::size_t> holding;
  std::vector<std::uint32_t> seen;
  for (const std::u16string_view name : names) {
    seen.clear();
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
      const std::uint32_t key = BigramKey(name[i], name[i + 1]);
      if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
        seen.push_back(key);
        ++holding[key];
      }
    }
  }
  std::vector<std::pair<std::u16string_view, std::size_t>> aims;  // a name and its offset k
  for (const std::u16string_view name : names) {
    if (name.size() >= 4) aims.emplace_back(name, RegisteredOffset(name, holding));
  }
  const std::unordered_set<std::u16string_view> listed(names.begin(), names.end());
  Rng rng(seed);
  std::u16string text;
  text.reserve(units + 16);
  std::u16string piece;
  while (text.size() < units) {
    const auto& [name, k] = aims[rng.Below(aims.size())];
    // A unit outside [k, k + 3): one of the k before them or of the size - k - 3 after them.
    const std::size_t outside = rng.Below(name.size() - 3);
    piece.assign(name);
    piece[outside < k ? outside : outside + 3] = names[rng.Below(names.size())].back();
    if (piece == name || listed.contains(piece)) continue;
    text += piece;
    if (rng.Below(4) == 0) text += kPunctuation[rng.Below(kPunctuation.size())];
  }
  text.resize(units);
  return text;
}

std::u16string CorpusNews(const std::u16string& corpus, std::size_t units, std::size_t every,
                          const std::vector<std::u16string_view>& namesFrom, std::uint64_t seed) {
  Rng rng(seed);
  std::u16string text;
  text.reserve(units + 16);
  std::size_t at = 0;
  while (text.size() < units) {
    const std::size_t gap = every / 5 + rng.Below(every * 8 / 5);
    for (std::size_t taken = 1; taken <= 4 * every; ++taken) {  // no punctuation near: a name anyway
      const char16_t u = corpus[at];
      at = (at + 1) % corpus.size();
      text += u;
      if (taken >= gap && kPunctuation.find(u) != std::u16string_view::npos) break;
    }
    text += namesFrom[rng.Below(namesFrom.size())];
  }
  text.resize(units);
  return text;
}

std::u16string RandomUnits(std::uint64_t seed, std::size_t units) {
  Rng rng(seed);
  std::u16string text(units, u'\0');
  for (char16_t& u : text) u = static_cast<char16_t>(rng.Next() >> 48);
  return text;
}

std::u16string AllNames(const std::vector<std::u16string_view>& names) {
  std::u16string all;
  for (const std::u16string_view name : names) {
    all += name;
    all += u"、";
  }
  return all;
}

Listing SyntheticListing(std::uint64_t seed, std::size_t rows, const std::vector<std::u16string_view>& realNames) {
  Rng rng(seed);
  Listing listing;
  std::unordered_set<std::u16string> seen;
  for (const std::u16string_view name : realNames) seen.emplace(name);
  while (listing.nameStore.size() < rows) {
    const std::u16string_view a = realNames[rng.Below(realNames.size())];
    const std::u16string_view b = realNames[rng.Below(realNames.size())];
    // The head of one name and the tail of another, of 3 to 6 units as the real names are
    // (12% of 3, 86% of 4, 2% of 5 or 6), and four names of 2 units.
    const std::size_t r = rng.Below(1000);
    const std::size_t length = listing.nameStore.size() % (rows / 4) == 1 ? 2
                               : r < 120                                  ? 3
                               : r < 980                                  ? 4
                               : r < 997                                  ? 5
                                                                          : 6;
    const std::size_t head = std::min(a.size(), (length + 1) / 2);
    const std::size_t tail = std::min(b.size(), length - head);
    std::u16string name(a.substr(0, head));
    name += b.substr(b.size() - tail);
    if (name.size() < 2 || !seen.insert(name).second) continue;
    listing.nameStore.push_back(std::move(name));
    char code[16];
    std::snprintf(code, sizeof code, "%06zu", listing.codeStore.size() + 1);
    listing.codeStore.emplace_back(code, code + 6);
  }
  listing.Seal();
  return listing;
}

Listing RealLookingListing(std::uint64_t seed, std::size_t rows,
                           const std::vector<std::u16string_view>& realNames) {
  // 300 heads and 100 tails of 2 units (and 100 heads of 1 unit, 50 tails of 3 units) give
  // names whose every bigram some tens of names hold, as 股份, 科技, 银行 are in the real listing.
  const std::vector<std::u16string_view> heads2 = CommonPieces(realNames, 2, false, 300);
  const std::vector<std::u16string_view> heads1 = CommonPieces(realNames, 1, false, 100);
  const std::vector<std::u16string_view> tails2 = CommonPieces(realNames, 2, true, 100);
  const std::vector<std::u16string_view> tails3 = CommonPieces(realNames, 3, true, 50);
  Rng rng(seed);
  Listing listing;
  std::unordered_set<std::u16string> seen;
  for (const std::u16string_view name : realNames) seen.emplace(name);
  while (listing.nameStore.size() < rows) {
    const std::size_t r = rng.Below(1000);  // 12% of 3 units, 86% of 4, 2% of 5
    std::u16string name;
    if (r < 120) {
      name.assign(heads1[rng.Below(heads1.size())]).append(tails2[rng.Below(tails2.size())]);
    } else if (r < 980) {
      name.assign(heads2[rng.Below(heads2.size())]).append(tails2[rng.Below(tails2.size())]);
    } else {
      name.assign(heads2[rng.Below(heads2.size())]).append(tails3[rng.Below(tails3.size())]);
    }
    if (!seen.insert(name).second) continue;
    listing.nameStore.push_back(std::move(name));
    char code[16];
    std::snprintf(code, sizeof code, "%06zu", listing.codeStore.size() + 1);
    listing.codeStore.emplace_back(code, code + 6);
  }
  listing.Seal();
  return listing;
}

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (!run.error_occurred && run.iterations != 0 && run.aggregate_name == "median") {
      median_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

double MedianReporter::Seconds(const std::string& name) const {
  const auto it = median_.find(name);
  return it == median_.end() ? 0.0 : it->second;
}

bool InitializeBenchmark(int argc, char** argv, std::string* corpusPath) {
  std::vector<char*> args;
  bool interleaving = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (corpusPath != nullptr && arg.rfind("--corpus=", 0) == 0) {
      *corpusPath = std::string(arg.substr(9));
      continue;
    }
    if (arg.rfind("--benchmark_enable_random_interleaving", 0) == 0) interleaving = true;
    args.push_back(argv[i]);
  }
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleaving) args.push_back(kInterleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace clipstock::bench
