// The program's real entry point: a GUI program with wide-character arguments (-municode).
#include "platform/entry.h"
#include "core/utf.h"
#include "platform/forms.h"
#include "platform/win32/backend.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Application = new TApplication();
  int exitCode = 1;
  try {
    exitCode = ProgramMain();
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (const std::exception& error) {
    Application->ShowException(Exception(clipstock::utf::FromUtf8Lenient(error.what())));
  }
  delete Application;
  Application = nullptr;
  return exitCode;
}
