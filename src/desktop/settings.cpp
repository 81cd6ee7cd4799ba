/*
 * Keeps settings in INI files read and written by QSettings, one per application in the user's
 * configuration folder and one in a system-wide folder. A failed machine read gives the caller's
 * default and a numbered error, while a machine write that is refused access goes to the user's
 * file instead. A value kept that way is found by getUserSetting, not by readMachineSetting, which
 * looks at the machine file alone.
 */
#include "desktop/settings.h"

#include "branding.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace desktop {
namespace {

PermissionQuestion &permissionQuestion()
{
    static PermissionQuestion question;
    return question;
}

QString userSettingsFile(const QString &application)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/'
           + branding::companyName().trimmed() + '/' + application.trimmed() + ".ini";
}

QString systemConfigDir()
{
    // Only the first folder listed counts: "/a:/b" gives "/a". An unset variable, or one with
    // nothing but colons, gives /etc/xdg.
    const QStringList dirs =
        qEnvironmentVariable("XDG_CONFIG_DIRS").split(':', Qt::SkipEmptyParts);
    return dirs.isEmpty() ? QStringLiteral("/etc/xdg") : dirs.first();
}

// Section and key joined as a QSettings key; the key itself is kept as given.
QString settingsKey(const QString &section, const QString &key)
{
    return section.trimmed() + '/' + key;
}

SettingsError failure(quint32 code, const char *text)
{
    return SettingsError{kErrorBase + code, QString::fromLatin1(text)};
}

// errno of opening the store for reading, 0 when it opens.
int openError(const QString &file)
{
    // Opening a directory read-only succeeds on Linux, so it has to be turned away by its own
    // test.
    if (QFileInfo(file).isDir())
        return EISDIR;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

} // namespace

QString getUserSetting(const QString &application, const QString &section, const QString &key,
                       const QString &defaultValue)
{
    if (application.trimmed().isEmpty())
        return defaultValue;
    QSettings store(userSettingsFile(application), QSettings::IniFormat);
    const QVariant value = store.value(settingsKey(section, key));
    // An invalid variant means the key is absent; a key stored with an empty value returns that
    // empty text, not the default.
    return value.isValid() ? value.toString() : defaultValue;
}

void saveUserSetting(const QString &application, const QString &section, const QString &key,
                     const QString &value)
{
    if (application.trimmed().isEmpty())
        return;
    QSettings store(userSettingsFile(application), QSettings::IniFormat);
    store.setValue(settingsKey(section, key), value);
    store.sync();
}

QString machineSettingsFile(const QString &application)
{
    QString folder = systemConfigDir();
    const QString company = branding::companyName().trimmed();
    // Without a company name the folder level is left out, which avoids a doubled slash in the
    // path.
    if (!company.isEmpty())
        folder += '/' + company;
    return folder + '/' + application.trimmed() + ".ini";
}

QString machineKeyPath(const QString &application, const QString &section)
{
    // Builds a registry-style name only; the functions here that read and write settings go by
    // machineSettingsFile.
    return "SOFTWARE\\" + branding::companyName().trimmed() + '\\' + application.trimmed()
           + '\\' + section.trimmed();
}

QString readMachineSetting(const QString &application, const QString &section,
                           const QString &key, const QString &defaultValue,
                           SettingsError *error)
{
    // Every failure returns the default, so a caller can tell it from an absent setting only
    // through *error.
    auto fail = [&](SettingsError e) {
        if (error)
            *error = e;
        return defaultValue;
    };
    // Cleared first, so an error left from an earlier call cannot be taken for this one's.
    if (error)
        *error = SettingsError{};
    if (application.trimmed().isEmpty())
        return fail(failure(1000, "AppName may not be empty"));
    if (section.trimmed().isEmpty())
        return fail(failure(1001, "Section may not be empty"));
    if (key.trimmed().isEmpty())
        return fail(failure(1002, "Key may not be empty"));

    const QString file = machineSettingsFile(application);
    // A store that was never written is no error: the default comes back and *error stays clear.
    if (!QFileInfo::exists(file))
        return defaultValue;
    // Opened once by hand because QSettings reports just an access error, without the errno. A
    // refused open (EACCES, 13) becomes kErrorBase + 2013.
    if (const int err = openError(file))
        return fail(failure(2000 + err, "Could not open registry section"));

    QSettings store(file, QSettings::IniFormat);
    if (store.status() == QSettings::AccessError)
        return fail(failure(2000 + EACCES, "Could not open registry section"));
    const QVariant value = store.value(settingsKey(section, key));
    if (!value.isValid())
        return defaultValue;
    // QSettings reads an unquoted comma, as in key=a,b, as a string list. The code then carries
    // the type id found, added to 2000.
    if (value.typeId() != QMetaType::QString)
        return fail(failure(2000 + value.typeId(), "Registry data not a string"));
    return value.toString();
}

QString permissionCaption()
{
    return QStringLiteral("Permission Denied");
}

QString permissionText()
{
    return branding::productName()
           + " requires read/write access to the system registry and hard drive in order to "
             "run properly.  This user account does not have the proper permissions set.  As a "
             "result some or all of your settings may not be properly saved.  Please contact "
             "your system administrator or change the permission settings for this account."
             "\r\n\r\n"
             "If you would like to prevent this error message from being displayed again, "
             "please press 'Ignore'.";
}

PermissionQuestion setPermissionQuestion(PermissionQuestion question)
{
    // The former question is handed back so that the caller can put it in place again later.
    PermissionQuestion previous = std::move(permissionQuestion());
    permissionQuestion() = std::move(question);
    return previous;
}

bool writeMachineSetting(const QString &application, const QString &section, const QString &key,
                         const QString &value)
{
    // Blank names are the one case that returns false; they are refused before any folder is made.
    if (application.trimmed().isEmpty() || section.trimmed().isEmpty()
        || key.trimmed().isEmpty())
        return false;
    const QString file = machineSettingsFile(application);

    // An ordinary user usually cannot write the machine-wide store: the value is kept in
    // the user's own store instead, without a question (at start-up a question would sit
    // behind the splash screen and the program would look hung).
    auto keepForUser = [&]() {
        // saveUserSetting gives no result, so true says only that the value was passed on to it.
        saveUserSetting(application, section, key, value);
        return true;
    };
    // mkpath also succeeds when the folder is already there, so this falls back only when it
    // cannot be made.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return keepForUser();
    QSettings store(file, QSettings::IniFormat);
    // A malformed line (FormatError) does not refuse the write; only access does.
    if (store.status() != QSettings::AccessError) {
        store.setValue(settingsKey(section, key), value);
        store.sync();
        // setValue only changes the copy in memory. Whether the file could be written shows in the
        // status after sync, hence the second check.
        if (store.status() != QSettings::AccessError)
            return true;
    }
    return keepForUser();
}

} // namespace desktop
