#include "catalogue/backgroundwriter.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestBackgroundWriter : public QObject {
    Q_OBJECT
private slots:
    // A flush returns only once the newest text of every path is on disk, whatever was
    // handed over before it.
    void flushLeavesTheNewestTextOfEachPath()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("data2.dat"), b = dir.filePath("validators.dat");
        catalogue::BackgroundWriter writer;
        for (int i = 0; i < 200; ++i) {
            writer.write(a, "queues " + QByteArray::number(i) + QByteArray(64 * 1024, 'q'));
            if (i % 50 == 0)
                writer.write(b, "validators " + QByteArray::number(i));
        }
        QVERIFY(writer.flush());
        QVERIFY(readAll(a).startsWith("queues 199"));
        QCOMPARE(readAll(a).size(), qsizetype(10 + 64 * 1024));
        QCOMPARE(readAll(b), QByteArray("validators 150"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left
    }

    // A write that fails keeps the previous file and is told by the next flush only.
    void aFailedWriteIsReportedOnceAndKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString kept = dir.filePath("data2.dat");
        catalogue::BackgroundWriter writer;
        writer.write(kept, "old");
        QVERIFY(writer.flush());
        writer.write(dir.filePath("gone/data2.dat"), "nowhere to go");
        writer.write(kept, "new");
        QVERIFY(!writer.flush());
        QCOMPARE(readAll(kept), QByteArray("new"));
        QVERIFY(writer.flush());
    }

    // Going away waits for what was handed over: the last save of a crawl is never lost.
    void destructionWritesWhatIsPending()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("data2.dat");
        {
            catalogue::BackgroundWriter writer;
            writer.write(path, QByteArray(4 * 1024 * 1024, 'x'));
        }
        QCOMPARE(readAll(path).size(), qsizetype(4 * 1024 * 1024));
    }
};

TB_TEST_MAIN(QCoreApplication, TestBackgroundWriter)
#include "test_backgroundwriter.moc"
