// Peak memory while peers send without end: a page body, a file body, a header and a style
// sheet. The process's high-water mark (VmHWM) must stay far below what was sent.
#include "http/downloadcontrol.h"
#include "http/fetchurltext.h"
#include "scriptedserver.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using http::DownloadControl;

namespace
{
// The resident high-water mark of this process, in bytes.
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

constexpr qint64 sent = 300LL * 1024 * 1024;  // read before the test stops a body
#ifdef TB_SANITIZED_BUILD
// Under AddressSanitizer freed blocks wait in its quarantine (256 MB by default) and shadow
// memory adds an eighth: the same bound with room for both, still far below what an
// unbounded body or header would take.
constexpr qint64 ceiling = (200LL + 256 + 64) * 1024 * 1024;
#else
constexpr qint64 ceiling = 200LL * 1024 * 1024; // the bound the process must stay under
#endif
const QByteArray endless = "<stream:1000000000000>";
} // namespace

class TestBoundedMemory : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void endlessBody_data()
    {
        QTest::addColumn<bool>("page");
        QTest::newRow("page held for processing") << true;
        QTest::newRow("file streamed to disk") << false;
    }
    void endlessBody()
    {
        QFETCH(bool, page);
        ScriptedServer server(QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", endless}});
        DownloadControl control;
        control.setKeepBodyInMemory(page);
        QSignalSpy ended(&control, &DownloadControl::transferEnded);
        const QString file = m_dir.filePath(page ? QStringLiteral("p.htm") : QStringLiteral("f.bin"));
        control.downloadFile(QStringLiteral("http://%1/x").arg(server.authority()), file, page ? 0 : 2);
        QTRY_VERIFY_WITH_TIMEOUT(control.downloadedBytes() > sent, 120000);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(control.bodyTooLarge(), page);
        QVERIFY(control.responseBody().isEmpty());
        // On disk, under the name it has until it is whole.
        QVERIFY(QFileInfo(file + ".part").size() > sent - 64 * 1024 * 1024);
        control.stopDownload();
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(file + ".part"));
        const qint64 peak = peakResident();
        qInfo("peak resident %lld MB after %lld MB", peak >> 20, control.downloadedBytes() >> 20);
        QVERIFY2(peak > 0 && peak < ceiling, qPrintable(QString::number(peak >> 20)));
    }

    void endlessHeader()
    {
        ScriptedServer server(QList<Script>{{"HTTP/1.1 200 OK\r\n", "<lines:1000000000>"}});
        DownloadControl control;
        QSignalSpy ended(&control, &DownloadControl::transferEnded);
        control.downloadFile(QStringLiteral("http://%1/x").arg(server.authority()),
                             m_dir.filePath(QStringLiteral("h.bin")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QCOMPARE(ended.at(0).at(1).toByteArray(), QByteArray("DLERROR HeaderTooLarge\r\nError"));
        const qint64 peak = peakResident();
        qInfo("peak resident %lld MB", peak >> 20);
        QVERIFY(peak > 0 && peak < ceiling);
    }

    void endlessStyleSheet()
    {
        ScriptedServer server(QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Type: text/css\r\n\r\n", endless}});
        QObject context;
        bool done = false;
        QByteArray text = "unset";
        http::fetchUrlText(QStringLiteral("http://%1/s.css").arg(server.authority()), &context,
                           [&](QByteArray t) {
                               done = true;
                               text = t;
                           });
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        QCOMPARE(text, QByteArray()); // over the limit: nothing
        const qint64 peak = peakResident();
        qInfo("peak resident %lld MB", peak >> 20);
        QVERIFY(peak > 0 && peak < ceiling);
    }
};

TB_TEST_MAIN(QCoreApplication, TestBoundedMemory)
#include "test_boundedmemory.moc"
