// A cross-build cannot run clipstock-save-scanner: no saved scanner, so it is built when needed.
#include "tools/clipstock-scan/saved_scanner.h"

namespace clipstock::cli {

std::string_view SavedBuiltInScanner() { return {}; }

}  // namespace clipstock::cli
