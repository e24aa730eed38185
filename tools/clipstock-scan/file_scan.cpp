#include "tools/clipstock-scan/file_scan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/stock_table.h"
#include "tools/clipstock-scan/saved_scanner.h"

namespace clipstock::cli {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

// Collects the rows whose names occur in a text that arrives in pieces. Each piece is scanned
// after the last keep units of the text before it, so an occurrence that crosses a boundary
// (of at most keep + 1 units) lies inside one scanned stretch.
class FileScan::Finder {
 public:
  Finder(const StockScanner& scanner, std::size_t keep)
      : scanner_(scanner), keep_(keep), found_(scanner.RowCount(), false) {}

  // Room for `n` more units, right after the carried ones.
  char16_t* Room(std::size_t n) {
    if (buffer_.size() < carried_ + n) buffer_.resize(carried_ + n);
    return buffer_.data() + carried_;
  }

  // Scans the carried units and the `n` units just written to Room.
  void Commit(std::size_t n) {
    if (n == 0) return;
    const std::size_t size = carried_ + n;
    for (const std::size_t row : scanner_.RowsIn({buffer_.data(), size})) {
      if (!found_[row]) {
        found_[row] = true;
        rows_.push_back(row);
      }
    }
    carried_ = std::min(keep_, size);
    std::memmove(buffer_.data(), buffer_.data() + size - carried_, carried_ * sizeof(char16_t));
  }

  // The rows found, in table order.
  const std::vector<std::size_t>& Rows() {
    std::sort(rows_.begin(), rows_.end());
    return rows_;
  }
  // The last keep units of the text (all of it, when shorter).
  std::u16string_view Tail() const { return {buffer_.data(), carried_}; }

 private:
  const StockScanner& scanner_;
  std::size_t keep_;
  std::vector<char16_t> buffer_;
  std::size_t carried_ = 0;
  std::vector<bool> found_;
  std::vector<std::size_t> rows_;
};

// Collects the rows whose names occur in valid UTF-8 that arrives in pieces. Each piece is
// scanned on its own and, before it, the join of the text before it with the piece: the last
// keep bytes of that text, then the piece's first keep bytes. An occurrence that crosses the
// boundary (of at most keep + 1 bytes) lies inside the join.
class FileScan::ByteFinder {
 public:
  ByteFinder(const Utf8Scanner& scanner, std::size_t keep) : scanner_(scanner), keep_(keep), found_(scanner) {}

  void Feed(std::string_view piece) {
    if (keep_ != 0 && !tail_.empty()) {
      join_.assign(tail_).append(piece.substr(0, keep_));
      scanner_.Scan(join_, found_);
    }
    scanner_.Scan(piece, found_);
    if (piece.size() >= keep_) {
      tail_.assign(piece.substr(piece.size() - keep_));
    } else {
      tail_.append(piece);
      if (tail_.size() > keep_) tail_.erase(0, tail_.size() - keep_);
    }
  }
  std::vector<std::size_t> Rows() const { return found_.Rows(); }
  bool HasRow(std::size_t row) const { return found_.HasRow(row); }

 private:
  const Utf8Scanner& scanner_;
  std::size_t keep_;
  Utf8Scanner::Found found_;
  std::string tail_;
  std::string join_;
};

FileScan::FileScan(std::span<const std::u16string_view> names, std::span<const std::u16string_view> codes,
                   std::size_t blockBytes, std::uint64_t bytesFrom)
    : FileScan(names, codes, nullptr, nullptr, blockBytes, bytesFrom) {}

FileScan::FileScan(std::span<const std::u16string_view> names, std::span<const std::u16string_view> codes,
                   const StockScanner* unitsScanner, const Utf8Scanner* bytesScanner, std::size_t blockBytes,
                   std::uint64_t bytesFrom)
    : names_(names),
      codes_(codes),
      unitsScanner_(unitsScanner),
      bytesScanner_(bytesScanner),
      blockBytes_(std::max<std::size_t>(blockBytes, 1)),
      bytesFrom_(bytesFrom) {
  if (names.size() != codes.size())
    throw std::invalid_argument("FileScan: the name list and the code list differ in length");
  std::size_t longest = 0;
  bool lfInNames = false;
  for (const std::u16string_view name : names_) {
    longest = std::max(longest, name.size());
    lfInNames = lfInNames || name.find(u'\n') != std::u16string_view::npos;
  }
  keep_ = longest == 0 ? 0 : longest - 1;
  linesValid_ = std::all_of(codes_.begin(), codes_.end(), utf::IsValidUtf16) &&
                std::all_of(names_.begin(), names_.end(), utf::IsValidUtf16);
  // LF, which no name of a checked listing holds; otherwise the first unit that no name holds.
  separator_ = u'\n';
  if (lfInNames) {
    std::vector<bool> used(65536, false);
    for (const std::u16string_view name : names_) {
      for (const char16_t u : name) used[u] = true;
    }
    const auto unused = std::find(used.begin(), used.end(), false);
    if (unused == used.end()) throw std::invalid_argument("FileScan: the names use every code unit");
    separator_ = static_cast<char16_t>(unused - used.begin());
  }
}

FileScan::~FileScan() = default;

const StockScanner& FileScan::UnitsScanner() {
  if (unitsScanner_ == nullptr) {
    ownedUnits_ = std::make_unique<StockScanner>(names_, codes_);
    unitsScanner_ = ownedUnits_.get();
  }
  return *unitsScanner_;
}

const Utf8Scanner& FileScan::BytesScanner() {
  if (bytesScanner_ == nullptr) {
    const std::string_view saved = SavedBuiltInScanner();
    const bool builtIn =
        names_.data() == StockTable::Names().data() && names_.size() == StockTable::Names().size();
    ownedBytes_ = builtIn && !saved.empty() ? std::make_unique<Utf8Scanner>(Utf8Scanner::Load(saved))
                                            : std::make_unique<Utf8Scanner>(names_);
    bytesScanner_ = ownedBytes_.get();
  }
  return *bytesScanner_;
}

// Reads `source` in blocks and decodes each block into room(count) (room for `count` units),
// then calls done(units) with the number of units written. The byte order mark, when the
// input starts with one, is skipped; offsets count it.
template <class Room, class Done>
InputResult FileScan::Decode(ByteSource& source, Room&& room, Done&& done) {
  bytes_.resize(std::max(blockBytes_, kBom.size()));
  utf::Utf8Decoder decoder;
  std::size_t skipped = 0;
  for (bool start = true;; start = false) {
    // The first read goes on until the byte order mark can be told (three bytes).
    const std::size_t limit = start ? bytes_.size() : blockBytes_;
    std::size_t got = 0;
    bool end = false;
    do {
      int error = 0;
      const std::ptrdiff_t n = source.Read(bytes_.data() + got, limit - got, &error);
      if (n < 0) return {InputResult::Kind::kReadError, error, 0};
      end = n == 0;
      got += static_cast<std::size_t>(n);
    } while (start && !end && got < kBom.size());
    std::string_view block(bytes_.data(), got);
    if (start && block.substr(0, kBom.size()) == kBom) {
      skipped = kBom.size();
      block.remove_prefix(kBom.size());
    }
    if (!block.empty()) {
      const std::optional<std::size_t> units = decoder.Feed(block, room(utf::Utf8Decoder::MaxUnits(block.size())));
      if (!units) return {InputResult::Kind::kInvalidUtf8, 0, skipped + decoder.ErrorOffset()};
      done(*units);
    }
    if (end) break;
  }
  if (!decoder.Finish()) return {InputResult::Kind::kInvalidUtf8, 0, skipped + decoder.ErrorOffset()};
  return {};
}

InputResult FileScan::LoadListed(ByteSource& source) {
  // The output text is the lines joined: the text without its LFs and the CRs before them.
  Finder finder(UnitsScanner(), keep_);
  bool heldCr = false;  // a CR at the end of the last block, kept until the next unit is known
  const auto room = [&](std::size_t n) {
    if (units_.size() < n) units_.resize(n);
    return units_.data();
  };
  const InputResult result = Decode(source, room, [&](std::size_t n) {
    const char16_t* const units = units_.data();
    char16_t* out = finder.Room(n + 1);
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const char16_t u = units[i];
      if (heldCr) {
        heldCr = false;
        if (u == u'\n') continue;
        out[w++] = u'\r';
      }
      if (u == u'\r') {
        heldCr = true;
      } else if (u != u'\n') {
        out[w++] = u;
      }
    }
    finder.Commit(w);
  });
  if (result.kind != InputResult::Kind::kOk) return result;
  if (heldCr) {
    *finder.Room(1) = u'\r';
    finder.Commit(1);
  }
  // An area with the same text, as far as any name can tell: each name that occurs, then
  // the last units that a later line can join with.
  std::u16string line;
  for (const std::size_t row : finder.Rows()) line.append(names_[row]).push_back(separator_);
  line.append(finder.Tail());
  area_.clear();
  area_.push_back(std::move(line));
  return result;
}

// Reads `source` in blocks, validates each as UTF-8 and gives it to take(bytes), in pieces of
// at most kPieceBytes so that the validation and the scan of a piece find it in the cache. A
// byte order mark that starts the input is skipped (and counted in offsets).
template <class Take>
InputResult FileScan::Validate(ByteSource& source, Take&& take) {
  constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
  utf::Utf8Validator validator;
  std::uint64_t skipped = 0;
  char head[3];  // the first bytes, until the byte order mark can be told
  std::size_t headSize = 0;
  bool started = false;
  const auto check = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::string_view piece = bytes.substr(0, kPieceBytes);
      if (!validator.Feed(piece)) return false;
      take(piece);
      bytes.remove_prefix(piece.size());
    }
    return true;
  };
  const auto invalid = [&] {
    return InputResult{InputResult::Kind::kInvalidUtf8, 0, skipped + validator.ErrorOffset()};
  };
  bool lends = true;  // until the source says it does not
  for (;;) {
    int error = 0;
    const char* data = nullptr;
    std::ptrdiff_t n = lends ? source.Lend(&data, &error) : ByteSource::kNoLoan;
    if (n == ByteSource::kNoLoan) {
      lends = false;
      bytes_.resize(blockBytes_);  // a lent input needs no buffer
      n = source.Read(bytes_.data(), bytes_.size(), &error);
      data = bytes_.data();
    }
    if (n < 0) return {InputResult::Kind::kReadError, error, 0};
    std::string_view block(data, static_cast<std::size_t>(n));
    if (n == 0) break;
    if (!started) {
      const std::size_t more = std::min(kBom.size() - headSize, block.size());
      std::memcpy(head + headSize, block.data(), more);
      headSize += more;
      block.remove_prefix(more);
      if (headSize < kBom.size()) continue;
      started = true;
      if (std::string_view(head, headSize) == kBom) {
        skipped = kBom.size();
      } else if (!check({head, headSize})) {
        return invalid();
      }
    }
    if (!check(block)) return invalid();
  }
  if (!started && !check({head, headSize})) return invalid();  // fewer bytes than a byte order mark
  if (!validator.Finish()) return invalid();
  return {};
}

FileScan::ByteFinder& FileScan::AreaBytes() {
  if (areaBytes_ == nullptr) {
    areaBytes_ =
        std::make_unique<ByteFinder>(*bytesScanner_, std::max<std::size_t>(bytesScanner_->MaxBytes(), 1) - 1);
  }
  for (; areaBytesLines_ < area_.size(); ++areaBytesLines_) areaBytes_->Feed(utf::ToUtf8(area_[areaBytesLines_]));
  return *areaBytes_;
}

// The result lines of the found rows against the area, which gets them.
std::vector<std::u16string> FileScan::Append(const std::vector<std::size_t>& rows) {
  if (unitsScanner_ == nullptr && bytesScanner_ != nullptr && bytesScanner_->Exact() && linesValid_) {
    // Rows found on the bytes, and no scanner of the listing's UTF-16 (it would cost more to
    // build than the scan): the area's names are found on its UTF-8 bytes too, line by line
    // as the lines are added, which the lines, being valid UTF-16, keep exact. A row is added
    // unless its name occurs in the area, as the scan does.
    ByteFinder& area = AreaBytes();
    std::vector<std::u16string> lines;
    for (const std::size_t row : rows) {
      if (area.HasRow(row)) continue;
      std::u16string line = ResultLine(names_[row], codes_[row]);
      area.Feed(utf::ToUtf8(line));
      lines.push_back(std::move(line));
    }
    area_.insert(area_.end(), lines.begin(), lines.end());
    areaBytesLines_ = area_.size();
    return lines;
  }
  // A text in which exactly the found names occur gives the same result lines.
  std::u16string text;
  for (const std::size_t row : rows) text.append(names_[row]).push_back(separator_);
  if (text.empty()) return {};
  // (Rows found on the bytes come here only when a code holds an unpaired surrogate.)
  std::vector<std::u16string> lines = UnitsScanner().NewLines(text, area_);
  area_.insert(area_.end(), lines.begin(), lines.end());
  return lines;
}

InputResult FileScan::Scan(ByteSource& source, std::vector<std::u16string>& lines) {
  lines.clear();
  const std::optional<std::uint64_t> size = source.Size();
  if (size && *size >= bytesFrom_ && BytesScanner().Exact()) {
    const Utf8Scanner& bytes = BytesScanner();
    ByteFinder finder(bytes, std::max<std::size_t>(bytes.MaxBytes(), 1) - 1);
    const InputResult result = Validate(source, [&](std::string_view piece) { finder.Feed(piece); });
    if (result.kind == InputResult::Kind::kOk) lines = Append(finder.Rows());
    return result;
  }
  Finder finder(UnitsScanner(), keep_);
  const InputResult result = Decode(
      source, [&](std::size_t n) { return finder.Room(n); }, [&](std::size_t n) { finder.Commit(n); });
  if (result.kind == InputResult::Kind::kOk) lines = Append(finder.Rows());
  return result;
}

}  // namespace clipstock::cli
