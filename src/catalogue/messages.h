#pragma once
// Engine code reports the few user-facing messages through this hook, so it never needs
// a widget: the desktop app shows a message box, the command line prints to stderr, tests
// record the texts.
#include <QString>
#include <functional>

namespace catalogue {
using MessageHandler = std::function<void(const QString &text)>;

// Shows an OK message with the application's title (or prints it, headless).
void showMessage(const QString &text);
// Installs the handler; returns the previous one. An empty handler restores the default
// (stderr).
MessageHandler setMessageHandler(MessageHandler handler);

// A count with its noun in the right number: counted(1, "1 file", "%1 files") is "1 file",
// counted(3, ...) "3 files". Each form is a program text of its own, so the window
// translates either (a line of several counts takes them as its parts).
QString counted(qint64 n, const char *one, const char *many);
} // namespace catalogue
