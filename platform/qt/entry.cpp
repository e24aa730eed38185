// The Linux program's entry point: reads the command line, checks that there is a display,
// hands over to the program already running on it if there is one, and otherwise makes the
// application, runs the program and cleans up.
#include <QGuiApplication>
#include <QLocalServer>
#include <cstdio>

#include "platform/common/second_start.h"
#include "platform/entry.h"
#include "platform/qt/backend.h"
#include "platform/qt/startup.h"

int main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("clipstock"));
  QCoreApplication::setApplicationVersion(QStringLiteral(CLIPSTOCK_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral(CLIPSTOCK_APP_ID));
  qt::StartOptions options;
  if (const std::optional<int> status = qt::ParseCommandLine(argc, argv, options)) return *status;
  // Without a display Qt would abort with its own advice; say what is missing instead.
  if (const QString problem = qt::NoDisplayMessage(options); !problem.isEmpty()) {
    std::fprintf(stderr, "clipstock: %s\n", problem.toUtf8().constData());
    return 1;
  }

  qt::SetCommandLine(argc, argv);
  Application = new TApplication();
  qt::EndDisplayCheck();
  qt::InstallQtTranslations();
  int result = 0;
  qt::InstanceClaim instance = qt::ClaimInstance(
      qt::InstanceSocketPath(QGuiApplication::platformName(), options),
      [] { DispatchEvent([](TObject*) { ShowMainFormForSecondStart(*Application); }, Application); });
  switch (instance.result) {
    case qt::InstanceClaim::First: result = ProgramMain(); break;
    case qt::InstanceClaim::HandedOver: break;
    case qt::InstanceClaim::NoAnswer:
      std::fprintf(stderr, "clipstock: a Clipstock already runs on this display but does not answer\n");
      result = 1;
      break;
  }
  instance.server.reset();
  delete Application;
  Application = nullptr;
  return result;
}
