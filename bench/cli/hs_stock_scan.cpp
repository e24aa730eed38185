// hs-stock-scan: the peer of clipstock-scan in its benchmark, a command line tool over
// Hyperscan with a saved (serialized) database.
//
//   hs-stock-scan --build DB        compiles the built-in table's names (UTF-8 literals, each
//                                   reported once) and saves the database to DB
//   hs-stock-scan DB FILE           loads DB, scans FILE's bytes in 1 MiB blocks in streaming
//                                   mode, and writes the result lines of the found rows in
//                                   table order, each skipped when its name is in the lines
//                                   written before it (the output area starts empty; the
//                                   lines are scanned as they are written, by a second stream)
//
// It scans the UTF-8 bytes as they are: a name's bytes can only match at character
// boundaries of valid UTF-8, so no decoding is needed for valid input, and it checks none
// (invalid input is clipstock-scan's business; the bench feeds valid text).
#include <hs/hs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.h"
#include "core/stock_table.h"
#include "core/utf.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "hs-stock-scan: %s\n", message.c_str());
  return 2;
}

int Build(const char* dbPath) {
  std::vector<std::string> names;
  for (const std::u16string_view name : clipstock::StockTable::Names()) names.push_back(clipstock::utf::ToUtf8(name));
  std::vector<const char*> expressions;
  std::vector<std::size_t> lengths;
  std::vector<unsigned> flags(names.size(), HS_FLAG_SINGLEMATCH);
  std::vector<unsigned> ids;
  for (std::size_t i = 0; i < names.size(); ++i) {
    expressions.push_back(names[i].data());
    lengths.push_back(names[i].size());
    ids.push_back(static_cast<unsigned>(i));
  }
  hs_database_t* db = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                           static_cast<unsigned>(names.size()), HS_MODE_STREAM, nullptr, &db,
                           &error) != HS_SUCCESS) {
    const std::string message = error != nullptr ? error->message : "compile failed";
    hs_free_compile_error(error);
    return Fail(message);
  }
  char* bytes = nullptr;
  std::size_t size = 0;
  if (hs_serialize_database(db, &bytes, &size) != HS_SUCCESS) return Fail("cannot serialize");
  std::FILE* f = std::fopen(dbPath, "wb");
  if (f == nullptr || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0) {
    return Fail(std::string("cannot write ") + dbPath);
  }
  std::free(bytes);
  hs_free_database(db);
  return 0;
}

int OnMatch(unsigned id, unsigned long long, unsigned long long, unsigned, void* context) {
  (*static_cast<std::vector<bool>*>(context))[id] = true;
  return 0;
}

int Scan(const char* dbPath, const char* path) {
  std::string saved;
  {
    std::FILE* f = std::fopen(dbPath, "rb");
    if (f == nullptr) return Fail(std::string("cannot open ") + dbPath);
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) saved.append(buffer, got);
    std::fclose(f);
  }
  hs_database_t* db = nullptr;
  if (hs_deserialize_database(saved.data(), saved.size(), &db) != HS_SUCCESS) return Fail("bad database");
  hs_scratch_t* scratch = nullptr;
  if (hs_alloc_scratch(db, &scratch) != HS_SUCCESS) return Fail("cannot allocate scratch");
  hs_stream_t* stream = nullptr;
  if (hs_open_stream(db, 0, &stream) != HS_SUCCESS) return Fail("cannot open a stream");

  const std::size_t rows = clipstock::StockTable::RowCount();
  std::vector<bool> found(rows, false);
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return Fail(std::string("cannot open ") + path);
  std::vector<char> block(1 << 20);
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) {
    if (hs_scan_stream(stream, block.data(), static_cast<unsigned>(got), 0, scratch, OnMatch, &found) != HS_SUCCESS) {
      return Fail("scan failed");
    }
  }
  std::fclose(f);
  hs_close_stream(stream, scratch, OnMatch, &found);

  // The per-row algorithm over the found rows. The output text (the lines joined with no
  // separator) is scanned as it grows, in a second stream of the same database, so a row is
  // skipped exactly when its name occurs in the lines before it, across their joins too.
  std::vector<bool> present(rows, false);
  hs_stream_t* output = nullptr;
  if (hs_open_stream(db, 0, &output) != HS_SUCCESS) return Fail("cannot open a stream");
  std::string out;
  for (std::size_t row = 0; row < rows; ++row) {
    if (!found[row] || present[row]) continue;
    const std::string line = clipstock::utf::ToUtf8(
        clipstock::ResultLine(clipstock::StockTable::Name(row), clipstock::StockTable::Code(row)));
    if (hs_scan_stream(output, line.data(), static_cast<unsigned>(line.size()), 0, scratch, OnMatch, &present) != HS_SUCCESS) {
      return Fail("scan failed");
    }
    out += line;
    out += '\n';
  }
  hs_close_stream(output, scratch, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  hs_free_scratch(scratch);
  hs_free_database(db);
  return out.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--build") == 0) return Build(argv[2]);
  if (argc == 3) return Scan(argv[1], argv[2]);
  return Fail("usage: hs-stock-scan --build DB | hs-stock-scan DB FILE");
}
