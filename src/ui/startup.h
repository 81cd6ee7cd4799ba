#pragma once
// The program's start: splash, optional password window, main window, first-run help;
// the product icon for every window; the permission question of the machine-wide store.
#include <QIcon>
#include <QString>
#include <functional>

class QApplication;
class QWidget;

namespace ui {

// Runs the desktop program from its splash to the end of the event loop; returns the
// process exit code.
int runDesktopApp(QApplication &app);
// The same start with the main window built by the given function (not yet shown).
int runDesktopApp(QApplication &app, const std::function<QWidget *()> &mainWindowFactory);

// The main window as the desktop start makes it, loaded and not yet shown: its message
// boxes, commands, saved language, and the status line that takes the notes of quiet opens.
QWidget *makeMainWindow();

// Gives the window the language the user chose last time (the "Language" setting); the
// program's own English when none was chosen.
void applySavedLanguage(QWidget *window);

// Pixels for a length in twips (1440 per inch) on the primary screen.
int twips(int value);

// The product icon of the named icon resource ("AAA"): the same picture at 32, 48, 64 and
// 128 pixels; smaller sizes are scaled from 32. Null for an unknown name.
QIcon productIcon(const QString &resourceName = QStringLiteral("AAA"));
// Gives the window the icon; with ownerToo, the application (the owner of every window
// without an icon of its own) gets it as well. An unknown resource changes nothing.
void setWindowIcons(QWidget *window, const QString &resourceName, bool ownerToo);

// Asks the machine-wide store's permission question in an Abort/Retry/Ignore message box.
void installPermissionMessageBox();

} // namespace ui
