#pragma once
// What the end-to-end crawl tests share: running the built command line, reading a saved
// copy back, and asking linkcheck.py about it.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>

namespace testsupport {

inline QString sourceDir() { return qEnvironmentVariable("TB_SOURCE_DIR"); }
inline QString program() { return qEnvironmentVariable("TB_BUILD_DIR") + QStringLiteral("/tollbrook"); }
inline QString fixtureSite() { return sourceDir() + QStringLiteral("/tests/e2e/site"); }

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `tollbrook ARGS`; the child inherits this process's (isolated) XDG folders.
inline Run runTool(const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program(), args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Every saved file below the site folder, relative, "/"-separated, with its bytes (the
// site's own settings and queue files left out).
inline QMap<QString, QByteArray> savedFiles(const QString &siteFolder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(siteFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(siteFolder).relativeFilePath(path);
        if (rel == QLatin1String("data.dat") || rel == QLatin1String("data2.dat"))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(rel, f.readAll());
    }
    return files;
}

// linkcheck.py's summary line for a copy ("pages=… broken=N …").
inline QByteArray linkcheck(const QString &folder, const QString &origin)
{
    QProcess check;
    check.start(QStringLiteral("python3"),
                {sourceDir() + QStringLiteral("/tests/tools/linkcheck.py"), folder, origin});
    check.waitForFinished(60000);
    return check.readAllStandardOutput() + check.readAllStandardError();
}

// fidelity.py's report on a copy of a static site served from `sourceRoot` at `baseUrl`:
// its first line is the summary ("... altered=N collisions=N score=S").
inline QByteArray fidelity(const QString &sourceRoot, const QString &baseUrl,
                           const QString &copyFolder, const QStringList &extra = {})
{
    QProcess check;
    check.start(QStringLiteral("python3"),
                QStringList{sourceDir() + QStringLiteral("/tests/tools/fidelity.py"),
                            QStringLiteral("--source-root"), sourceRoot,
                            QStringLiteral("--base-url"), baseUrl, QStringLiteral("--copy"),
                            copyFolder, QStringLiteral("--examples"), QStringLiteral("10")}
                    + extra);
    check.waitForFinished(120000);
    return check.readAllStandardOutput() + check.readAllStandardError();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport
