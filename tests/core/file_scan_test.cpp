// clipstock-scan's reading, decoding and scanning in blocks (FileScan), against the same work
// done on each input whole, for every block size from 1 to 9 bytes and reads that return
// fewer bytes than asked: names, UTF-8 sequences and CR LF cut at every boundary.
#include "tools/clipstock-scan/file_scan.h"

#include "tools/clipstock-scan/file_source.h"
#include "tools/clipstock-scan/saved_scanner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "core/stock_table.h"
#include "core/utf.h"

namespace clipstock::cli {
namespace {

// The two ways an input is matched: on its UTF-8 bytes (from an input size of 0) and decoded
// to UTF-16 (never on its bytes).
constexpr std::uint64_t kBothWays[] = {0, ~std::uint64_t{0}};
std::string Way(std::uint64_t bytesFrom) { return bytesFrom == 0 ? "on the bytes" : "decoded"; }

// Its size is known, as a regular file's is.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string_view bytes, std::size_t most) : bytes_(bytes), most_(most) {}
  std::ptrdiff_t Read(char* buffer, std::size_t size, int*) override {
    const std::size_t n = std::min({size, bytes_.size(), most_});
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }
  std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t most_;
};

// The lines of a --listed input: split at LF, a CR before the LF dropped.
std::vector<std::u16string> Lines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  for (;;) {
    const std::size_t lf = text.find(u'\n');
    std::u16string_view line = text.substr(0, lf);
    if (lf != std::u16string_view::npos && !line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::u16string_view::npos) return lines;
    text.remove_prefix(lf + 1);
  }
}

std::u16string Decoded(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return *utf::FromUtf8(bytes);
}

using namespace std::string_literals;

struct Case {
  const char* what;
  std::string listed;  // empty: no --listed input
  std::vector<std::string> inputs;
};

TEST(FileScan, BlocksGiveTheResultOfWholeInputs) {
  const Case cases[] = {
      {"names in table order", "", {"万科Ａ与平安银行，东方通信；柳工"}},
      {"a byte order mark", "", {"\xEF\xBB\xBF铁流股份", "\xEF\xBB\xBF", "", "\xEF\xBB\xBF\xEF\xBB\xBF柳工"}},
      {"the area across inputs", "", {"平安银行", "平安银行东方通", "东方通信"}},
      {"--listed lines joined", "股票：平安\r\n银行\r\n东方通信\r", {"平安银行东方通万科Ａ"}},
      {"--listed CR kept before other units", "平安\r银行\r\r\n万科", {"平安银行万科Ａ"}},
      {"--listed tail joins the next line", "abc平安银", {"行平安银行东方通"}},
      {"--listed with a BOM and NUL", "\xEF\xBB\xBF柳\0工"s, {"柳工\0平安银行"s}},
      {"--listed empty lines", "\n\n\r\n", {"平安银行"}},
      {"the longest names", "", {"*ST东海A与S*ST前锋", "S*ST前锋"}},
      {"--listed longest names split", "*ST东\r\n海\nS*ST前\n", {"*ST东海A，S*ST前锋"}},
  };
  const StockScanner& scanner = StockScanner::BuiltIn();
  for (const Case& c : cases) {
    for (std::size_t block = 1; block <= 9; ++block) {
      for (const std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{1000}}) {
        for (const std::uint64_t way : kBothWays) {
          SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block) + ", reads of at most " +
                       std::to_string(most) + ", " + Way(way));
          FileScan scan(StockTable::Names(), StockTable::Codes(), block, way);
          std::vector<std::u16string> area;
          if (!c.listed.empty()) {
            MemorySource source(c.listed, most);
            ASSERT_EQ(scan.LoadListed(source).kind, InputResult::Kind::kOk);
            area = Lines(Decoded(c.listed));
          }
          for (const std::string& input : c.inputs) {
            MemorySource source(input, most);
            std::vector<std::u16string> lines;
            ASSERT_EQ(scan.Scan(source, lines).kind, InputResult::Kind::kOk);
            const std::vector<std::u16string> want = scanner.NewLines(Decoded(input), area);
            EXPECT_EQ(lines, want);
            area.insert(area.end(), want.begin(), want.end());
          }
        }
      }
    }
  }
}

// A code with an unpaired surrogate makes a result line that UTF-8 cannot hold (it would
// become U+FFFD): the area is then searched as UTF-16, so that a name U+FFFD is not found in it.
TEST(FileScan, CodeWithALoneSurrogateStaysOutOfTheAreaOnTheBytes) {
  const std::u16string_view names[] = {u"ab", u"\uFFFD"};
  const std::u16string_view codes[] = {u"\xD800", u"2"};
  for (const std::uint64_t way : kBothWays) {
    SCOPED_TRACE(Way(way));
    FileScan scan(names, codes, 4, way);
    MemorySource source("ab\xEF\xBF\xBD", 1000);  // ab, U+FFFD
    std::vector<std::u16string> lines;
    ASSERT_EQ(scan.Scan(source, lines).kind, InputResult::Kind::kOk);
    EXPECT_EQ(lines, (std::vector<std::u16string>{ResultLine(u"ab", u"\xD800"), ResultLine(u"\uFFFD", u"2")}));
  }
}

// The byte scanner that the build saved and clipstock-scan loads is the built-in listing's.
TEST(FileScan, SavedScannerIsTheBuiltInListings) {
  const std::string_view saved = SavedBuiltInScanner();
  if (saved.empty()) GTEST_SKIP() << "a cross-build saves no scanner; clipstock-scan builds it";
  EXPECT_EQ(saved, Utf8Scanner(StockTable::Names()).Save());
}

// A listing with a name that holds a lone surrogate is matched on the decoded text, where the
// name can be half of a surrogate pair, which no UTF-8 byte string shows; in blocks of any size.
TEST(FileScan, NameWithALoneSurrogateMatchesHalfOfAPair) {
  const std::u16string_view names[] = {u"\xD83D", u"平安", u"x\xDE00y"};
  const std::u16string_view codes[] = {u"1", u"2", u"3"};
  for (std::size_t block = 1; block <= 9; ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    FileScan scan(names, codes, block, 0);              // a listing that only UTF-16 can match is decoded
    MemorySource source("平安\xF0\x9F\x98\x80", 1000);  // 平安😀: D83D DE00 after 平安
    std::vector<std::u16string> lines;
    ASSERT_EQ(scan.Scan(source, lines).kind, InputResult::Kind::kOk);
    EXPECT_EQ(lines, (std::vector<std::u16string>{ResultLine(u"\xD83D", u"1"), ResultLine(u"平安", u"2")}));
  }
}

// An invalid input is reported at the offset of its first invalid sequence (the byte order
// mark counted), adds nothing to the area, and the next input is scanned as usual.
TEST(FileScan, InvalidInputIsReportedAtItsOffsetAndChangesNothing) {
  const struct {
    std::string bytes;
    std::uint64_t offset;
  } cases[] = {
      {"平安\xFF银行", 6},
      {"\xEF\xBB\xBF\x80", 3},
      {"\xEF\xBB", 0},
      {"平安银行\xE4\xB8", 12},
      {"ab\xE4\xB8\x41", 2},
      {"平安银行\xED\xA0\x80", 12},
      {"\xF0\x9F\x98\x80\xF4\x90\x80\x80", 4},
  };
  for (const auto& c : cases) {
    for (std::size_t block = 1; block <= 9; ++block) {
      for (const std::uint64_t way : kBothWays) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", block " + std::to_string(block) + ", " + Way(way));
        FileScan scan(StockTable::Names(), StockTable::Codes(), block, way);
        MemorySource bad(c.bytes, 3);
        std::vector<std::u16string> lines;
        const InputResult r = scan.Scan(bad, lines);
        EXPECT_EQ(r.kind, InputResult::Kind::kInvalidUtf8);
        EXPECT_EQ(r.offset, c.offset);
        EXPECT_TRUE(lines.empty());
        MemorySource good("平安银行", 3);
        ASSERT_EQ(scan.Scan(good, lines).kind, InputResult::Kind::kOk);
        EXPECT_EQ(lines, std::vector<std::u16string>{ResultLine(u"平安银行", u"000001")});
        MemorySource listed(c.bytes, 2);
        EXPECT_EQ(scan.LoadListed(listed).offset, c.offset);
      }
    }
  }
}

// A read error ends the input at once.
TEST(FileScan, ReadErrorIsReported) {
  class Failing final : public ByteSource {
   public:
    std::ptrdiff_t Read(char* buffer, std::size_t size, int* error) override {
      if (calls_++ == 0 && size > 0) {
        buffer[0] = 'a';
        return 1;
      }
      *error = 5;
      return -1;
    }
    std::optional<std::uint64_t> Size() const override { return 100; }

   private:
    int calls_ = 0;
  };
  for (const std::uint64_t way : kBothWays) {
    SCOPED_TRACE(Way(way));
    FileScan scan(StockTable::Names(), StockTable::Codes(), 4, way);
    Failing source;
    std::vector<std::u16string> lines;
    const InputResult r = scan.Scan(source, lines);
    EXPECT_EQ(r.kind, InputResult::Kind::kReadError);
    EXPECT_EQ(r.error, 5);
  }
}

#ifndef _WIN32
// A file of `bytes` in the test's temporary directory, open for reading (the descriptor).
class TempFile {
 public:
  explicit TempFile(std::string_view bytes) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/clipstock-file-source-XXXXXX";
    const int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    fd_ = open(path_.c_str(), O_RDONLY);
  }
  ~TempFile() { unlink(path_.c_str()); }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// A regular file is lent in windows of whole pages, and the scan of it is the scan of its bytes;
// what the file gained after it was opened is read after the windows.
TEST(FileSource, LendsARegularFileInWindows) {
  const long page = sysconf(_SC_PAGESIZE);
  std::string text;
  while (text.size() < static_cast<std::size_t>(3 * page + 100)) text += "行情平安银行，万科Ａ与东方通信。";
  TempFile file(text);
  FileSource source(file.Fd(), true, 1);  // one page a window
  std::string lent;
  int error = 0;
  for (;;) {
    const char* data = nullptr;
    const std::ptrdiff_t n = source.Lend(&data, &error);
    ASSERT_NE(n, -1);
    if (n == ByteSource::kNoLoan) break;
    ASSERT_LE(n, page);
    lent.append(data, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(lent, text);
  {  // the file grows: the rest comes through Read
    const int fd = open(file.Path().c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(fd, "柳工", 6), 6);
    close(fd);
  }
  char rest[16];
  EXPECT_EQ(source.Read(rest, sizeof rest, &error), 6);
  EXPECT_EQ(std::string_view(rest, 6), "柳工");

  TempFile again(text + "柳工");
  FileSource mapped(again.Fd(), true, 1);
  FileScan scan(StockTable::Names(), StockTable::Codes(), FileScan::kDefaultBlockBytes, 0);
  std::vector<std::u16string> lines;
  ASSERT_EQ(scan.Scan(mapped, lines).kind, InputResult::Kind::kOk);
  EXPECT_EQ(lines, StockScanner::BuiltIn().NewLines(Decoded(text + "柳工"), {}));
}

// A file that shrinks while a window of it is lent: the pages past its new end read as zeros
// instead of ending the process, and the input ends with a read error.
TEST(FileSource, FileThatShrinksWhileLentIsAReadError) {
  const long page = sysconf(_SC_PAGESIZE);
  TempFile file(std::string(static_cast<std::size_t>(4 * page), 'a'));
  FileSource source(file.Fd(), true, static_cast<std::size_t>(4 * page));
  const char* data = nullptr;
  int error = 0;
  ASSERT_EQ(source.Lend(&data, &error), 4 * page);
  ASSERT_EQ(truncate(file.Path().c_str(), 10), 0);
  EXPECT_EQ(data[5], 'a');
  EXPECT_EQ(data[2 * page + 5], '\0');  // would have been SIGBUS
  EXPECT_EQ(source.Lend(&data, &error), -1);
  EXPECT_EQ(error, EIO);
}
#endif

}  // namespace
}  // namespace clipstock::cli
