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
} // namespace catalogue
