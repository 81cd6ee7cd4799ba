#pragma once
// The program's preference stores. Every value is text and every read names the default
// returned when the value is absent.
//
// Per-user store: an INI file in the user's config folder ($XDG_CONFIG_HOME/<company>/
// <application>.ini), one group per section.
// Machine-wide store: the key path "SOFTWARE\<company>\<application>\<section>" maps onto
// <first XDG system config dir>/<company>/<application>.ini, group <section>; an installer
// or administrator writes it, an ordinary user usually cannot.
#include <QString>
#include <QtGlobal>
#include <functional>

namespace desktop {

// Application error base; machine-store read failures carry base + a code below.
inline constexpr quint32 kErrorBase = 0x80040000u;

struct SettingsError {
    quint32 number = 0; // 0: no failure
    QString text;
    explicit operator bool() const { return number != 0; }
};

QString getUserSetting(const QString &application, const QString &section, const QString &key,
                       const QString &defaultValue);
void saveUserSetting(const QString &application, const QString &section, const QString &key,
                     const QString &value);

// Returns the stored text, or defaultValue when the key path or the value is absent.
// On failure (empty names, a store that exists but cannot be opened, a value that is not
// text) returns defaultValue and describes the failure in *error when given:
//   kErrorBase + 1000 "AppName may not be empty", + 1001 "Section may not be empty",
//   + 1002 "Key may not be empty", + 2000 + errno "Could not open registry section",
//   + 2000 + the value's type id "Registry data not a string".
QString readMachineSetting(const QString &application, const QString &section,
                           const QString &key, const QString &defaultValue,
                           SettingsError *error = nullptr);

// Stores the value as text, creating the store when needed. When the store refuses the
// write (an ordinary user), the value goes to the per-user store under the same section
// and key, without asking. Returns true when the value was stored in either.
bool writeMachineSetting(const QString &application, const QString &section, const QString &key,
                         const QString &value);

// Location of the machine-wide store for a company and application (names trimmed).
QString machineSettingsFile(const QString &application);
// "SOFTWARE\<company>\<application>\<section>", names trimmed.
QString machineKeyPath(const QString &application, const QString &section);

// The permission question that an older version asked when a machine-wide write was
// refused; kept for the translations' texts, no longer asked.
enum class PermissionAnswer { Abort, Retry, Ignore };
using PermissionQuestion =
    std::function<PermissionAnswer(const QString &caption, const QString &text)>;
// Installs the question (the desktop app installs a message box; tests a script). Without
// one, a refused write is given up as if Abort had been pressed. Returns the previous one.
PermissionQuestion setPermissionQuestion(PermissionQuestion question);
// Caption and text of the permission question.
QString permissionCaption();
QString permissionText();

// The section and keys the program uses.
inline const QString kSettingsSection = QStringLiteral("Settings");
namespace keys {
inline const QString showHelp = QStringLiteral("showHelp");
inline const QString stealth = QStringLiteral("chkStealth");
inline const QString password = QStringLiteral("chkPassword");
inline const QString ignorePermissionDenied = QStringLiteral("IgnorePermissionDeniedError");
inline const QString language = QStringLiteral("Language");
} // namespace keys

} // namespace desktop
