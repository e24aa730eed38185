// The application object over QApplication: the command line it is made with, the event loop
// and the standard error report.
#include <QApplication>
#include <QMessageBox>
#include <cstring>

#include "platform/qt/backend.h"

using qt::FromQString;
using qt::ToQString;

namespace {

// Under a Wayland session an unfocused window may not read the clipboard, so the program runs
// on the X server of the session (XWayland) unless the user has chosen a platform.
void PreferX11UnderWayland(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return;
  }
  if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY")) return;
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
  if (wayland) qputenv("QT_QPA_PLATFORM", "xcb");
}

char defaultProgramName[] = "clipstock";
char* defaultArgv[] = {defaultProgramName, nullptr};
int commandLineArgc = 1;
char** commandLineArgv = defaultArgv;

}  // namespace

namespace qt {

void SetCommandLine(int argc, char** argv) {
  commandLineArgc = argc;
  commandLineArgv = argv;
}

}  // namespace qt

TApplication::TApplication() : TComponent(nullptr), impl_(std::make_unique<Impl>()) {
  PreferX11UnderWayland(commandLineArgc, commandLineArgv);
  impl_->app = std::make_unique<QApplication>(commandLineArgc, commandLineArgv);
  // Hiding to the tray must not end the program; closing the main form does, explicitly.
  QApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
  // The forms' windows must go before the Qt application does.
  while (!impl_->forms.empty()) delete impl_->forms.back();
}

void TApplication::Initialize() {}

void TApplication::Run() {
  if (impl_->terminated) return;
  if (mainForm_ != nullptr) mainForm_->Show();
  if (!impl_->terminated) QApplication::exec();
}

void TApplication::Terminate() {
  impl_->terminated = true;
  // exit() rather than quit(): quit() would first ask every window to close.
  QCoreApplication::exit(0);
}

bool TApplication::Terminated() const { return impl_->terminated; }

std::u16string TApplication::ExecutablePath() const {
  return FromQString(QCoreApplication::applicationFilePath());
}

void TApplication::ShowException(const Exception& error) {
  QMessageBox box(QMessageBox::Critical, ToQString(Title()), ToQString(error.Message()), QMessageBox::Ok,
                  qt::WindowOf(mainForm_));
  box.exec();
}
