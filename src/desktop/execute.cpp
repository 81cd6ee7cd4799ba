#include "desktop/execute.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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

int openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url) ? kStarted : kNoAssociation;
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
