#include "desktop/execute.h"

#include "catalogue/messages.h"

#include <QDesktopServices>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace desktop {
namespace {

constexpr int kStarted = 42; // any code above 32 means the program was started
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kNoAssociation = 31;

ExecuteFunction &currentFunction()
{
    static ExecuteFunction fn;
    return fn;
}

bool quietOpens = false;
std::function<void(const QString &)> &noteHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

// A web address is opened by hand in a browser; a file or folder from the file manager.
bool isWebAddress(const QString &target)
{
    return target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

void tellOpenFailure(const QString &target, const QString &reason, bool quiet)
{
    if (quiet && noteHandler()) {
        noteHandler()(QStringLiteral("The manual could not be opened: %1").arg(reason));
        return;
    }
    if (isWebAddress(target)) {
        // Browse serves the copy from this program: the address works in any browser while
        // the window is open.
        catalogue::showMessage(QStringLiteral("This could not be opened:\r\n%1\r\n\r\n%2\r\n\r\nInstall a web "
                                              "browser (or set one as the default with xdg-settings), or open "
                                              "the address above in a browser yourself: this program serves the "
                                              "copy there while its window is open.")
                                   .arg(target, reason));
        return;
    }
    catalogue::showMessage(QStringLiteral("This could not be opened:\r\n%1\r\n\r\n%2\r\n\r\nInstall a web "
                                          "browser or a file manager (or set one as the default with "
                                          "xdg-settings), or open the path above yourself.")
                               .arg(target, reason));
}

// What the opener wrote on its error output: the last lines, the cause is at the end.
QString errorTail(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &l : output.split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromLocal8Bit(l.trimmed());
    QString tail = lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QLatin1Char(' '));
    if (tail.size() > 300)
        tail = QStringLiteral("...") + tail.right(300);
    return tail;
}

// Callers quote paths that may contain blanks; the quotes are not part of the path.
QString unquoted(QString target)
{
    target = target.trimmed();
    if (target.size() >= 2 && target.startsWith('"') && target.endsWith('"'))
        target = target.mid(1, target.size() - 2);
    return target;
}

int missingCode(const QFileInfo &info)
{
    return info.dir().exists() ? kFileNotFound : kPathNotFound;
}

// xdg-open finds the program for the address; when there is none (no browser, no file
// manager) it says so only by its exit status, which comes later: the message follows then.
// The process is never deleted before it ends, so closing this program leaves a browser
// that xdg-open started running.
int openUrl(const QUrl &url)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(url) ? kStarted : kNoAssociation;
    const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toString();
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    // Its error output says why it failed (a browser that refuses to run as root, say).
    // The opener ends later: whether the failure is a note is decided by the call, not then.
    const bool quiet = quietOpens;
    auto fail = [shown, quiet](const QString &reason) { tellOpenFailure(shown, reason, quiet); };
    QObject::connect(process, &QProcess::finished, process,
                     [process, fail](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         const QString why = errorTail(process->readAllStandardError());
                         // 3: xdg-open found no program for it; otherwise its own words say why.
                         if (code == 3 && why.isEmpty())
                             fail(QStringLiteral("No program to open it is installed."));
                         else if (why.isEmpty())
                             fail(QStringLiteral("The desktop could not open it (xdg-open ended with status %1).")
                                      .arg(code));
                         else
                             fail(QStringLiteral("The desktop could not open it (xdg-open ended with status %1): %2")
                                      .arg(code)
                                      .arg(why));
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        fail(QStringLiteral("xdg-open could not be started."));
    });
    process->start();
    return kStarted;
}

// Downloaded files must never run as programs: launchers and files marked executable are
// refused instead of being handed to an opener that might start them.
bool mayLaunchProgram(const QFileInfo &info)
{
    return info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0
           || (info.isFile() && info.isExecutable());
}

int desktopExecute(const QString &verb, const QString &rawTarget, const QString &,
                   const QString &)
{
    const QString target = unquoted(rawTarget);
    if (target.isEmpty())
        return kFileNotFound;

    if (verb.compare(QLatin1String("explore"), Qt::CaseInsensitive) == 0) {
        const QFileInfo info(target);
        if (!info.exists())
            return missingCode(info);
        if (!info.isDir())
            return kPathNotFound;
        return openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    }

    // A web address (default action) goes to the browser; anything else is a local path.
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return openUrl(url);

    const QFileInfo info(scheme == QLatin1String("file") ? url.toLocalFile() : target);
    if (!info.exists())
        return missingCode(info);
    if (mayLaunchProgram(info))
        return kAccessDenied;
    return openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

} // namespace

QuietOpens::QuietOpens() : m_was(quietOpens)
{
    quietOpens = true;
}
QuietOpens::~QuietOpens()
{
    quietOpens = m_was;
}

void setOpenNoteHandler(std::function<void(const QString &)> handler)
{
    noteHandler() = std::move(handler);
}

void reportOpenFailure(const QString &target, const QString &reason)
{
    tellOpenFailure(target, reason, quietOpens);
}

int execute(const QString &verb, const QString &target, const QString &params,
            const QString &folder)
{
    if (const ExecuteFunction &fn = currentFunction())
        return fn(verb, target, params, folder);
    return desktopExecute(verb, target, params, folder);
}

ExecuteFunction setExecuteFunction(ExecuteFunction fn)
{
    ExecuteFunction previous = std::move(currentFunction());
    currentFunction() = std::move(fn);
    return previous;
}

} // namespace desktop
