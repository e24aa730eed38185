// Run by the build: writes a C++ source that holds the built-in listing's Utf8Scanner as
// Utf8Scanner::Save gives it, with SavedBuiltInScanner() returning it (saved_scanner.h).
//
//   clipstock-save-scanner OUTPUT.cpp
#include <cstdio>
#include <string>

#include "core/stock_table.h"
#include "core/utf8/scanner.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clipstock-save-scanner OUTPUT.cpp\n");
    return 2;
  }
  const std::string saved = clipstock::Utf8Scanner(clipstock::StockTable::Names()).Save();
  std::string out =
      "// Made by clipstock-save-scanner at build time: the built-in listing's Utf8Scanner.\n"
      "#include \"tools/clipstock-scan/saved_scanner.h\"\n\n"
      "namespace clipstock::cli {\nnamespace {\nalignas(8) const unsigned char kSaved[] = {\n";
  for (std::size_t i = 0; i < saved.size(); ++i) {
    out += std::to_string(static_cast<unsigned char>(saved[i]));
    out += (i % 32 == 31) ? ",\n" : ",";
  }
  out +=
      "};\n}  // namespace\n\nstd::string_view SavedBuiltInScanner() {\n"
      "  return {reinterpret_cast<const char*>(kSaved), sizeof kSaved};\n}\n\n}  // namespace clipstock::cli\n";
  const std::string temporary = std::string(argv[1]) + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0 ||
      std::rename(temporary.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
