/*
 * Checks how the settings of one site are turned into a single line of bar-separated text and
 * back. The table-driven tests write raw bytes to a temporary file, load them into a SiteSettings
 * and compare both the fields and the messages shown. Loading works from left to right and stores
 * values as it goes, so a bad field leaves the earlier ones changed and the later ones as they
 * were. Messages reach the tests through a handler that init() installs, and it has to be in place
 * before a load for them to be counted.
 */
#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitesettings.h"
#include "testsupport.h"

using catalogue::SiteSettings;

namespace {
// Gives back the path and not the open file: the QFile closes when the function returns, which
// flushes the bytes before the loader opens the same path. The caller's QTemporaryDir must outlive
// the path, since its destructor deletes the folder.
QString writeTemp(QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.path() + "/data.dat";
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}
// The previous site's values, so partial loads can be told apart.
SiteSettings previous()
{
    SiteSettings s;
    // Every flag starts as true, so a 0 taken from the file shows up as a change.
    s.ignoreFileTypes = s.skipDynamicPages = s.limitPages = s.noParentDirs = s.limitSubdirs = s.ignoreUrls = true;
    // 77 and 66 appear in no test line, so finding them after a load proves that the limit was not
    // touched.
    s.maxPages = 77;
    s.maxSubdirLevels = 66;
    s.ignoreUrlList = QStringList{"old", ""};
    s.ignoreTypeList = QStringList{"zip", ""};
    return s;
}
// Packs the six flags into one string in the order of fields 1 to 6, so that one comparison covers
// them all and a failure shows which one differs. A line starting 1|0|0|1|0|1 gives "100101".
QString flags(const SiteSettings &s)
{
    QString out;
    for (bool b : {s.ignoreFileTypes, s.skipDynamicPages, s.limitPages, s.noParentDirs, s.limitSubdirs, s.ignoreUrls})
        out += b ? '1' : '0';
    return out;
}
} // namespace

class TestSiteSettings : public QObject {
    Q_OBJECT
    QStringList m_messages;

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so message
    // counts start from zero every time.
    void init()
    {
        m_messages.clear();
        catalogue::setMessageHandler([this](const QString &t) { m_messages << t; });
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("flagsAfter");
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<int>("maxSubdirs");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("where"); // the place the message names, for a bad file
        const QStringList oldUrls{"old", ""}, oldTypes{"zip", ""};
        // Each list entry is followed by {}, so splitting "banner{}ads{}" leaves an empty element
        // after the last separator. The lists keep that element: banner, ads, "".
        QTest::newRow("described example") << QByteArray("1|0|0|1|0|1|1|2|banner{}ads{}|exe{}zip{}\r\n") << true
                                           << "100101" << 1 << 2 << QStringList{"banner", "ads", ""}
                                           << QStringList{"exe", "zip", ""} << QString("");
        QTest::newRow("empty lists give one empty element")
            << QByteArray("0|0|0|0|0|0|5|3||\r\n") << true << "000000" << 5 << 3 << QStringList{""} << QStringList{""} << QString("");
        // Any number other than 0 sets a flag, -1 included. Limits with a fraction go to the
        // nearest even number when they lie halfway: 2.5 becomes 2 and 3.5 becomes 4.
        QTest::newRow("non-zero numbers are true, halves to even")
            << QByteArray("2|-1|0|0|0|1|2.5|3.5|a|b\r\n") << true << "110001" << 2 << 4 << QStringList{"a"}
            << QStringList{"b"} << QString("");
        QTest::newRow("only the first line counts")
            << QByteArray("0|0|0|0|0|0|1|1|x{}|\r\n1|1|1|1|1|1|9|9|y|y\r\n") << true << "000000" << 1 << 1
            << QStringList{"x", ""} << QStringList{""} << QString("");
        // Field 8 holds a valid 2 here, yet the depth limit stays 66, because reading ends at the
        // first bad field.
        QTest::newRow("field 7 empty: flags taken, rest kept")
            << QByteArray("0|1|0|1|0|1||2|a{}|b{}\r\n") << false << "010101" << 77 << 66 << oldUrls << oldTypes << QString("Line 1, field 7 (page limit)");
        // The page limit before the bad field is already stored, hence 4 and not 77.
        QTest::newRow("field 8 not a number") << QByteArray("0|0|0|0|0|0|4|lots|a{}|b{}\r\n") << false << "000000"
                                              << 4 << 66 << oldUrls << oldTypes << QString("Line 1, field 8 (folder depth limit): \"lots\"");
        // 40000 lies above 32767, the largest signed 16-bit value. It is refused as a bad field
        // and not wrapped or cut to the limit.
        QTest::newRow("limit beyond 16 bits") << QByteArray("0|0|0|0|0|0|40000|1|a|b\r\n") << false << "000000" << 77
                                              << 66 << oldUrls << oldTypes << QString("Line 1, field 7 (page limit): \"40000\"");
        // Fields 3 to 6 hold zeros that would clear their flags; "111111" shows that none of them
        // was reached.
        QTest::newRow("junk flag stops at once") << QByteArray("1|yes|0|0|0|0|1|1|a|b\r\n") << false << "111111" << 77
                                                 << 66 << oldUrls << oldTypes << QString("Line 1, field 2 (skip dynamic pages): \"yes\"");
        // The line ends after nine fields. The address list from field 9 is taken and only the
        // type list keeps its old value.
        QTest::newRow("last list missing") << QByteArray("0|0|0|0|0|0|1|1|a{}\r\n") << false << "000000" << 1 << 1
                                           << QStringList{"a", ""} << oldTypes << QString("Line 1, field 10 (ignored file types): the value is missing");
        QTest::newRow("empty file") << QByteArray() << false << "111111" << 77 << 66 << oldUrls << oldTypes << QString("Line 1, field 1 (ignore file types)");
    }
    // Starts from previous() and not from defaults, so each expected value tells whether the
    // loader wrote the field or left it alone.
    void load()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString path = writeTemp(dir, line);
        SiteSettings s = previous();
        QCOMPARE(catalogue::loadSiteSettings(path, s), ok);
        QTEST(flags(s), "flagsAfter");
        // The cast is there because QTEST compares values of the same type and the column is
        // declared as int.
        QTEST(int(s.maxPages), "maxPages");
        QTEST(int(s.maxSubdirLevels), "maxSubdirs");
        QTEST(s.ignoreUrlList, "urls");
        QTEST(s.ignoreTypeList, "types");
        QFETCH(QString, where);
        if (ok) {
            QVERIFY(m_messages.isEmpty());
        } else {
            // Which file, where in it, and what to do.
            QCOMPARE(m_messages.size(), 1);
            // Only the start is compared, up to the place in the file, so a row may name just the
            // line and field and leave out the text that follows.
            QVERIFY2(m_messages[0].startsWith("Error: the data file could not be read.  Looking in:\r\n\r\n" + path
                                              + "\r\n\r\n" + where),
                     qPrintable(m_messages[0]));
            QVERIFY(m_messages[0].endsWith("Use Edit to correct the settings of this site and save them, or "
                                           "Delete to remove it."));
        }
    }

    // A file that cannot be opened gives one message and leaves the caller's settings as they
    // were.
    void missingFileShowsMessage()
    {
        SiteSettings s = previous();
        QVERIFY(!catalogue::loadSiteSettings("/nonexistent/site/data.dat", s));
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(flags(s), QStringLiteral("111111"));
    }

    // Pins the exact bytes first and the reload second, since a writer and reader that shared the
    // same mistake would still agree with each other.
    void writeAndReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/data.dat";
        SiteSettings s;
        s.noParentDirs = s.ignoreUrls = s.ignoreFileTypes = true;
        s.maxPages = 1;
        s.maxSubdirLevels = 2;
        s.ignoreUrlList = QStringList{"banner", "ads", ""};
        s.ignoreTypeList = QStringList{"exe", "zip", ""};
        QVERIFY(catalogue::saveSiteSettings(path, s));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The flags not set above are written as 0, and no named field follows the tenth, because
        // the remaining settings are at their defaults.
        QCOMPARE(f.readAll(), QByteArray("1|0|0|1|0|1|1|2|banner{}ads{}|exe{}zip{}\r\n"));
        SiteSettings back;
        QVERIFY(catalogue::loadSiteSettings(path, back));
        QCOMPARE(back.ignoreUrlList, s.ignoreUrlList);
        QCOMPARE(catalogue::siteSettingsLine(back), catalogue::siteSettingsLine(s));
    }

    // The politeness settings follow the ten fields as named ones: a file without them reads
    // as the defaults, they come back as written, names of a later program are passed over,
    // a bad value is reported.
    void politenessFields_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("ignoreRobots");
        QTest::addColumn<int>("rps");
        QTest::addColumn<int>("kbps");
        QTest::addColumn<bool>("offsite"); // what pages load from other hosts is copied
        QTest::newRow("old file") << QByteArray("0|0|0|0|0|0|1|2||") << true << false << 0 << 0 << true;
        QTest::newRow("all three") << QByteArray("0|0|0|0|0|0|1|2|||ignore-robots=1|requests-per-second=2|max-kbytes-per-second=300")
                                   << true << true << 2 << 300 << true;
        QTest::newRow("unknown name") << QByteArray("0|0|0|0|0|0|1|2|||later=x|requests-per-second=5") << true << false << 5 << 0 << true;
        QTest::newRow("bad number") << QByteArray("0|0|0|0|0|0|1|2|||requests-per-second=fast") << false << false << 0 << 0 << true;
        QTest::newRow("other hosts left online") << QByteArray("0|0|0|0|0|0|1|2|||offsite-requisites=0") << true << false << 0 << 0 << false;
        QTest::newRow("other hosts copied, written out") << QByteArray("0|0|0|0|0|0|1|2|||offsite-requisites=1|ignore-robots=1") << true << true << 0 << 0 << true;
        QTest::newRow("bad flag") << QByteArray("0|0|0|0|0|0|1|2|||offsite-requisites=maybe") << false << false << 0 << 0 << true;
        // A repeated name adds to the list instead of replacing it, and the host is stored in
        // lower case: Docs.Example.org is expected back as docs.example.org.
        QTest::newRow("also hosts") << QByteArray("0|0|0|0|0|0|1|2|||also-host=Docs.Example.org|also-host=*.example.net") << true << false << 0 << 0 << true;
        QTest::newRow("scripts run") << QByteArray("0|0|0|0|0|0|1|2|||render=1") << true << false << 0 << 0 << true;
        QTest::newRow("scripts run on every page") << QByteArray("0|0|0|0|0|0|1|2|||render=1|render-all=1") << true << false << 0 << 0 << true;
        QTest::newRow("scripts not run, written out") << QByteArray("0|0|0|0|0|0|1|2|||render=0") << true << false << 0 << 0 << true;
        QTest::newRow("bad render flag") << QByteArray("0|0|0|0|0|0|1|2|||render=often") << false << false << 0 << 0 << true;
        QTest::newRow("also host with a path") << QByteArray("0|0|0|0|0|0|1|2|||also-host=docs.example.org/x") << false << false << 0 << 0 << true;
    }
    // Unlike load(), this starts from a default SiteSettings, so a name missing from the line must
    // leave the default in place.
    void politenessFields()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        QFETCH(bool, ignoreRobots);
        QFETCH(int, rps);
        QFETCH(int, kbps);
        QFETCH(bool, offsite);
        QTemporaryDir dir;
        SiteSettings s;
        QCOMPARE(catalogue::loadSiteSettings(writeTemp(dir, line + "\r\n"), s), ok);
        QCOMPARE(m_messages.size(), ok ? 0 : 1);
        // A refused line ends the test here, so the value columns of the bad rows are not
        // compared.
        if (!ok)
            return;
        QCOMPARE(s.ignoreRobots, ignoreRobots);
        QCOMPARE(s.requestsPerSecond, rps);
        QCOMPARE(s.maxKBytesPerSecond, kbps);
        QCOMPARE(s.offsiteRequisites, offsite);
        const QStringList alsoHosts = {QStringLiteral("docs.example.org"), QStringLiteral("*.example.net")};
        QCOMPARE(s.alsoHosts, line.contains("also-host") ? alsoHosts : QStringList());
        // The expected value comes from the line itself. "render-all=1" does not contain
        // "render=1", so the two checks stay independent.
        QCOMPARE(s.renderPages, line.contains("render=1"));
        QCOMPARE(s.renderAllPages, line.contains("render-all=1"));
        // Written back: the defaults leave the line as old programs wrote it.
        SiteSettings back;
        // Overwrites the input file, so the second load sees only what the writer produced.
        QVERIFY(catalogue::saveSiteSettings(dir.path() + "/data.dat", s));
        QVERIFY(catalogue::loadSiteSettings(dir.path() + "/data.dat", back));
        QCOMPARE(catalogue::siteSettingsLine(back), catalogue::siteSettingsLine(s));
        // Ten fields need nine bars, and each named setting that differs from its default adds
        // one. "also hosts" gives 9 + 2 = 11. With offsite-requisites=1|ignore-robots=1 the first
        // is the default and is dropped, giving 10.
        QCOMPARE(catalogue::siteSettingsLine(s).count('|'),
                 9 + int(ignoreRobots) + int(rps > 0) + int(kbps > 0) + int(!offsite)
                     + int(s.alsoHosts.size()) + int(s.renderPages) + int(s.renderAllPages));
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
TB_TEST_MAIN(QCoreApplication, TestSiteSettings)
#include "test_sitesettings.moc"
