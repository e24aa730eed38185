// The program's real entry point: a GUI program with wide-character arguments (-municode). A
// second start hands over to the running program and ends.
#include "platform/entry.h"
#include "core/utf.h"
#include "platform/forms.h"
#include "platform/win32/backend.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  switch (win32::ClaimInstance()) {
    case win32::SecondStart::First: break;
    case win32::SecondStart::HandedOver: return 0;  // the running program's window is in front
    case win32::SecondStart::NoAnswer:
      MessageBoxW(nullptr, L"剪贴板中股票代码监视已在运行，但没有响应。", L"Clipstock", MB_OK | MB_ICONERROR);
      return 1;
  }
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
