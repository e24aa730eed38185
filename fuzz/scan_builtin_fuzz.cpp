// Fuzz target: the scan on the built-in table against the oracle, with random output areas.
//
// The input is sections separated by 0xFF: a clipboard text, then the output area's lines
// separated by 0xFE, then further clipboard texts scanned against the same, growing area.
// Inside a section, a byte t below 0x80 takes the next two bytes as a row (r = (b1 << 8 | b2)
// mod the row count) and adds, by t % 8: the row's name (0-2), a prefix of it (3), a suffix
// (4), the name with one unit changed (5), the row's result line (6), the name's last unit
// and the next row's name (7). A byte from 0x80 to 0xFD adds one unit of a small set
// (spaces, NUL, A and Ａ, *ST, a lone surrogate, CR and LF, the result line's characters).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "core/stock_table.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/oracle_calls.h"

namespace {

using namespace std::string_view_literals;

constexpr std::u16string_view kUnits =
    u" \0A\uFF21*ST\xD800\xDC00\r\n\u80A1\u7968\uFF1A\u4EE3\u7801"
    u"0123456789\u94F6\u884C\u4E2D\u56FD\u80A1\u4EFD\u79D1\u6280"sv;  // 银行 中国 股份 科技

std::u16string Piece(std::string_view& in, std::size_t limit) {
  std::u16string out;
  const std::span<const std::u16string_view> names = clipstock::StockTable::Names();
  const std::span<const std::u16string_view> codes = clipstock::StockTable::Codes();
  while (!in.empty() && out.size() < limit) {
    const auto t = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);
    if (t >= 0x80) {
      out += kUnits[(t - 0x80) % kUnits.size()];
      continue;
    }
    std::size_t r = 0;
    for (int k = 0; k < 2 && !in.empty(); ++k) {
      r = r << 8 | static_cast<unsigned char>(in[0]);
      in.remove_prefix(1);
    }
    r %= names.size();
    const std::u16string_view name = names[r];
    const std::size_t cut = (t >> 3) % name.size();
    switch (t % 8) {
      case 3:
        out += name.substr(0, cut + 1);
        break;
      case 4:
        out += name.substr(cut);
        break;
      case 5: {
        std::u16string changed(name);
        changed[cut] = kUnits[(t >> 3) % kUnits.size()];
        out += changed;
        break;
      }
      case 6:
        out += clipstock::ResultLine(name, codes[r]);
        break;
      case 7:
        out += name.back();
        out += names[(r + 1) % names.size()];
        break;
      default:
        out += name;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const clipstock::StockScanner& scanner = clipstock::StockScanner::BuiltIn();
  const std::span<const std::u16string_view> names = clipstock::StockTable::Names();
  const std::span<const std::u16string_view> codes = clipstock::StockTable::Codes();
  const std::vector<std::string_view> sections =
      clipstock::fuzz::Split(std::string_view(reinterpret_cast<const char*>(data), size), '\xFF');

  std::vector<std::u16string> area;
  if (sections.size() > 1) {
    for (std::string_view line : clipstock::fuzz::Split(sections[1], '\xFE')) area.push_back(Piece(line, 200));
  }
  std::vector<std::u16string> oracleArea = area;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (s == 1) continue;  // the area
    std::string_view in = sections[s];
    const std::u16string clip = Piece(in, 600);
    const std::vector<std::u16string> got = scanner.NewLines(clip, area);
    const std::vector<std::u16string> want = clipstock::fuzz::OracleLines(names, codes, clip, oracleArea);
    CLIPSTOCK_FUZZ_CHECK(got == want, "NewLines differs from the oracle on the built-in table",
                         "clip: " + clipstock::fuzz::Shown(clip) + "\narea:\n" + clipstock::fuzz::ShownLines(area) +
                             "got:\n" + clipstock::fuzz::ShownLines(got) + "want:\n" + clipstock::fuzz::ShownLines(want));
    area.insert(area.end(), got.begin(), got.end());
  }
  return 0;
}
