// clipstock-scan: runs the core scan over files. See Usage() below.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scan.h"
#include "core/stock_table.h"
#include "core/utf.h"
#include "tools/clipstock-scan/file_scan.h"
#include "tools/clipstock-scan/file_source.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr const char* kProgram = "clipstock-scan";
constexpr const char* kVersion = "clipstock-scan " CLIPSTOCK_VERSION "\n";

constexpr const char* kUsage =
    "Usage: clipstock-scan [--listed FILE] [FILE...]\n"
    "\n"
    "Finds the short names of the built-in stocks in each FILE, as the clipboard monitor\n"
    "does with a copied text, and writes one result line per newly found stock.\n"
    "\n"
    "Each FILE (standard input when no FILE is given, or for -) is read as UTF-8 (a\n"
    "leading byte order mark is skipped) and scanned as one clipboard text, in the order\n"
    "given, against one output area. Every code unit is scanned, NUL included. Inputs are\n"
    "read and scanned in blocks, so an input of any size can be scanned. A file in another\n"
    "encoding must be converted first: iconv -f GBK -t UTF-8 FILE | clipstock-scan\n"
    "The output area starts empty, or holds the lines of the --listed FILE (UTF-8, lines\n"
    "split at LF, a CR before the LF dropped). A stock is skipped when its name already\n"
    "occurs in the output area, whose lines are joined with no separator; each result line\n"
    "is added to the area, so later inputs see it.\n"
    "\n"
    "Result lines are written to standard output as UTF-8, each followed by LF, when the\n"
    "input they were found in ends (an input that never ends gives no line).\n"
    "\n"
    "Options:\n"
    "  --listed FILE  start with the lines of FILE in the output area\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --             end of options; later arguments are files\n"
    "\n"
    "Exit status: 0 if at least one line was written, 1 if none, 2 if an input could not\n"
    "be read or was not valid UTF-8 (the message gives the zero-based byte offset of the\n"
    "first invalid sequence; the other inputs are still scanned), if the --listed FILE\n"
    "could not be read or decoded (nothing is scanned), if the arguments are wrong, if\n"
    "memory ran out, or if standard output could not be written.\n";

struct Input {
  std::string display;  // the name in messages (UTF-8)
  std::filesystem::path path;
  bool isStdin = false;
};

void Error(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

int UsageError(const std::string& message) {
  Error(message);
  std::fprintf(stderr,
               "Usage: clipstock-scan [--listed FILE] [FILE...]\n"
               "Try 'clipstock-scan --help' for more information.\n");
  return 2;
}

// Opens an input: its file descriptor, or -1 after a message when it cannot be opened.
int OpenInput(const Input& input) {
  if (input.isStdin) return 0;
#ifdef _WIN32
  const int fd = _wopen(input.path.c_str(), _O_RDONLY | _O_BINARY);
#else
  const int fd = ::open(input.path.c_str(), O_RDONLY);
#endif
  if (fd < 0) Error(input.display + ": cannot open: " + std::strerror(errno));
  return fd;
}

// Opens one input and reads it with `action`; false after a message when it cannot be read or
// is not UTF-8.
template <class Action>
bool ReadInput(const Input& input, Action&& action) {
  const int fd = OpenInput(input);
  if (fd < 0) return false;
  clipstock::cli::FileSource source(fd, !input.isStdin);
  const clipstock::cli::InputResult r = action(source);
  using Kind = clipstock::cli::InputResult::Kind;
  if (r.kind == Kind::kReadError) {
    Error(input.display + ": cannot read: " + std::strerror(r.error));
    return false;
  }
  if (r.kind == Kind::kInvalidUtf8) {
    Error(input.display + ": invalid UTF-8 at byte offset " + std::to_string(r.offset));
    return false;
  }
  return true;
}

// Writes to standard output and flushes it; false after a message when that fails.
bool WriteOut(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0) {
    return true;
  }
  const int err = errno;
  Error(std::string("cannot write to standard output: ") + (err != 0 ? std::strerror(err) : "write failed"));
  return false;
}

int Run(const std::vector<Input>& args) {
  std::optional<Input> listed;
  std::vector<Input> inputs;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i].display;
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      return WriteOut(kUsage) ? 0 : 2;
    } else if (options && a == "--version") {
      return WriteOut(kVersion) ? 0 : 2;
    } else if (options && (a == "--listed" || a.rfind("--listed=", 0) == 0)) {
      if (listed) return UsageError("--listed given more than once");
      Input file;
      if (a == "--listed") {
        if (i + 1 >= args.size()) return UsageError("option '--listed' needs a FILE");
        file = args[++i];
      } else {
        file.display = a.substr(std::strlen("--listed="));
        file.path = std::filesystem::path(args[i].path.native().substr(std::strlen("--listed=")));
      }
      if (file.display == "-") {
        file.isStdin = true;
        file.display = "(standard input)";
      }
      listed = file;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option '" + a + "'");
    } else if (a == "-") {
      inputs.push_back(Input{"(standard input)", {}, true});
    } else {
      inputs.push_back(args[i]);
    }
  }
  if (inputs.empty()) inputs.push_back(Input{"(standard input)", {}, true});

  clipstock::cli::FileScan scan(clipstock::StockTable::Names(), clipstock::StockTable::Codes());
  if (listed && !ReadInput(*listed, [&](auto& source) { return scan.LoadListed(source); })) {
    return 2;
  }
  bool failed = false;
  bool wrote = false;
  std::vector<std::u16string> lines;
  for (const Input& input : inputs) {
    if (!ReadInput(input, [&](auto& source) { return scan.Scan(source, lines); })) {
      failed = true;
      continue;
    }
    if (lines.empty()) continue;
    std::string out;
    for (const std::u16string& line : lines) {
      out += clipstock::utf::ToUtf8(line);
      out += '\n';
    }
    wrote = true;
    if (!WriteOut(out)) return 2;
  }
  return failed ? 2 : wrote ? 0 : 1;
}

// When memory runs out: the message and status 2, without anything that needs memory (an
// exception might not even be allocated). Lines already written stay written.
[[noreturn]] void OutOfMemory() {
  std::fputs("clipstock-scan: out of memory\n", stderr);
  std::fflush(stdout);
  std::_Exit(2);
}

// Run, with running out of memory reported as a failure of its own rather than an abort.
int RunGuarded(const std::vector<Input>& args) {
  std::set_new_handler(OutOfMemory);
  try {
    return Run(args);
  } catch (const std::bad_alloc&) {
    Error("out of memory");
    return 2;
  }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::set_new_handler(OutOfMemory);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<Input> args;
  for (int i = 1; i < argc; ++i) {
    std::u16string wide;
    for (const wchar_t* w = argv[i]; *w != 0; ++w) wide.push_back(static_cast<char16_t>(*w));
    args.push_back(Input{clipstock::utf::ToUtf8(wide), std::filesystem::path(argv[i]), false});
  }
  return RunGuarded(args);
}
#else
int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  std::vector<Input> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(Input{argv[i], std::filesystem::path(argv[i]), false});
  }
  return RunGuarded(args);
}
#endif
