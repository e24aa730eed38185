// The Linux program's entry point: makes the application, runs the program, cleans up.
#include "platform/entry.h"
#include "platform/qt/backend.h"

int main(int argc, char** argv) {
  qt::SetCommandLine(argc, argv);
  Application = new TApplication();
  const int result = ProgramMain();
  delete Application;
  Application = nullptr;
  return result;
}
