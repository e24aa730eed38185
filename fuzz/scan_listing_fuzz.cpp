// Fuzz target: the scan on small listings built from the input, against the oracle (the
// literal per-row algorithm), over several polls that share one output area; and the scan of
// the same texts' UTF-8 bytes (Utf8Scanner), where the listing has no lone surrogate.
//
// Every byte below 0xFC is one code unit of a tiny alphabet (byte % 16), so that names nest,
// overlap and repeat, and hold NUL, lone surrogates and the result line's own characters.
// The bytes from 0xFC up structure the input:
//   listing 0xFF clip 0xFF area 0xFF clip 0xFF clip ...
//   listing: rows separated by 0xFE, each `name 0xFD code` (a row without 0xFD has an empty
//            code); at most 16 rows, names cut to 8 units
//   area:    lines separated by 0xFE
//   0xFC inside a clip text or an area line stands for a unit of the text repeated
//   (the units since the start of the piece), for longer texts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "core/utf.h"
#include "core/utf8/scanner.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/oracle_calls.h"

namespace {

constexpr char16_t kAlphabet[16] = {
    u'\u7532', u'\u4E59', u'\u4E19', u'a',       // 甲 乙 丙 a
    u'\0',     u'\xD800', u'\xDC00', u'\u80A1',  // NUL, lone high and low surrogate, 股
    u'\u7968', u'\uFF1A', u'\u4EE3', u'\u7801',  // 票 ： 代 码
    u' ',      u'0',      u'\r',     u'\n',
};

std::u16string Units(std::string_view bytes, std::size_t limit = 4096) {
  std::u16string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0xFC) {
      out += std::u16string(out);  // doubles what there is: long texts from short inputs
    } else if (b < 0xFC) {
      out += kAlphabet[b % 16];
    }
    if (out.size() >= limit) {
      out.resize(limit);
      break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> sections = clipstock::fuzz::Split(input, '\xFF');

  std::vector<std::u16string> nameStore, codeStore;
  for (const std::string_view row : clipstock::fuzz::Split(sections[0], '\xFE')) {
    if (nameStore.size() == 16) break;
    const std::size_t mid = row.find('\xFD');
    std::u16string name = Units(row.substr(0, mid));
    if (name.size() > 8) name.resize(8);
    nameStore.push_back(std::move(name));
    codeStore.push_back(mid == std::string_view::npos ? std::u16string() : Units(row.substr(mid + 1), 8));
  }
  std::vector<std::u16string_view> names(nameStore.begin(), nameStore.end());
  std::vector<std::u16string_view> codes(codeStore.begin(), codeStore.end());
  const clipstock::StockScanner scanner(names, codes);
  const clipstock::Utf8Scanner bytes(names);

  const auto listing = [&] {  // only for a report
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      out += "  " + clipstock::fuzz::Shown(names[i]) + " | " + clipstock::fuzz::Shown(codes[i]) + "\n";
    }
    return out;
  };

  std::vector<std::u16string> area;
  std::vector<std::u16string> oracleArea;
  if (sections.size() > 2) {
    for (const std::string_view line : clipstock::fuzz::Split(sections[2], '\xFE'))
      area.push_back(Units(line, 256));
    oracleArea = area;
  }
  for (std::size_t s = 1; s < sections.size(); ++s) {
    if (s == 2) continue;  // the area
    const std::u16string clip = Units(sections[s]);

    const std::vector<std::size_t> wantRows = clipstock::fuzz::OracleRows(names, clip);
    const std::vector<std::size_t> rows = scanner.RowsIn(clip);
    CLIPSTOCK_FUZZ_CHECK(rows == wantRows, "RowsIn differs from the per-row search",
                         "listing:\n" + listing() + "clip: " + clipstock::fuzz::Shown(clip));

    if (bytes.Exact()) {  // the text as UTF-8 (lone surrogates as U+FFFD), and what it decodes to
      const std::string utf8 = clipstock::utf::ToUtf8(clip);
      clipstock::Utf8Scanner::Found found(bytes);
      bytes.Scan(utf8, found);
      const std::u16string decoded = clipstock::utf::FromUtf8Lenient(utf8);
      CLIPSTOCK_FUZZ_CHECK(found.Rows() == clipstock::fuzz::OracleRows(names, decoded),
                           "Utf8Scanner differs from the per-row search",
                           "listing:\n" + listing() + "clip: " + clipstock::fuzz::Shown(decoded));
    }

    const std::vector<std::u16string> got = scanner.NewLines(clip, area);
    const std::vector<std::u16string> want = clipstock::fuzz::OracleLines(names, codes, clip, oracleArea);
    CLIPSTOCK_FUZZ_CHECK(got == want, "NewLines differs from the oracle",
                         "listing:\n" + listing() + "clip: " + clipstock::fuzz::Shown(clip) + "\narea:\n" +
                             clipstock::fuzz::ShownLines(area) + "got:\n" + clipstock::fuzz::ShownLines(got) +
                             "want:\n" + clipstock::fuzz::ShownLines(want));
    area.insert(area.end(), got.begin(), got.end());
  }
  return 0;
}
