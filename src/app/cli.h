#pragma once
// The command line: `tollbrook COMMAND ...` runs headless (no display needed); plain
// `tollbrook` starts the desktop program. Commands are entries of one table.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace catalogue {
class SiteCatalogue;
}

namespace cli {

struct Command {
    QString name;    // first argument
    QString usage;   // arguments after the name, for --help
    QString summary; // one or more lines for --help
    // Receives the arguments after the name; returns the process exit status.
    std::function<int(const QStringList &args)> run;
    // Builds windows (without showing them): runs under a widget application on the
    // offscreen platform, so it still needs no display.
    bool needsWidgets = false;
};

const std::vector<Command> &commands();

// True when the arguments ask for the command line rather than the desktop program:
// a command, --help, --version, or an option the desktop program does not know (which the
// command line refuses as wrong usage).
bool isCommandLine(int argc, char **argv);
// The desktop program's arguments are only Qt's own options (-platform, -style, ...).
bool isDesktopOption(const QString &arg);
// Without a display the desktop program cannot start: one line pointing at the command
// line, for stderr. Empty when a display (or a platform chosen by the user) is there.
QString noDisplayHint(int argc, char **argv);
// Runs the command line (creates its own QCoreApplication); the process exit status.
int runCommandLine(int argc, char **argv);
QString helpText();
// The lines a mistyped command gets: what went wrong is said first, then these.
QString shortUsage();
// Which of the catalogue's site names the user means by `name`: that exact name, else the
// one name that differs only in letter case. -1 when there is none; *error then says so and
// names the closest name, if one is close.
int findSite(const QStringList &names, const QString &name, QString *error);
QStringList siteNames(const catalogue::SiteCatalogue &cat);
// A message of the engines in the words of the command line (no buttons to press).
QString commandLineWording(QString text);
// Qt's own warnings (a missing XDG_RUNTIME_DIR, a stale lock file) are not the command's
// output: they are dropped unless TB_QT_WARNINGS is set.
void quietQtWarnings();

// The built-in commands.
int runSites(const QStringList &args);
int runAdd(const QStringList &args);
int runCheck(const QStringList &args);

} // namespace cli
