// clipstock-scan: runs the core scan over files. See Usage() below.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scan.h"
#include "core/utf.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* kProgram = "clipstock-scan";

constexpr const char* kUsage =
    "Usage: clipstock-scan [--listed FILE] [FILE...]\n"
    "\n"
    "Finds the short names of the built-in stocks in each FILE, as the clipboard monitor\n"
    "does with a copied text, and writes one result line per newly found stock.\n"
    "\n"
    "Each FILE (standard input when no FILE is given, or for -) is read whole as UTF-8\n"
    "(a leading byte order mark is skipped) and scanned as one clipboard text, in the\n"
    "order given, against one output area. Every code unit is scanned, NUL included.\n"
    "The output area starts empty, or holds the lines of the --listed FILE (UTF-8, lines\n"
    "split at LF, a CR before the LF dropped). A stock is skipped when its name already\n"
    "occurs in the output area, whose lines are joined with no separator; each result line\n"
    "is added to the area, so later inputs see it.\n"
    "\n"
    "Result lines are written to standard output as UTF-8, each followed by LF, as soon\n"
    "as their input has been scanned.\n"
    "\n"
    "Options:\n"
    "  --listed FILE  start with the lines of FILE in the output area\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --             end of options; later arguments are files\n"
    "\n"
    "Exit status: 0 if at least one line was written, 1 if none, 2 if an input could not\n"
    "be read or was not valid UTF-8 (the message gives the zero-based byte offset of the\n"
    "first invalid sequence; the other inputs are still scanned), if the --listed FILE\n"
    "could not be read or decoded (nothing is scanned), or if the arguments are wrong.\n";

struct Input {
  std::string display;  // the name in messages (UTF-8)
  std::filesystem::path path;
  bool isStdin = false;
};

void Error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

int UsageError(const std::string& message) {
  Error(message);
  std::fprintf(stderr, "Usage: clipstock-scan [--listed FILE] [FILE...]\n"
                       "Try 'clipstock-scan --help' for more information.\n");
  return 2;
}

// Reads a file (or standard input) whole. On failure returns nullopt after a message.
std::optional<std::string> ReadAll(const Input& input) {
  std::FILE* f = nullptr;
  if (input.isStdin) {
    f = stdin;
  } else {
#ifdef _WIN32
    f = _wfopen(input.path.c_str(), L"rb");
#else
    f = std::fopen(input.path.c_str(), "rb");
#endif
    if (f == nullptr) {
      Error(input.display + ": cannot open: " + std::strerror(errno));
      return std::nullopt;
    }
  }
  std::string data;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
    data.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  if (input.isStdin) {
    std::clearerr(f);
  } else {
    std::fclose(f);
  }
  if (failed) {
    Error(input.display + ": cannot read: " + std::strerror(err));
    return std::nullopt;
  }
  return data;
}

// Decodes a whole input as UTF-8 after its optional byte order mark. On failure returns
// nullopt after a message that names the file and the byte offset.
std::optional<std::u16string> Decode(const Input& input, std::string_view bytes) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t skip = 0;
  if (bytes.substr(0, kBom.size()) == kBom) skip = kBom.size();
  std::size_t bad = 0;
  std::optional<std::u16string> text = clipstock::utf::FromUtf8(bytes.substr(skip), &bad);
  if (!text) {
    Error(input.display + ": invalid UTF-8 at byte offset " + std::to_string(skip + bad));
  }
  return text;
}

bool WriteAll(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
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
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    } else if (options && a == "--version") {
      std::printf("%s %s\n", kProgram, CLIPSTOCK_VERSION);
      return std::fflush(stdout) == 0 ? 0 : 2;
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

  std::vector<std::u16string> area;
  if (listed) {
    const std::optional<std::string> bytes = ReadAll(*listed);
    if (!bytes) return 2;
    const std::optional<std::u16string> text = Decode(*listed, *bytes);
    if (!text) return 2;
    std::u16string_view rest = *text;
    for (;;) {
      const std::size_t lf = rest.find(u'\n');
      std::u16string_view line = rest.substr(0, lf);
      if (lf != std::u16string_view::npos && !line.empty() && line.back() == u'\r') {
        line.remove_suffix(1);
      }
      area.emplace_back(line);
      if (lf == std::u16string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  }

  const clipstock::StockScanner& scanner = clipstock::StockScanner::BuiltIn();
  bool failed = false;
  bool wrote = false;
  for (const Input& input : inputs) {
    const std::optional<std::string> bytes = ReadAll(input);
    if (!bytes) {
      failed = true;
      continue;
    }
    const std::optional<std::u16string> text = Decode(input, *bytes);
    if (!text) {
      failed = true;
      continue;
    }
    std::string out;
    for (std::u16string& line : scanner.NewLines(*text, area)) {
      out += clipstock::utf::ToUtf8(line);
      out += '\n';
      area.push_back(std::move(line));
      wrote = true;
    }
    if (!WriteAll(out) || std::fflush(stdout) != 0) {
      Error(std::string("cannot write to standard output: ") + std::strerror(errno));
      return 2;
    }
  }
  return failed ? 2 : wrote ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<Input> args;
  for (int i = 1; i < argc; ++i) {
    std::u16string wide;
    for (const wchar_t* w = argv[i]; *w != 0; ++w) wide.push_back(static_cast<char16_t>(*w));
    args.push_back(Input{clipstock::utf::ToUtf8(wide), std::filesystem::path(argv[i]), false});
  }
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<Input> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(Input{argv[i], std::filesystem::path(argv[i]), false});
  }
  return Run(args);
}
#endif
