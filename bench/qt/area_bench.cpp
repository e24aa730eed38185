// Benchmark: the Linux program's first poll after an edit of a large output area, on Qt's
// offscreen platform. Memo1 holds 100,000 result lines (every stock's, over and over, as after a
// long day of copies); the user has just edited it, so the poll's scan reads its lines back
// out of Qt's document and indexes them before it looks up the four names of 4 KB of news, all
// of them listed already. Measured: the whole poll (FindStocksInClipboard), and its two parts,
// the reading (Memo1's lines joined, Lines().Joined()) and the indexing (AreaIndex::Assign); for
// comparison, the lines read as a string each (Lines().ToVector()). The target is the poll
// within 50 ms; it prints the poll against it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_texts.h"
#include "core/scan.h"
#include "core/stock_table.h"
#include "monitor/monitor.h"
#include "platform/forms.h"
#include "ui/unit1.h"

namespace {

using clipstock::StockScanner;
using clipstock::StockTable;

constexpr std::size_t kAreaLines = 100'000;
constexpr double kTargetSeconds = 0.050;

// Memo1's Qt widget, found as any program finds a widget of its own.
QPlainTextEdit* MemoEdit() {
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) return edit;
  }
  return nullptr;
}

// A user's edit that leaves the text as it was: a character typed at the end and deleted again.
// Each of the two gives the text a new version, so the next poll reads the lines again.
void EditAndUndo(QPlainTextEdit* edit) {
  QTextCursor cursor(edit->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QStringLiteral("x"));
  cursor.deletePreviousChar();
  QApplication::processEvents();  // the window relaid out and painted, as before a timer's poll
}

template <class Work>
void AfterEachEdit(benchmark::State& state, Work work) {
  QPlainTextEdit* edit = MemoEdit();
  for (auto _ : state) {
    EditAndUndo(edit);
    const auto start = std::chrono::steady_clock::now();
    work();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void PollAfterAnEdit(benchmark::State& state) {
  AfterEachEdit(state, [] { FindStocksInClipboard(); });
  state.counters["lines"] = static_cast<double>(Form1->Memo1->Lines().ToVector().size());
}

void ReadingTheLines(benchmark::State& state) {
  AfterEachEdit(state, [] {
    const std::u16string joined = Form1->Memo1->Lines().Joined();
    benchmark::DoNotOptimize(joined.data());
  });
}

void ReadingAStringALine(benchmark::State& state) {
  AfterEachEdit(state, [] {
    const std::vector<std::u16string> lines = Form1->Memo1->Lines().ToVector();
    benchmark::DoNotOptimize(lines.data());
  });
}

void IndexingTheLines(benchmark::State& state) {
  const std::u16string joined = Form1->Memo1->Lines().Joined();
  clipstock::AreaIndex index(StockScanner::BuiltIn());
  for (auto _ : state) {
    index.Assign(std::span(&joined, 1));
    benchmark::ClobberMemory();
  }
}

void PollWithoutAnEdit(benchmark::State& state) {
  FindStocksInClipboard();  // the index is of the current text from here on
  for (auto _ : state) FindStocksInClipboard();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!clipstock::bench::InitializeBenchmark(argc, argv, nullptr)) return 1;
  Application = new TApplication();
  Application->Initialize();
  Application->CreateForm(Form1);
  Form1->Show();
  QPlainTextEdit* edit = MemoEdit();
  if (edit == nullptr) {
    std::fprintf(stderr, "area_bench: no memo in the window\n");
    return 1;
  }

  QString text;
  for (std::size_t i = 0; i < kAreaLines; ++i) {
    const std::size_t row = i % StockTable::RowCount();
    const std::u16string line = clipstock::ResultLine(StockTable::Name(row), StockTable::Code(row));
    text += QString::fromUtf16(line.data(), static_cast<qsizetype>(line.size()));
    text += QChar(u'\n');
  }
  edit->setPlainText(text);
  QApplication::processEvents();
  const std::vector<std::u16string_view> names(StockTable::Names().begin(), StockTable::Names().end());
  ClipText = clipstock::bench::GeneratedProse(20170418, 2048, 4, names);

  using Run = void (*)(benchmark::State&);
  const std::pair<const char*, Run> afterAnEdit[] = {{"poll_after_an_edit", PollAfterAnEdit},
                                                     {"reading_the_lines", ReadingTheLines},
                                                     {"reading_a_string_a_line", ReadingAStringALine}};
  for (const auto& [name, run] : afterAnEdit) {
    benchmark::RegisterBenchmark(name, run)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
  }
  benchmark::RegisterBenchmark("indexing_the_lines", IndexingTheLines)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("poll_without_an_edit", PollWithoutAnEdit)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(7)
      ->ReportAggregatesOnly(true);
  clipstock::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::size_t lines = Form1->Memo1->Lines().ToVector().size();
  const double poll = reporter.Seconds("poll_after_an_edit");
  std::printf("\nMemo1 with %zu lines (median of 7 x 5 polls)\n", lines);
  std::printf("  first poll after an edit  %8.2f ms\n", poll * 1e3);
  std::printf("    reading the lines       %8.2f ms\n", reporter.Seconds("reading_the_lines") * 1e3);
  std::printf("    indexing them           %8.2f ms\n", reporter.Seconds("indexing_the_lines") * 1e3);
  std::printf("    (read as a string a line, ToVector: %.2f ms)\n",
              reporter.Seconds("reading_a_string_a_line") * 1e3);
  std::printf("  a poll without an edit    %8.3f ms\n", reporter.Seconds("poll_without_an_edit") * 1e3);
  if (poll > 0) {
    std::printf("  poll / 50 ms: %.2f  %s\n", poll / kTargetSeconds,
                poll <= kTargetSeconds ? "<= 1: met" : "<= 1: MISSED");
  }
  delete Application;
  Application = nullptr;
  return lines == kAreaLines ? 0 : 1;
}
