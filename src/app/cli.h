#pragma once
// The command line: `tollbrook COMMAND ...` runs headless (no display needed); plain
// `tollbrook` starts the desktop program. Commands are entries of one table.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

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

// The built-in commands.
int runSites(const QStringList &args);
int runAdd(const QStringList &args);
int runCheck(const QStringList &args);

} // namespace cli
