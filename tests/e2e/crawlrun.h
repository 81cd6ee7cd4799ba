#pragma once
// What the end-to-end crawl tests share: running the built command line, reading a saved
// copy back, and asking `tollbrook check` about it.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace testsupport {

inline QString sourceDir() { return qEnvironmentVariable("TB_SOURCE_DIR"); }
inline QString program() { return qEnvironmentVariable("TB_BUILD_DIR") + QStringLiteral("/tollbrook"); }
inline QString fixtureSite() { return sourceDir() + QStringLiteral("/tests/e2e/site"); }

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// What an ended `tollbrook` left: its exit status (-1 when it crashed or was killed) and output.
inline Run endedRun(QProcess &p)
{
    Run r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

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
    return endedRun(p);
}

// The same with this thread's event loop running, for servers that answer from it (a
// scripted server); -1 as the exit status when it has not ended after `timeoutMs`.
inline Run runToolServing(const QStringList &args, int timeoutMs = 300000)
{
    QProcess p;
    p.start(program(), args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    return endedRun(p);
}

// Every saved file below the site folder, relative, "/"-separated, with its bytes (the
// site's own settings, queue and validator files left out).
inline QMap<QString, QByteArray> savedFiles(const QString &siteFolder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(siteFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(siteFolder).relativeFilePath(path);
        if (rel == QLatin1String("data.dat") || rel == QLatin1String("data2.dat")
            || rel == QLatin1String("validators.dat"))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(rel, f.readAll());
    }
    return files;
}

// What `tollbrook check NAME` found in a copy: its exit status, the counts and the places.
struct CopyCheck {
    int exitCode = -1;
    int missing = -1;
    int online = -1;
    int errorPages = -1;
    QByteArray out;
};
inline CopyCheck checkCopy(const QString &name)
{
    const Run r = runTool({QStringLiteral("check"), name});
    CopyCheck c;
    c.exitCode = r.exitCode;
    c.out = r.out + r.err;
    const QRegularExpression counts(
        QStringLiteral("(\\d+) leads? nowhere, (\\d+) points? online, (\\d+) leads? to (?:an )?error pages?"));
    const QRegularExpressionMatch m = counts.match(QString::fromUtf8(r.out));
    if (m.hasMatch()) {
        c.missing = m.captured(1).toInt();
        c.online = m.captured(2).toInt();
        c.errorPages = m.captured(3).toInt();
    }
    return c;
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

// A running `tollbrook serve ARGS`: the address it printed, and all it printed (with -v, one
// line an answer: "STATUS PATH").
struct ServeRun {
    QProcess process;
    QByteArray out;
    quint16 port = 0;
    QByteArray startPath;

    bool start(const QStringList &args)
    {
        process.start(program(), QStringList{QStringLiteral("serve")} + args);
        if (!process.waitForStarted(10000))
            return false;
        static const QRegularExpression address(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)(/\\S*)"));
        while (process.state() == QProcess::Running && !out.contains('\n')) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        const QRegularExpressionMatch m = address.match(QString::fromUtf8(out));
        if (!m.hasMatch())
            return false;
        port = quint16(m.captured(1).toUInt());
        startPath = m.captured(2).toUtf8();
        return true;
    }
    // The served address of `path` ("/index.html").
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
};

} // namespace testsupport
