// What the Linux program does before and around its window: the command line, the check for
// a display, Qt's own translations, and one running program per user and display.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

namespace qt {

// What the command line says about where the window goes.
struct StartOptions {
  QString platform;  // -platform NAME, or empty
  QString display;   // -display HOST:N, or empty
};

// Reads the command line: --help and --version print and give the exit status 0; wrong
// arguments print an error and give 1. Qt's own options (-platform, -display, -style, ...)
// are taken as every Qt program takes them. No value: the program goes on.
std::optional<int> ParseCommandLine(int argc, char** argv, StartOptions& options);

// The platforms Qt will try, in order ("xcb", "wayland", "offscreen", ...).
QStringList PlatformsToTry(const StartOptions& options);

// Empty when one of the platforms has a display to show the window on; otherwise the one
// line to print: there is none, and which variable (or option) was looked at.
QString NoDisplayMessage(const StartOptions& options);

// The check keeps its connection to the X display until this is called, once the application
// has its own: an X server whose last client leaves resets, and a connection made while it
// does fails.
void EndDisplayCheck();

// Loads Qt's translations (context menus, message box buttons, the command line's help) for the
// system's locale from Qt's translations directory; a Traditional Chinese locale (zh_HK, zh_MO,
// zh_TW, any Hant script) takes zh_TW's, another Chinese one zh_CN's. False when there are none
// for it.
bool InstallQtTranslations();

// One running program per user and display, over a local socket in the user's runtime
// directory, or without one in a directory of the user's own (mode 0700) in the temporary
// directory. Empty for a platform with no display a user sits at (offscreen, minimal), and
// where neither directory is the user's only (the program then runs without the check).
QString InstanceSocketPath(const QString& platformName, const StartOptions& options);

// What a start finds: no program running on this display (this one now listens for later
// starts), or one that has now shown its window, or one that did not answer.
struct InstanceClaim {
  enum Result { First, HandedOver, NoAnswer } result = First;
  std::unique_ptr<QLocalServer> server;  // the first start's, while it runs
};

// Becomes the running program at `path`, or asks the one there to show its window and
// returns once it has. The first start's server runs `show` for each later start. Two starts
// at the same moment settle it between them; a socket left by a program that ended is taken
// over. A socket whose listener runs as another user is never trusted: this start runs, as
// it does with an empty path, without the check.
InstanceClaim ClaimInstance(const QString& path, std::function<void()> show);

}  // namespace qt
