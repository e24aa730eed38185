// The built-in listing's Utf8Scanner, made by the build (clipstock-save-scanner) and embedded,
// so that clipstock-scan loads its tables (Utf8Scanner::Load) rather than computing them: in a
// new process that saves most of the build's 1.6-2.5 ms. Empty where the build could not run
// the program that makes it (a cross-build), and the scanner is then built when needed.
#pragma once

#include <string_view>

namespace clipstock::cli {

std::string_view SavedBuiltInScanner();

}  // namespace clipstock::cli
