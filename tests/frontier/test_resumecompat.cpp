// Copies made by the crawl as it stands resume in the frontier: the resume file a real
// crawl of each fixture site leaves reads into the frontier and is written back byte for
// byte, with one record per URL.
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "catalogue/files.h"
#include "frontier/resumecodec.h"
#include "http/formatsize.h"
#include "testsupport.h"

using namespace testsupport;

class TestResumeCompat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(program())); }

    void crawledFileReadsBackByteForByte_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("start");
        QTest::newRow("site") << "site" << "index.htm";
        QTest::newRow("query pages") << "querysite" << "index.html";
        QTest::newRow("every construct") << "constructs" << "index.html";
    }
    void crawledFileReadsBackByteForByte()
    {
        QFETCH(QString, folder);
        QFETCH(QString, start);
        NginxServer server(sourceDir() + QStringLiteral("/tests/e2e/") + folder);
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const QString name = QStringLiteral("compat ") + folder;
        const Run add = runTool({QStringLiteral("add"), name, server.baseUrl() + start});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const Run crawl = runTool({QStringLiteral("crawl"), QStringLiteral("-q"), name});
        QVERIFY2(crawl.exitCode == 0 || crawl.exitCode == 3, crawl.err.constData());

        QFile file(catalogue::siteFolder(name) + QStringLiteral("/data2.dat"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        const int rows = int(text.count("\r\n")) - 1;
        QVERIFY(rows > 10);

        frontier::Frontier f;
        const frontier::ResumeReport report = frontier::readResumeFile(text, f);
        QVERIFY(report.unreadable.isEmpty() && report.refetched.isEmpty());
        QCOMPARE(frontier::resumeFileText(f, http::formatSize), text);
        // Every row is a record or a URL named again; every record has its URL.
        QCOMPARE(f.recordCount() + f.extras().size(), rows);
        qInfo("%d rows, %lld records, %lld rows naming a URL again", rows,
              static_cast<long long>(f.recordCount()), static_cast<long long>(f.extras().size()));
        for (int k = 0; k < frontier::kindCount; ++k) {
            for (int row = 0; row < f.count(frontier::Kind(k)); ++row) {
                const frontier::Id id = f.at(frontier::Kind(k), row);
                QCOMPARE(f.find(f.url(id)), id);
                QCOMPARE(f.url(id).host(), QLatin1StringView("127.0.0.1"));
            }
        }
        // A finished crawl leaves nothing waiting.
        for (int k = 0; k < frontier::kindCount; ++k)
            QCOMPARE(f.nextWaiting(frontier::Kind(k)), frontier::noId);
    }
};

TB_TEST_MAIN(QCoreApplication, TestResumeCompat)
#include "test_resumecompat.moc"
