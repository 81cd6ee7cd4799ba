/*
 * Checks SiteCatalogue against the exact bytes of its site list: tests write a file and compare
 * the loaded rows, or call a writer and compare the file. Two file helpers of the same library,
 * makeDirs and writeNewFile, are tested at the end. The tests share the message list and the data
 * folder, both of which init() clears, so a test that needs the folder has to create it before it
 * writes or loads. Messages go to a handler that collects them, which lets tests demand silence or
 * count failures.
 */
#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitecatalogue.h"
#include "readonlyfolder.h"
#include "testsupport.h"

using catalogue::SiteCatalogue;

namespace {
// A file that cannot be opened gives "<missing>" and not an empty array, so a comparison can tell
// it from an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// A failing QVERIFY leaves only this helper; the calling test is marked as failed but runs on. The
// file is closed, and so flushed, on return, before the catalogue reads it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// One row as "name/status/icon/colour/url" for compact expectations.
QStringList describe(const SiteCatalogue &cat)
{
    QStringList out;
    for (const auto &r : cat.rows())
        out << QStringLiteral("%1/%2/%3/%4/%5")
                   .arg(r.name, r.status)
                   .arg(r.icon)
                   .arg(r.colour, 6, 16, QLatin1Char('0'))
                   .arg(r.url);
    return out;
}
} // namespace

class TestSiteCatalogue : public QObject {
    Q_OBJECT
    QStringList m_messages;

private Q_SLOTS:
    // Runs before each test function and each data row. It leaves no data folder behind, which
    // firstStartCreatesEmptyCatalogue relies on.
    void init()
    {
        m_messages.clear();
        catalogue::setMessageHandler([this](const QString &t) { m_messages << t; });
        QDir(catalogue::appDataFolder()).removeRecursively();
    }

    void firstStartCreatesEmptyCatalogue()
    {
        SiteCatalogue cat;
        cat.loadSites(); // no data folder yet: nothing to create, nothing shown
        QCOMPARE(cat.count(), 0);
        QVERIFY(!QFile::exists(cat.sitesFile()));

        // With the folder in place the same load creates the list, holding a single line end that
        // counts as no row.
        QDir().mkpath(catalogue::appDataFolder());
        cat.loadSites();
        QCOMPARE(cat.count(), 0);
        QCOMPARE(readAll(cat.sitesFile()), QByteArray("\r\n"));
        QVERIFY(m_messages.isEmpty());
    }

    // Each row pairs the bytes of a list file with the rows expected from it, in the form
    // describe() gives. A line is name, code and URL split at "|": code 1 is Pending, 2 Partial, 3
    // Complete, and other codes give Error with icon 0.
    void loadSites_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("rows");
        const QString pend = QStringLiteral("%1/Pending/1/000000/%2");
        QTest::newRow("saveSites pattern")
            << QByteArray("A|1|http://a/\r\n\r\nB|2|http://b/\r\n\r\nC|3|http://c/\r\n\r\n")
            << QStringList{pend.arg("A", "http://a/"), "B/Partial/2/c00000/http://b/", "C/Complete/3/008000/http://c/"};
        QTest::newRow("appendSite pattern")
            << QByteArray("\r\n\r\nA|1|http://a/\r\n\r\nB|2|http://b/\r\n\r\nC|3|http://c/\r\n")
            << QStringList{pend.arg("A", "http://a/"), "B/Partial/2/c00000/http://b/", "C/Complete/3/008000/http://c/"};
        QTest::newRow("codes 0 and 4 are errors")
            << QByteArray("Z|0|http://z/\r\nF|4|http://f/\r\n")
            << QStringList{"Z/Error/0/c00000/http://z/", "F/Error/0/c00000/http://f/"};
        QTest::newRow("junk code") << QByteArray("J|x|u\r\nE||v\r\n")
                                   << QStringList{"J/Error/0/c00000/u", "E/Error/0/c00000/v"};
        QTest::newRow("name and code only") << QByteArray("N|2\r\n") << QStringList{"N/Partial/2/c00000/"};
        // Without a "|" the whole line becomes the name, and the status is Pending, unlike an
        // empty code, which gives Error.
        QTest::newRow("no separator at all") << QByteArray("lonely\r\n") << QStringList{"lonely/Pending/1/000000/"};
        // The second row survives with its name and status but loses its URL, so a URL belongs to
        // one row at most.
        QTest::newRow("second equal URL has no key")
            << QByteArray("A|1|http://same/\r\nB|3|http://same/\r\n")
            << QStringList{pend.arg("A", "http://same/"), "B/Complete/3/008000/"};
        // Only an empty line or exactly one space is skipped; a line of two spaces loads as a site
        // with that name.
        QTest::newRow("single-space lines skipped, other blanks kept")
            << QByteArray(" \r\n\r\n  \r\nA|1|u\r\n")
            << QStringList{"  /Pending/1/000000/", pend.arg("A", "u")};
        QTest::newRow("bare LF and missing final line end")
            << QByteArray("A|1|u\nB|1|v") << QStringList{pend.arg("A", "u"), pend.arg("B", "v")};
        QTest::newRow("extra fields ignored") << QByteArray("A|1|u|junk\r\n") << QStringList{pend.arg("A", "u")};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void loadSites()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, rows);
        QDir().mkpath(catalogue::appDataFolder());
        SiteCatalogue cat;
        writeAll(cat.sitesFile(), file);
        // Connected before the load, so that the one expected signal per load is counted, however
        // many rows it brings.
        QSignalSpy reset(&cat, &SiteCatalogue::rowsReset);
        cat.loadSites();
        QCOMPARE(describe(cat), rows);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(cat.selectedRow(), -1);
        QVERIFY(m_messages.isEmpty());
    }

    // The two writers lay out the file differently: appendSite puts a line end before and after
    // its record, saveSites writes each record followed by two line ends. Both layouts, and a
    // mixture of them, must load alike.
    void writersAreByteExact()
    {
        QDir().mkpath(catalogue::appDataFolder());
        SiteCatalogue cat;
        // appendSite on a missing file, then on what it wrote.
        QVERIFY(cat.appendSite("A", "1", "http://a/"));
        QCOMPARE(readAll(cat.sitesFile()), QByteArray("\r\nA|1|http://a/\r\n"));
        QVERIFY(cat.appendSite("B", "4", "http://b/"));
        QCOMPARE(readAll(cat.sitesFile()), QByteArray("\r\nA|1|http://a/\r\n\r\nB|4|http://b/\r\n"));

        cat.loadSites();
        QCOMPARE(describe(cat), QStringList({"A/Pending/1/000000/http://a/", "B/Error/0/c00000/http://b/"}));
        // B was appended with code 4 and loaded as Error, so a load followed by a save turns 4
        // into 0.
        QVERIFY(cat.saveSites()); // "Error" is written as 0
        QCOMPARE(readAll(cat.sitesFile()), QByteArray("A|1|http://a/\r\n\r\nB|0|http://b/\r\n\r\n"));

        // Both patterns load to the same rows.
        const QStringList fromSave = (cat.loadSites(), describe(cat));
        // Appends to a file that saveSites wrote, so the next load meets both layouts in one file.
        QVERIFY(cat.appendSite("C", "3", "http://c/"));
        cat.loadSites();
        QCOMPARE(describe(cat), fromSave + QStringList{"C/Complete/3/008000/http://c/"});
    }

    void setSiteStatusChangesTextAndIconNotColour()
    {
        QDir().mkpath(catalogue::appDataFolder());
        SiteCatalogue cat;
        writeAll(cat.sitesFile(), "A|1|http://a/\r\nB|2|http://b/\r\n");
        cat.loadSites();
        // A load leaves the selection at -1. The rewrite shows in the blank lines between records,
        // which the hand-written file did not have.
        cat.setSiteStatus(3); // nothing selected: the file is still rewritten
        QCOMPARE(readAll(cat.sitesFile()), QByteArray("A|1|http://a/\r\n\r\nB|2|http://b/\r\n\r\n"));

        cat.setSelectedRow(1);
        QSignalSpy changed(&cat, &SiteCatalogue::rowChanged);
        cat.setSiteStatus(3);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(cat.row(1).status, QStringLiteral("Complete"));
        QCOMPARE(cat.row(1).icon, 3);
        // The colour is worked out while loading, so the row keeps the red of Partial beside the
        // text Complete until the next loadSites().
        QCOMPARE(cat.row(1).colour, 0xC00000u); // follows at the next load
        QCOMPARE(readAll(cat.sitesFile()), QByteArray("A|1|http://a/\r\n\r\nB|3|http://b/\r\n\r\n"));
        cat.loadSites();
        QCOMPARE(cat.row(1).colour, 0x008000u);

        // The load above cleared the selection, so a row must be chosen again before setSiteStatus
        // can reach one.
        cat.setSelectedRow(0);
        cat.setSiteStatus(7); // not a status: row untouched, file rewritten as is
        QCOMPARE(cat.row(0).status, QStringLiteral("Pending"));
    }

    // Traced with A, B, C and C selected at 2: removing row 0 moves the selection to 1, still C;
    // removing row 1 takes away C itself, so nothing is selected. Only B is left, at index 0.
    void removeRowKeepsSelectionConsistent()
    {
        QDir().mkpath(catalogue::appDataFolder());
        SiteCatalogue cat;
        writeAll(cat.sitesFile(), "A|1|a\r\nB|1|b\r\nC|1|c\r\n");
        cat.loadSites();
        cat.setSelectedRow(2);
        cat.removeRow(0);
        QCOMPARE(cat.selected()->name, QStringLiteral("C"));
        cat.removeRow(1);
        QCOMPARE(cat.selected(), nullptr);
        // An index beyond the last row clears the selection; it is not clamped to the nearest row.
        cat.setSelectedRow(5);
        QCOMPARE(cat.selectedRow(), -1);
        QCOMPARE(cat.findByName("B"), 0);
        QCOMPARE(cat.findByUrl("b"), 0);
        // URLs are compared with letter case.
        QCOMPARE(cat.findByUrl("B"), -1);
    }

    void failedWritesKeepTheFile()
    {
        const QString folder = catalogue::appDataFolder();
        QDir().mkpath(folder);
        SiteCatalogue cat;
        const QByteArray before("A|1|http://a/\r\n");
        writeAll(cat.sitesFile(), before);
        cat.loadSites();
        cat.setSelectedRow(0);
        {
            // Lives only in this block: its destructor makes the folder writable again, also when
            // QSKIP returns, so that the next init() can delete it.
            ReadOnlyFolder ro(folder);
            if (!ro.effective())
                QSKIP("cannot make a folder read-only here");
            QVERIFY(!cat.saveSites());
            QVERIFY(!cat.appendSite("B", "1", "http://b/"));
            cat.setSiteStatus(2);
        }
        QCOMPARE(readAll(cat.sitesFile()), before);
        // One message per failed write: saveSites, appendSite and setSiteStatus, which saves as
        // part of its work.
        QCOMPARE(m_messages.size(), 3);
        for (const QString &m : std::as_const(m_messages)) {
            QVERIFY2(m.startsWith("The site list could not be saved to:\r\n" + cat.sitesFile()), qPrintable(m));
            QVERIFY(m.endsWith("The file was left as it was."));
        }
    }

    void makeDirsTellsWhetherItMadeTheFolder()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString base = tmp.path();
        writeAll(base + "/file", "x");
        struct Case { QString path; bool made; QString exists; };
        // The cases run in this order and build on each other: the first makes the parents that
        // the third finds and the fourth uses. A false result means only that nothing was made:
        // the folder may be there already or be blocked by a file.
        const Case cases[] = {
            {base + "/a/b/c", true, base + "/a/b/c"},     // missing parents made too
            {base + "/a/b/c", false, base + "/a/b/c"},    // already there
            {base + "/a/b", false, base + "/a/b"},        // made as a parent above
            {base + "\\a\\d//", true, base + "/a/d"},    // backslashes, doubled and trailing "/"
            {base + "/file/sub", false, QString()},       // a file is in the way
        };
        for (const Case &c : cases) {
            QCOMPARE(catalogue::makeDirs(c.path), c.made);
            if (!c.exists.isEmpty())
                QVERIFY2(QFileInfo(c.exists).isDir(), qPrintable(c.exists));
        }
    }

    void writeNewFileNeverTouchesAnExistingOne()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString base = tmp.path();
        writeAll(base + "/old.htm", "earlier copy");
        using R = catalogue::NewFileResult;
        struct Case { QString path; R result; QByteArray content; };
        // The same bytes "fresh" are offered each time, so "earlier copy" can only be read back if
        // the old file was not overwritten. A null content stands for a file that must not exist
        // afterwards.
        const Case cases[] = {
            {base + "/new.htm", R::Written, "fresh"},
            {base + "/old.htm", R::NotNew, "earlier copy"},  // left as it was
            {base + "/missing/x.htm", R::NotNew, QByteArray()}, // no folder: nothing made
        };
        for (const Case &c : cases) {
            QCOMPARE(catalogue::writeNewFile(c.path, "fresh"), c.result);
            QFile f(c.path);
            if (c.content.isNull()) {
                QVERIFY(!f.exists());
                continue;
            }
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), c.content);
        }
    }
};

TB_TEST_MAIN(QCoreApplication, TestSiteCatalogue)
#include "test_sitecatalogue.moc"
