// Update of a saved copy against nginx on 127.0.0.1, through the command line: after the
// site changed (one page edited, one page added, one removed), `tollbrook update` asks for
// every file with the validators it was saved with. The server's log shows what went over
// the wire; the copy and the summary show what became of each file.
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "catalogue/files.h"
#include "testsupport.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <QRegularExpression>

namespace {

using namespace testsupport;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Path -> status of every GET in an nginx access log ("... \"GET /a.htm HTTP/1.1\" 304 ...").
QMap<QString, QList<int>> requestsIn(const QByteArray &log)
{
    QMap<QString, QList<int>> out;
    static const QRegularExpression line(QStringLiteral("\"GET ([^ ]+) HTTP/[0-9.]+\" ([0-9]{3}) "));
    for (const QByteArray &raw : log.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        if (m.hasMatch())
            out[m.captured(1)] << m.captured(2).toInt();
    }
    return out;
}

} // namespace

class TestUpdateE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(program())); }

    void updateFetchesOnlyWhatChanged()
    {
        QTemporaryDir root;
        const QString r = root.path();
        writeFile(r + "/index.htm",
                  "<html><body><a href=\"page1.htm\">one</a> <a href=\"old.htm\">old</a>"
                  " <img src=\"pic.png\"> <a href=\"doc.pdf\">doc</a></body></html>");
        writeFile(r + "/page1.htm", "<html><body><p>First version</p></body></html>");
        writeFile(r + "/old.htm", "<html><body><p>Old page text</p></body></html>");
        writeFile(r + "/pic.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'p'));
        writeFile(r + "/doc.pdf", "%PDF-1.4 " + QByteArray(500, 'd'));

        NginxServer server(r);
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("upd"), server.baseUrl() + "index.htm",
                                 QStringLiteral("--ignore-robots")});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const Run crawl = runTool({QStringLiteral("crawl"), QStringLiteral("upd")});
        QVERIFY2(crawl.exitCode == 0, crawl.out + crawl.err);
        const QString host = catalogue::siteFolder(QStringLiteral("upd")) + "/" + server.hostAndPort();
        QVERIFY(readAll(host + "/old.htm").contains("Old page text"));
        QVERIFY(QFile::exists(catalogue::siteFolder(QStringLiteral("upd")) + "/validators.dat"));

        // The site changes: page1 is edited (and dated later) to link a new page; old.htm goes.
        writeFile(r + "/page1.htm",
                  "<html><body><p>Second version</p><a href=\"new.htm\">new</a></body></html>");
        {
            QFile edited(r + "/page1.htm");
            QVERIFY(edited.open(QIODevice::ReadWrite));
            QVERIFY(edited.setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600),
                                       QFileDevice::FileModificationTime));
        }
        writeFile(r + "/new.htm", "<html><body><p>A new page</p></body></html>");
        QVERIFY(QFile::remove(r + "/old.htm"));

        const qsizetype logBefore = server.accessLog().size();
        const Run update = runTool({QStringLiteral("update"), QStringLiteral("upd")});
        const QByteArray said = update.out + update.err;
        // Something disappeared: the copy is complete, with that reported.
        QVERIFY2(update.exitCode == 3, said.constData());
        QVERIFY2(update.out.contains("Update: 3 unchanged, 1 updated, 1 new, 1 disappeared, 0 failed"),
                 said.constData());
        QVERIFY2(update.out.contains("Disappeared from the server (the saved copies are kept):\n  "
                                     + server.hostAndPort().toUtf8() + "/old.htm"),
                 said.constData());

        // On the wire: 304 for every unchanged file, 200 only for the edited and the new page,
        // 404 for the removed one, each asked for once.
        const QMap<QString, QList<int>> got = requestsIn(server.accessLog().mid(logBefore));
        const QMap<QString, QList<int>> expected = {
            {"/index.htm", {304}}, {"/pic.png", {304}}, {"/doc.pdf", {304}},
            {"/page1.htm", {200}}, {"/new.htm", {200}}, {"/old.htm", {404}},
        };
        QVERIFY2(got == expected, server.accessLog().mid(logBefore).constData());

        // The copy: the edited page's new text, the new page saved and linked to its copy,
        // the removed page's copy kept, the unchanged files as they were.
        const QByteArray page1 = readAll(host + "/page1.htm");
        QVERIFY2(page1.contains("Second version") && page1.contains("href=\"new.htm\""), page1.constData());
        QVERIFY(readAll(host + "/new.htm").contains("A new page"));
        QVERIFY(readAll(host + "/old.htm").contains("Old page text"));
        QCOMPARE(readAll(host + "/pic.png"), readAll(r + "/pic.png"));
        QCOMPARE(readAll(host + "/doc.pdf"), readAll(r + "/doc.pdf"));
        QVERIFY(readAll(host + "/index.htm").contains("href=\"old.htm\""));
        // The queues record the copy: the kept page as it was saved, the new one done.
        const QByteArray queues = readAll(catalogue::siteFolder(QStringLiteral("upd")) + "/data2.dat");
        QVERIFY2(queues.contains(server.hostAndPort().toUtf8() + "/old.htm|") && !queues.contains("Error"),
                 queues.constData());
        QVERIFY2(queues.contains(server.hostAndPort().toUtf8() + "/new.htm|"), queues.constData());

        // A second update finds nothing changed: every file a 304, nothing fetched.
        const qsizetype logMid = server.accessLog().size();
        const Run again = runTool({QStringLiteral("update"), QStringLiteral("upd")});
        QVERIFY2(again.out.contains("Update: 5 unchanged, 0 updated, 0 new, 1 disappeared, 0 failed"),
                 (again.out + again.err).constData());
        for (const QList<int> &statuses : requestsIn(server.accessLog().mid(logMid)))
            QVERIFY2(statuses == QList<int>{304} || statuses == QList<int>{404},
                     server.accessLog().mid(logMid).constData());

        // With the server out of reach the update fails and leaves the copy as it was: its
        // queues still record every file as saved, the site stays Complete.
        const QByteArray queuesBefore = readAll(catalogue::siteFolder(QStringLiteral("upd")) + "/data2.dat");
        server.stop();
        const Run unreachable = runTool({QStringLiteral("update"), QStringLiteral("upd")});
        QCOMPARE(unreachable.exitCode, 1);
        QVERIFY2(unreachable.err.contains("could not be updated") && unreachable.err.contains("kept as it was"),
                 unreachable.err.constData());
        QCOMPARE(readAll(catalogue::siteFolder(QStringLiteral("upd")) + "/data2.dat"), queuesBefore);
        QVERIFY(readAll(catalogue::appDataFolder() + "/sites.dat").contains("upd|3|"));
        QVERIFY(readAll(host + "/page1.htm").contains("Second version"));
    }

    void stoppedUpdateKeepsTheCopy()
    {
        // Stopped while the server has not answered: every file is still recorded as saved
        // (not as waiting, which a later run would fetch anew), and none is touched.
        QTemporaryDir root;
        writeFile(root.path() + "/index.htm", "<html><body><img src=\"a.png\"></body></html>");
        writeFile(root.path() + "/a.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'a'));
        quint16 port = 0;
        {
            NginxServer server(root.path());
            QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
            port = server.port();
            QVERIFY(runTool({QStringLiteral("add"), QStringLiteral("stopped"), server.baseUrl() + "index.htm",
                             QStringLiteral("--ignore-robots")})
                        .exitCode == 0);
            QCOMPARE(runTool({QStringLiteral("crawl"), QStringLiteral("stopped")}).exitCode, 0);
        }
        const QString folder = catalogue::siteFolder(QStringLiteral("stopped"));
        const QByteArray queuesBefore = readAll(folder + "/data2.dat");
        const QByteArray pageBefore = readAll(folder + QStringLiteral("/127.0.0.1:%1/index.htm").arg(port));
        QVERIFY(queuesBefore.contains("|Yes|") && !queuesBefore.contains("|No|"));

        QTcpServer silent; // takes the requests and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost, port));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection())
                held << s;
        });
        QProcess update;
        update.start(program(), {QStringLiteral("update"), QStringLiteral("stopped")});
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 20000);
        ::kill(pid_t(update.processId()), SIGTERM);
        QVERIFY(update.waitForFinished(20000));
        QCOMPARE(update.exitCode(), 143);
        const QByteArray queuesAfter = readAll(folder + "/data2.dat");
        QVERIFY2(!queuesAfter.contains("|No|"), queuesAfter.constData());
        QCOMPARE(queuesAfter, queuesBefore);
        QCOMPARE(readAll(folder + QStringLiteral("/127.0.0.1:%1/index.htm").arg(port)), pageBefore);
    }

    void siteWithoutACopyIsRefused()
    {
        QTemporaryDir root;
        NginxServer server(root.path());
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        QVERIFY(runTool({QStringLiteral("add"), QStringLiteral("fresh"), server.baseUrl()}).exitCode == 0);
        const Run update = runTool({QStringLiteral("update"), QStringLiteral("fresh")});
        QCOMPARE(update.exitCode, 1);
        QVERIFY2(update.err.contains("has no copy to update yet"), update.err.constData());
        QVERIFY(server.accessLog().isEmpty());
    }
};

TB_TEST_MAIN(QCoreApplication, TestUpdateE2E)
#include "test_update_e2e.moc"
