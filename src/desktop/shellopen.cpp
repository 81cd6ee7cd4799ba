/*
 * Hands a target to the desktop through execute() and turns the integer that comes back into a
 * result with an error number and a message. shellOpen() is the whole path: the code goes through
 * shellResultForCode(), and only a failed result goes on to openFailureReason() and
 * reportOpenFailure(). The wording therefore splits in two: the caller gets the table's message,
 * the user a sentence about the cause here. The two mapping functions keep no state of their own.
 */
#include "desktop/shellopen.h"

#include "desktop/execute.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace desktop {

namespace {
// Held in 64 bits because a value with bit 31 set does not fit a signed 32-bit integer; code 31
// becomes 0x80040437.
constexpr qint64 appErrorBase = 0x80040418LL; // application error base + 1048
}

ShellOpenResult shellResultForCode(int code)
{
    // A fresh result already means success, so a code above 32 or below 0 returns with number 0
    // and empty texts. Codes 0 to 32 are failures.
    ShellOpenResult r;
    if (code > 32 || code < 0)
        return r;
    r.ok = false;
    r.source = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
               QStringLiteral(".GShell");
    switch (code) {
    case 0:
    case 8:
        r.errorNumber = 7;
        r.message = QStringLiteral("Out of memory");
        break;
    case 2:
        r.errorNumber = 53;
        r.message = QStringLiteral("File not found");
        break;
    case 3:
        r.errorNumber = 76;
        r.message = QStringLiteral("Path not found");
        break;
    case 5:
        r.errorNumber = 75;
        r.message = QStringLiteral("Path/file access error");
        break;
    case 11:
        r.errorNumber = appErrorBase + 11;
        r.message = QStringLiteral("The executable file is invalid or corrupt");
        break;
    case 26:
        r.errorNumber = 75;
        r.message = QStringLiteral("A sharing violation occurred.");
        break;
    case 27:
        r.errorNumber = appErrorBase + 27;
        r.message = QStringLiteral("This file type does not have a valid file association.");
        break;
    case 28:
        r.errorNumber = 286;
        r.message = QStringLiteral(
            "The file could not be opened due to time out. Please try again in a moment.");
        break;
    case 29:
        r.errorNumber = 285;
        r.message = QStringLiteral("The file could not be opened because the DDE transaction "
                                   "failed. Please try again in a moment.");
        break;
    case 30:
        r.errorNumber = 285;
        r.message = QStringLiteral("The file could not be opened because the target "
                                   "application is busy. Please try again in a moment.");
        break;
    case 31:
        r.errorNumber = appErrorBase + 31;
        r.message = QStringLiteral("No application is associated with this file type.");
        break;
    case 32:
        r.errorNumber = 48;
        r.message = QStringLiteral("The specified dynamic-link library was not found.");
        break;
    // Codes without a case of their own still stay distinct by number: 4 gives 0x8004041C.
    default:
        r.errorNumber = appErrorBase + code;
        r.message = QStringLiteral(
            "An error occurred occurred whilst trying to open or print the selected file.");
        break;
    }
    return r;
}

QString openFailureReason(int code)
{
    // The codes this desktop's execute gives, said as what happened here; the table's
    // wording (written for another shell) stays in the result.
    switch (code) {
    case 2:
        return QStringLiteral("It does not exist.");
    case 3:
        return QStringLiteral("The folder it should be in does not exist.");
    case 5:
        return QStringLiteral("It is a program or a launcher, and downloaded files are never run.");
    case 31:
        return QStringLiteral("No program to open it was found: xdg-open (package xdg-utils) is not installed.");
    default: {
        // Some table messages lack the closing stop, such as "Out of memory" for code 0. A success
        // code has an empty message and would come back as a lone stop, so ask only about
        // failures.
        QString message = shellResultForCode(code).message;
        if (!message.endsWith(QLatin1Char('.')))
            message += QLatin1Char('.');
        return message;
    }
    }
}

ShellOpenResult shellOpen(const QString &target, const QString &verb)
{
    const int code = execute(verb, target);
    ShellOpenResult r = shellResultForCode(code);
    // Never a silent failure: the user learns what could not be opened, and where it is.
    if (!r.ok) {
        // Only the path shown is trimmed and unquoted; execute() had the target as given. The size
        // test keeps a single quote character from counting as both ends.
        QString path = target.trimmed();
        if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
            path = path.mid(1, path.size() - 2);
        reportOpenFailure(path, openFailureReason(code));
    }
    return r;
}

} // namespace desktop
