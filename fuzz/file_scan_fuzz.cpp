// Fuzz target: clipstock-scan's file handling (FileScan: reading, decoding and scanning in
// blocks) against the same work done on each input whole: the byte order mark skipped, the
// input decoded with FromUtf8, the --listed input split into lines, the scan's NewLines.
//
// Input: byte 0 holds flags (bit 0: a small listing instead of the built-in table, bit 1:
// the first input is the --listed one, bit 2: inputs decoded to UTF-16 instead of matched on
// their bytes); byte 1 the block size (1-64 bytes, or the default
// 1 MiB from 0xF0 up); byte 2 the sizes that reads return; then the inputs' bytes, separated
// by 0xFF (a byte that never occurs in UTF-8, so every other invalid byte can).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "core/stock_table.h"
#include "core/utf.h"
#include "fuzz/fuzz_check.h"
#include "tools/clipstock-scan/file_scan.h"

namespace {

using clipstock::cli::InputResult;

// Short names over a, b, CR, LF, 中, 文 and an emoji (a surrogate pair), so that random bytes
// form them often, they nest and overlap, and they meet the --listed input's line breaks.
constexpr std::u16string_view kSmallNames[] = {
    u"ab",  u"ba",       u"abc",    u"\u4E2Da",        u"\u4E2D\u6587", u"\U0001F600x",
    u"a\r", u"\n\u4E2D", u"\u6587", u"b\u4E2D\u6587a", u"\r\n",         u"\xDE00x",
};
constexpr std::u16string_view kSmallCodes[] = {
    u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12",
};

class MemorySource final : public clipstock::cli::ByteSource {
 public:
  MemorySource(std::string_view bytes, unsigned pattern) : bytes_(bytes), pattern_(pattern) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size, int*) override {
    const std::size_t sizes[4] = {1 + (pattern_ & 3), 1 + ((pattern_ >> 2) & 15), 64, 1 + (pattern_ >> 6)};
    const std::size_t n = std::min({size, bytes_.size(), sizes[reads_++ % 4]});
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }
  std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

 private:
  std::string_view bytes_;
  unsigned pattern_;
  std::size_t reads_ = 0;
};

// The input decoded whole, as clipstock-scan did: nullopt and *bad on invalid UTF-8.
std::optional<std::u16string> DecodeWhole(std::string_view bytes, std::uint64_t* bad) {
  std::size_t skip = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  std::size_t at = 0;
  std::optional<std::u16string> text = clipstock::utf::FromUtf8(bytes.substr(skip), &at);
  if (!text) *bad = skip + at;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool small = (data[0] & 1) != 0;
  const bool listed = (data[0] & 2) != 0;
  const std::uint64_t bytesFrom = (data[0] & 4) != 0 ? ~std::uint64_t{0} : 0;
  const std::size_t block = data[1] >= 0xF0 ? clipstock::cli::FileScan::kDefaultBlockBytes : 1 + data[1] % 64;
  const unsigned pattern = data[2];

  // The small listing's last name holds a lone surrogate, which only UTF-16 can match: on the
  // bytes, the listing without it. The scanners are made once; on the bytes, FileScan is given
  // no UTF-16 scanner, so that it finds the area's names on its bytes too, as clipstock-scan
  // does.
  const std::span<const std::u16string_view> allSmall(kSmallNames);
  const std::size_t smallRows = bytesFrom == 0 ? allSmall.size() - 1 : allSmall.size();
  static const clipstock::StockScanner smallScanner(kSmallNames, kSmallCodes);
  static const clipstock::StockScanner smallPairedScanner(
      allSmall.first(allSmall.size() - 1),
      std::span<const std::u16string_view>(kSmallCodes).first(allSmall.size() - 1));
  static const clipstock::Utf8Scanner smallBytes(allSmall.first(allSmall.size() - 1));
  static const clipstock::Utf8Scanner builtInBytes(clipstock::StockTable::Names());
  const clipstock::StockScanner& scanner = !small           ? clipstock::StockScanner::BuiltIn()
                                           : bytesFrom == 0 ? smallPairedScanner
                                                            : smallScanner;
  const std::span<const std::u16string_view> names =
      small ? allSmall.first(smallRows) : clipstock::StockTable::Names();
  const std::span<const std::u16string_view> codes =
      small ? std::span<const std::u16string_view>(kSmallCodes).first(smallRows) : clipstock::StockTable::Codes();
  const clipstock::Utf8Scanner* bytesScanner = small ? &smallBytes : &builtInBytes;
  clipstock::cli::FileScan scan(names, codes, bytesFrom == 0 ? nullptr : &scanner,
                                bytesFrom == 0 ? bytesScanner : nullptr, block, bytesFrom);
  std::vector<std::u16string> area;  // the reference's output area
  const std::vector<std::string_view> inputs =
      clipstock::fuzz::Split(std::string_view(reinterpret_cast<const char*>(data + 3), size - 3), '\xFF');
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string_view bytes = inputs[i];
    const auto where = [&] {  // only for a report
      return "input " + std::to_string(i) + ", block " + std::to_string(block) + ", bytes " +
             clipstock::fuzz::Hex(bytes, 400);
    };
    std::uint64_t bad = 0;
    const std::optional<std::u16string> text = DecodeWhole(bytes, &bad);
    MemorySource source(bytes, pattern + static_cast<unsigned>(i));
    if (listed && i == 0) {
      const InputResult r = scan.LoadListed(source);
      if (!text) {
        CLIPSTOCK_FUZZ_CHECK(r.kind == InputResult::Kind::kInvalidUtf8 && r.offset == bad,
                             "--listed: invalid UTF-8 not reported at its offset",
                             where() + "\nwant " + std::to_string(bad) + ", got " + std::to_string(r.offset));
        return 0;  // nothing is scanned
      }
      CLIPSTOCK_FUZZ_CHECK(r.kind == InputResult::Kind::kOk, "--listed: valid input refused", where());
      std::u16string_view rest = *text;
      for (;;) {
        const std::size_t lf = rest.find(u'\n');
        std::u16string_view line = rest.substr(0, lf);
        if (lf != std::u16string_view::npos && !line.empty() && line.back() == u'\r') line.remove_suffix(1);
        area.emplace_back(line);
        if (lf == std::u16string_view::npos) break;
        rest.remove_prefix(lf + 1);
      }
      continue;
    }
    std::vector<std::u16string> lines;
    const InputResult r = scan.Scan(source, lines);
    if (!text) {
      CLIPSTOCK_FUZZ_CHECK(r.kind == InputResult::Kind::kInvalidUtf8 && r.offset == bad && lines.empty(),
                           "invalid UTF-8 not reported at its offset",
                           where() + "\nwant " + std::to_string(bad) + ", got " + std::to_string(r.offset));
      continue;
    }
    const std::vector<std::u16string> want = scanner.NewLines(*text, area);
    CLIPSTOCK_FUZZ_CHECK(r.kind == InputResult::Kind::kOk && lines == want,
                         "the result lines differ from the scan of the whole input",
                         where() + "\narea:\n" + clipstock::fuzz::ShownLines(area) + "got:\n" +
                             clipstock::fuzz::ShownLines(lines) + "want:\n" + clipstock::fuzz::ShownLines(want));
    area.insert(area.end(), want.begin(), want.end());
  }
  return 0;
}
