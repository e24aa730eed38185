#include "platform/qt/startup.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QLockFile>
#include <QRegularExpression>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qt {

namespace {

// Qt's own options, which its application object takes from the command line: the help does
// not list them, but they are not errors.
struct QtOption {
  const char* name;
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowtitle", true},
    {"title", true},
    {"qwindowicon", true},
    {"icon", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"nograb", false},
    {"dograb", false},
    {"widgetcount", false},
    {"testability", false},
};

constexpr char kProgram[] = "clipstock";

void Print(std::FILE* stream, const QString& text) { std::fputs(text.toUtf8().constData(), stream); }

// The line Qt's messages end with, and the hint after an error.
int UsageError(const QString& message) {
  Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(kProgram, message));
  return 1;
}

QString Env(const char* name) { return qEnvironmentVariable(name); }

// The check's connection while the application makes its own (see EndDisplayCheck).
xcb_connection_t* heldCheckConnection = nullptr;

// Why the X display cannot be reached, or empty when it can.
QString X11Problem(const StartOptions& options) {
  const bool fromOption = !options.display.isEmpty();
  const QString display = fromOption ? options.display : Env("DISPLAY");
  const QString source = fromOption ? QStringLiteral("-display") : QStringLiteral("DISPLAY");
  if (display.isEmpty()) return QStringLiteral("DISPLAY is not set");
  const QByteArray name = display.toLocal8Bit();
  xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
  if (xcb_connection_has_error(connection) == 0) {
    EndDisplayCheck();
    heldCheckConnection = connection;
    return {};
  }
  xcb_disconnect(connection);
  return QStringLiteral("cannot connect to the X display \"%1\" that %2 names").arg(display, source);
}

// Why the Wayland compositor cannot be reached, or empty when it can.
QString WaylandProblem() {
  QString name = Env("WAYLAND_DISPLAY");
  const QString source = name.isEmpty() ? QStringLiteral("the default wayland-0 (WAYLAND_DISPLAY is not set)")
                                        : QStringLiteral("\"%1\" that WAYLAND_DISPLAY names").arg(name);
  if (name.isEmpty()) name = QStringLiteral("wayland-0");
  QString path = name;
  if (!QDir::isAbsolutePath(name)) {
    const QString runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return QStringLiteral("XDG_RUNTIME_DIR is not set, so no Wayland display is found");
    path = runtime + QLatin1Char('/') + name;
  }
  const QByteArray bytes = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (bytes.size() >= static_cast<qsizetype>(sizeof address.sun_path))
    return QStringLiteral("cannot connect to the Wayland display %1").arg(source);
  std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected =
      fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  if (connected) return {};
  return QStringLiteral("cannot connect to the Wayland display %1").arg(source);
}

// The locale whose Qt catalogues fit the user's: Qt ships Chinese ones for zh_CN (Simplified)
// and zh_TW (Traditional) alone, and QTranslator takes neither for zh_HK, zh_MO or zh_SG.
QLocale CatalogueLocale(const QLocale& locale) {
  if (locale.language() != QLocale::Chinese) return locale;
  const bool traditional = locale.script() == QLocale::TraditionalChineseScript ||
                           locale.territory() == QLocale::HongKong || locale.territory() == QLocale::Macao ||
                           locale.territory() == QLocale::Taiwan;
  return traditional ? QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
                     : QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

// A file name part from a display's name.
QString Sanitized(QString text) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
  return text.replace(unsafe, QStringLiteral("_"));
}

// The directory as it is, not where a symbolic link points: this user's own, and no one
// else's to enter or change.
bool IsPrivateDirectory(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::getuid() && (status.st_mode & 07777) == 0700;
}

// Where this user's instance sockets go: the runtime directory, or a directory of the user's
// own in the temporary directory, which any user can write to, so that another user cannot
// put a socket or a lock where this user looks. Empty when neither is safe.
QString InstanceDirectory() {
  const QString runtime = Env("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && IsPrivateDirectory(runtime)) return runtime + QStringLiteral("/clipstock-");
  const QString own = QDir::tempPath() + QStringLiteral("/clipstock-%1").arg(::getuid());
  ::mkdir(QFile::encodeName(own).constData(), 0700);  // or it is there already
  if (IsPrivateDirectory(own)) return own + QLatin1Char('/');
  Print(stderr, QStringLiteral("%1: %2 is not a directory of this user's only (mode 0700); running without the "
                               "check for another running Clipstock\n")
                    .arg(kProgram, own));
  return {};
}

// Whether the process at the other end of a local socket runs as this user.
bool PeerIsThisUser(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == ::getuid();
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, StartOptions& options) {
  if (argc <= 1) return std::nullopt;  // the usual start: nothing to read
  // The parser needs an application object for the program's name; this one goes before the
  // real one is made, which may need a display.
  int coreArgc = argc;
  std::vector<char*> coreArgv(argv, argv + argc);
  coreArgv.push_back(nullptr);
  const QCoreApplication core(coreArgc, coreArgv.data());
  const QStringList arguments = QCoreApplication::arguments();
  InstallQtTranslations();  // before the parser: the help's own lines are Qt's texts

  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral(
      "监视剪贴板，找出复制文本中的 A 股股票简称，并列出其股票代码。\n"
      "Watches the clipboard and lists the Chinese A-share stocks named in copied text, with their\n"
      "codes. Start-up empties the clipboard once. A second start shows the running program's\n"
      "window and exits."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  for (const QtOption& qtOption : kQtOptions) {
    QCommandLineOption option(QString::fromLatin1(qtOption.name));
    if (qtOption.takesValue) option.setValueName(QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  const bool parsed = parser.parse(arguments);
  if (parser.isSet(help)) {
    Print(stdout, parser.helpText());
    return 0;
  }
  if (parser.isSet(QStringLiteral("help-all"))) {
    QString qtOptions =
        QStringLiteral("\nQt's options (see Qt's documentation of QGuiApplication and QApplication):\n");
    for (const QtOption& option : kQtOptions)
      qtOptions +=
          QStringLiteral("  -%1%2\n")
              .arg(QString::fromLatin1(option.name), option.takesValue ? QStringLiteral(" <value>") : QString());
    Print(stdout, parser.helpText() + qtOptions);
    return 0;
  }
  if (parser.isSet(version)) {
    Print(stdout, QStringLiteral("%1 %2\n").arg(kProgram, QCoreApplication::applicationVersion()));
    return 0;
  }
  if (!parsed) return UsageError(parser.errorText());
  if (!parser.positionalArguments().isEmpty())
    return UsageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
  options.platform = parser.value(QStringLiteral("platform"));
  options.display = parser.value(QStringLiteral("display"));
  return std::nullopt;
}

QStringList PlatformsToTry(const StartOptions& options) {
  QString names = options.platform;
  if (names.isEmpty()) names = Env("QT_QPA_PLATFORM");
  if (names.isEmpty()) {
    // As the application object chooses: the session's X server whenever there is one (under
    // Wayland too), the Wayland compositor of a Wayland session without one, else X.
    const bool wayland = Env("XDG_SESSION_TYPE") == QLatin1String("wayland");
    names = Env("DISPLAY").isEmpty() && wayland ? QStringLiteral("wayland") : QStringLiteral("xcb");
  }
  QStringList platforms;
  for (const QString& entry : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    platforms << entry.section(QLatin1Char(':'), 0, 0).trimmed();  // "xcb:option=value" is "xcb"
  return platforms;
}

void EndDisplayCheck() {
  if (heldCheckConnection != nullptr) xcb_disconnect(heldCheckConnection);
  heldCheckConnection = nullptr;
}

QString NoDisplayMessage(const StartOptions& options) {
  QStringList problems;
  for (const QString& platform : PlatformsToTry(options)) {
    QString problem;
    if (platform == QLatin1String("xcb")) problem = X11Problem(options);
    else if (platform.startsWith(QLatin1String("wayland"))) problem = WaylandProblem();
    else return {};  // offscreen, minimal, vnc, eglfs, ...: nothing to reach
    if (problem.isEmpty()) return {};
    problems << problem;
  }
  return QStringLiteral("no display to show the window on: ") + problems.join(QStringLiteral("; "));
}

bool InstallQtTranslations() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(CatalogueLocale(QLocale::system()), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QString InstanceSocketPath(const QString& platformName, const StartOptions& options) {
  QString key;
  if (platformName == QLatin1String("xcb")) {
    // host:number[.screen]: every screen of one display is one desktop.
    QString display = options.display.isEmpty() ? Env("DISPLAY") : options.display;
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return {};
    QString host = display.left(colon);
    if (host == QLatin1String("unix")) host.clear();
    const QString number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0);
    key = host.isEmpty() ? QStringLiteral("x11-") + number : QStringLiteral("x11-%1-%2").arg(host, number);
  } else if (platformName.startsWith(QLatin1String("wayland"))) {
    const QString name = Env("WAYLAND_DISPLAY");
    key = QStringLiteral("wayland-") + QFileInfo(name.isEmpty() ? QStringLiteral("wayland-0") : name).fileName();
  } else {
    return {};
  }
  const QString directory = InstanceDirectory();
  return directory.isEmpty() ? QString() : directory + Sanitized(key);
}

namespace {

constexpr int kAnswerTimeoutMs = 5000;
constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";
constexpr qint64 kRequestLimit = 64;

// What a start hears at the socket: no one there, this user's program (which showed its
// window, or did not answer), or another user's listener, which is never trusted.
enum class Answer { Nobody, Shown, Silent, Stranger };

Answer AskToShow(const QString& path) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(1000)) return Answer::Nobody;
  if (!PeerIsThisUser(socket.socketDescriptor())) return Answer::Stranger;
  socket.write(kShowRequest);
  socket.waitForBytesWritten(kAnswerTimeoutMs);
  QByteArray answer;
  while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerTimeoutMs)) answer += socket.readAll();
  return answer == kShownAnswer ? Answer::Shown : Answer::Silent;
}

void Serve(QLocalSocket* client, const std::function<void()>& show) {
  QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
  if (!PeerIsThisUser(client->socketDescriptor())) {
    client->abort();  // another user's process is no second start of this user's
    client->deleteLater();
    return;
  }
  QObject::connect(client, &QLocalSocket::readyRead, client, [client, show] {
    if (!client->canReadLine()) {
      if (client->bytesAvailable() > kRequestLimit) client->disconnectFromServer();
      return;
    }
    if (client->readLine(kRequestLimit) != kShowRequest) {
      client->disconnectFromServer();  // anything else is not a second start
      return;
    }
    show();
    client->write(kShownAnswer);
    client->flush();
    client->disconnectFromServer();
  });
}

std::unique_ptr<QLocalServer> Listen(const QString& path, std::function<void()> show) {
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    // Nobody answered there, so the socket is what an ended program left.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) return nullptr;
  }
  QLocalServer* listening = server.get();
  QObject::connect(listening, &QLocalServer::newConnection, listening, [listening, show = std::move(show)] {
    while (QLocalSocket* client = listening->nextPendingConnection()) Serve(client, show);
  });
  return server;
}

}  // namespace

InstanceClaim ClaimInstance(const QString& path, std::function<void()> show) {
  InstanceClaim claim;
  if (path.isEmpty()) return claim;
  // Asking and starting to listen is one step: of two starts at once, one listens and the
  // other finds it. Without the lock (another start of this user's holds it too long) this
  // start only asks, and runs without listening if no one answers.
  QLockFile lock(path + QStringLiteral(".lock"));
  const bool locked = lock.tryLock(kAnswerTimeoutMs);
  switch (AskToShow(path)) {
    case Answer::Shown: claim.result = InstanceClaim::HandedOver; break;
    case Answer::Silent: claim.result = InstanceClaim::NoAnswer; break;
    case Answer::Stranger:
      Print(stderr, QStringLiteral("%1: %2 belongs to another user; running without the check for another running "
                                   "Clipstock\n")
                        .arg(kProgram, path));
      break;
    case Answer::Nobody:
      if (locked) claim.server = Listen(path, std::move(show));
      break;
  }
  return claim;
}

}  // namespace qt
