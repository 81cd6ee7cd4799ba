/*
 * Tests adding and editing a site through commitSiteForm, which checks the form, writes the site's
 * data.dat and enters the site in the list. Results are judged in four places: the return value,
 * the bytes of both files, the rows in memory and the messages shown. init() gives each test a new
 * catalogue with one site, "Alpha", at row 0, and the tests count from there: one row after a
 * refusal, two after an accepted addition. For an edit, a request text made from a row is loaded
 * into a form, changed and committed with the last argument true.
 */
#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/siteform.h"
#include "catalogue/sitesettings.h"
#include "readonlyfolder.h"
#include "testsupport.h"

using catalogue::SiteCatalogue;
using catalogue::SiteForm;

namespace {
// Gives "<missing>" for a file that cannot be opened, to tell it from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
SiteForm form(const QString &name, const QString &url)
{
    SiteForm f;
    f.name = name;
    f.url = url;
    return f;
}
} // namespace

class TestSiteForm : public QObject {
    Q_OBJECT
    QStringList m_messages;
    // Owned by this class: init() replaces it before each test and cleanupTestCase() deletes the
    // last one.
    SiteCatalogue *m_cat = nullptr;

private Q_SLOTS:
    // The order matters. The folder has to exist before loadSites(), which then creates the list
    // with its single line end, and Alpha must be committed after that. If Alpha cannot be added,
    // the test itself is not run.
    void init()
    {
        m_messages.clear();
        catalogue::setMessageHandler([this](const QString &t) { m_messages << t; });
        QDir(catalogue::appDataFolder()).removeRecursively();
        QDir().mkpath(catalogue::appDataFolder());
        delete m_cat;
        m_cat = new SiteCatalogue;
        m_cat->loadSites();
        QVERIFY(catalogue::commitSiteForm(*m_cat, form("Alpha", "http://alpha.example/"), false));
        // Forgets what the setup may have shown, so the tests count only their own messages.
        m_messages.clear();
    }
    void cleanupTestCase() { delete m_cat; }

    void addWritesFolderSettingsAndRecord()
    {
        SiteForm f = form("Beta", "http://beta.example/docs/");
        f.noParentDirs = f.ignoreUrls = f.ignoreFileTypes = true;
        f.ignoreUrlList = QStringList{"a", "b"};
        f.ignoreTypeList = QStringList{"exe", ""}; // an empty word is stored as "{}"
        f.maxPagesText = " 12";                    // stored as typed
        QVERIFY(catalogue::commitSiteForm(*m_cat, f, false));
        // Fields 1, 4 and 6 are the three flags set above: no parent folders, ignored file types,
        // ignored URLs. Then come the pages with the typed blank, the default depth 2, and the two
        // word lists with "{}" after each word; the empty word adds a bare "{}".
        QCOMPARE(readAll(catalogue::siteFolder("Beta") + "/data.dat"),
                 QByteArray("1|0|0|1|0|1| 12|2|a{}b{}|exe{}{}\r\n"));
        // The first line end comes from the load in init(). After it each record is appended with
        // a line end before and one behind, which leaves a blank line between Alpha and Beta.
        QCOMPARE(readAll(m_cat->sitesFile()),
                 QByteArray("\r\n\r\nAlpha|1|http://alpha.example/\r\n\r\nBeta|1|http://beta.example/docs/\r\n"));
        // The new row is in memory at once, without another loadSites().
        QCOMPARE(m_cat->count(), 2);
        QCOMPARE(m_cat->row(1).url, QStringLiteral("http://beta.example/docs/"));
        QVERIFY(m_messages.isEmpty());
    }

    // The message column holds either the full text or, for characters that are not allowed, just
    // the one or two characters the message must quote.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("message");
        const QString both = "You must enter both a site name and a URL.";
        const QString dupName = "An entry already exists with that name.  Please choose a unique name.";
        const QString dupUrl = "An entry already exists with that URL.  Please choose a unique URL.";
        QTest::newRow("empty name") << "" << "http://x/" << QStringList() << both;
        QTest::newRow("one-space name") << " " << "http://x/" << QStringList() << both;
        QTest::newRow("one-space URL") << "X" << " " << QStringList() << both;
        QTest::newRow("same name") << "Alpha" << "http://other/" << QStringList() << dupName;
        QTest::newRow("same URL") << "Other" << "http://alpha.example/" << QStringList() << dupUrl;
        // Fixes the order of the checks: the name is compared before the URL.
        QTest::newRow("same both reports name") << "Alpha" << "http://alpha.example/" << QStringList() << dupName;
        // The bar separates the fields of a record in the site list and in data.dat, so a name or
        // URL with one could not be read back.
        QTest::newRow("bar in name") << "A|B" << "http://x/" << QStringList() << "|";
        QTest::newRow("bar in URL") << "X" << "http://x/?a|b" << QStringList() << "|";
        // "{}" ends each word in the stored list; "a{}b" would come back as two words.
        QTest::newRow("braces in word") << "X" << "http://x/" << QStringList{"ok", "a{}b"} << "{}";
        QTest::newRow("slash left in name") << "site/" << "http://x/" << QStringList() << "/";
        QTest::newRow("dot-dot name") << ".." << "http://x/" << QStringList() << "..";
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QStringList, words);
        QFETCH(QString, message);
        const QByteArray before = readAll(m_cat->sitesFile());
        SiteForm f = form(name, url);
        // The flag ignoreUrls stays off, so the words are checked even when the list is not in
        // use.
        f.ignoreUrlList = words;
        QVERIFY(!catalogue::commitSiteForm(*m_cat, f, false));
        // Exactly one message: a refused form reports its first problem and stops.
        QCOMPARE(m_messages.size(), 1);
        // The length tells the two kinds of expectation apart: "|", "{}", "/" and ".." have at
        // most two characters and are looked for in quotes, while longer texts must match
        // completely.
        if (message.size() > 2)
            QCOMPARE(m_messages.first(), message);
        else
            QVERIFY2(m_messages.first().contains("\"" + message + "\""), qPrintable(m_messages.first()));
        QCOMPARE(readAll(m_cat->sitesFile()), before);
        QCOMPARE(m_cat->count(), 1);
    }

    // The message has to name the field and, for a port, the text as typed. Each row spoils one
    // field and keeps the others valid, so no other check can cause the refusal.
    void badInputIsRefusedWhereTyped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QString>("depth");
        QTest::addColumn<QString>("told"); // part of the message
        const QString ok = "http://new.example/";
        const QString noScheme = "does not start with http:// or https://";
        const QString whole = "must be a whole number from 1 to 32767";
        QTest::newRow("scheme only") << "N" << "http://" << "1" << "2" << "names no host";
        QTest::newRow("ftp") << "N" << "ftp://x" << "1" << "2" << noScheme;
        QTest::newRow("no scheme") << "N" << "www.example.com" << "1" << "2" << noScheme;
        // Ports run from 1 to 65535, so 99999 and the 0 of the next row lie just outside on either
        // side of what is accepted.
        QTest::newRow("port too big") << "N" << "http://x:99999/" << "1" << "2" << "port \"99999\"";
        QTest::newRow("port zero") << "N" << "http://x:0/" << "1" << "2" << "port \"0\"";
        QTest::newRow("port not a number") << "N" << "https://x:8o/" << "1" << "2" << "port \"8o\"";
        QTest::newRow("blank in host") << "N" << "http://a b/" << "1" << "2" << "blanks";
        QTest::newRow("depth letters") << "N" << ok << "1" << "abc" << "subdirectory levels " + whole;
        QTest::newRow("depth negative") << "N" << ok << "1" << "-1" << "subdirectory levels " + whole;
        QTest::newRow("depth zero") << "N" << ok << "1" << "0" << "subdirectory levels " + whole;
        QTest::newRow("depth fraction") << "N" << ok << "1" << "1.5" << "subdirectory levels " + whole;
        QTest::newRow("pages zero") << "N" << ok << "0" << "2" << "number of pages " + whole;
        // 40000 is a proper whole number but above the limit of 32767.
        QTest::newRow("pages beyond 16 bits") << "N" << ok << "40000" << "2" << "number of pages " + whole;
        QTest::newRow("pages empty") << "N" << ok << "" << "2" << "number of pages " + whole;
        QTest::newRow("TAB in name") << "Tab\there" << ok << "1" << "2" << "TAB";
        QTest::newRow("escape in name") << "Esc\x1b" << ok << "1" << "2" << "control character";
    }
    void badInputIsRefusedWhereTyped()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, told);
        SiteForm f = form(name, url);
        QFETCH(QString, pages);
        QFETCH(QString, depth);
        // Both limits are kept as typed text and checked at commit, here with the form's flags at
        // their defaults.
        f.maxPagesText = pages;
        f.maxSubdirLevelsText = depth;
        const QByteArray before = readAll(m_cat->sitesFile());
        QVERIFY(!catalogue::commitSiteForm(*m_cat, f, false));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains(told), qPrintable(m_messages[0]));
        // Nothing saved: no record, no folder, no settings file.
        QCOMPARE(readAll(m_cat->sitesFile()), before);
        QCOMPARE(m_cat->count(), 1);
        // init() has emptied the data folder for this row, so a folder found here could only come
        // from the refused commit.
        QVERIFY(!QFileInfo::exists(catalogue::siteFolder(name)));
    }

    // Tries to save "abc" as the depth of an existing site. The settings written in init() must
    // then still load, which shows that the refused edit did not replace them.
    void limitsAreCheckedOnEditToo()
    {
        // An edit keeps the URL as it is, but the limits it saves must be readable later.
        m_cat->setSelectedRow(0);
        SiteForm f = form("Alpha", "http://alpha.example/");
        f.maxSubdirLevelsText = "abc";
        QVERIFY(!catalogue::commitSiteForm(*m_cat, f, true));
        catalogue::SiteSettings settings;
        QVERIFY(catalogue::loadSiteSettings(catalogue::siteFolder("Alpha") + "/data.dat", settings));
    }

    // The near misses of the refusals above: values close to a limit or to an existing entry that
    // must still go through without a message.
    void accepted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::newRow("https with a port") << "Secure" << "https://new.example:8443/docs/";
        // 65535 is the last valid port. The scheme is recognised in capitals, and no slash is
        // needed after the port.
        QTest::newRow("highest port, upper-case scheme") << "Upper" << "HTTP://new.example:65535";
        QTest::newRow("address with user and query") << "Query" << "http://me@new.example/?a=1";
        // The colons inside the brackets belong to the address; only the one behind them starts
        // the port.
        QTest::newRow("IPv6 host with port") << "Six" << "http://[::1]:8080/";
        // The duplicate checks compare letter case, so "alpha" may stand beside "Alpha", and
        // likewise for the URL in the next row.
        QTest::newRow("name differs in case") << "alpha" << "http://new/";
        QTest::newRow("URL differs in case") << "New" << "http://ALPHA.example/";
        QTest::newRow("two-space name") << "  " << "http://new/";
    }
    void accepted()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QVERIFY(catalogue::commitSiteForm(*m_cat, form(name, url), false));
        QCOMPARE(m_cat->count(), 2);
        QVERIFY(m_messages.isEmpty());
    }

    // Takes Alpha through a whole edit after giving it status 3. The record keeps its name, URL
    // and status, but is taken out and appended again, so it ends up behind Beta.
    void editKeepsStatusAndMovesToEnd()
    {
        QVERIFY(catalogue::commitSiteForm(*m_cat, form("Beta", "http://beta/"), false));
        m_cat->setSelectedRow(0);
        m_cat->setSiteStatus(3);
        m_cat->setSelectedRow(0);
        // The request is name, URL, path of the settings file and status code, joined by "|";
        // "Complete" has become 3.
        const QString request = catalogue::makeSiteEditRequest(m_cat->row(0));
        QCOMPARE(request, "Alpha|http://alpha.example/|" + catalogue::siteFolder("Alpha") + "/data.dat|3");

        SiteForm f;
        QString path;
        QVERIFY(catalogue::loadSiteFormForEdit(request, f, &path));
        QCOMPARE(path, catalogue::siteFolder("Alpha") + "/data.dat");
        QCOMPARE(f.name, QStringLiteral("Alpha"));
        // The form carries the code as text, and the commit writes it back; otherwise an edited
        // site would fall back to Pending.
        QCOMPARE(f.status, QStringLiteral("3"));
        QCOMPARE(f.maxPagesText, QStringLiteral("1"));
        f.skipDynamicPages = true;
        f.ignoreUrlList = QStringList{"ads"};
        // Name and URL are unchanged, so the checks made for an addition would refuse this form as
        // a duplicate of itself.
        QVERIFY(catalogue::commitSiteForm(*m_cat, f, true)); // no duplicate check in edit mode
        // Both layouts of the list meet here: Beta with two line ends, as saveSites writes it,
        // then Alpha with a line end before and after, as appendSite adds it.
        QCOMPARE(readAll(m_cat->sitesFile()),
                 QByteArray("Beta|1|http://beta/\r\n\r\n\r\nAlpha|3|http://alpha.example/\r\n"));
        QCOMPARE(m_cat->row(1).status, QStringLiteral("Complete"));
        QCOMPARE(readAll(path), QByteArray("0|1|0|0|0|0|1|2|ads{}|\r\n"));

        // Reading back drops the empty pieces the separators leave.
        SiteForm again;
        QVERIFY(catalogue::loadSiteFormForEdit(request, again));
        // "ads{}" split at "{}" gives "ads" and an empty piece, and the empty one is dropped. An
        // empty type list likewise comes back with no words, not with one empty word.
        QCOMPARE(again.ignoreUrlList, QStringList{"ads"});
        QCOMPARE(again.ignoreTypeList, QStringList{});
        QVERIFY(again.skipDynamicPages);
    }

    void editWithBrokenDataFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("told");       // what the message says besides the path
        QTest::addColumn<bool>("ignoreUrls");    // a readable flag is kept
        QTest::newRow("missing") << QByteArray() << "the default settings" << false;
        // Nine fields leave the tenth, the file types, unreadable, while field 6, the flag for
        // ignored URLs, is still taken over as true.
        QTest::newRow("nine fields") << QByteArray("0|0|0|0|0|1|1|2|a{}\r\n") << "field(s) 10 could not be read"
                                     << true;
        // A flag field holds 0 or 1, so the 5 in field 1 is reported; the empty word lists in
        // fields 9 and 10 are not.
        QTest::newRow("check box value 5") << QByteArray("5|0|0|0|0|1|1|2||\r\n")
                                           << "field(s) 1 could not be read" << true;
    }
    void editWithBrokenDataFile()
    {
        // A damaged or missing settings file still lets the site be edited (and so repaired).
        QFETCH(QByteArray, content);
        QFETCH(QString, told);
        const QString path = catalogue::siteFolder("Alpha") + "/data.dat";
        // init() has written a good file for Alpha; it must go first, and in the "missing" row
        // nothing takes its place.
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        SiteForm f;
        // Shows that loading fills in the form even when the settings cannot be read: the name
        // comes from the request.
        f.name = "untouched";
        QVERIFY(catalogue::loadSiteFormForEdit(catalogue::makeSiteEditRequest(m_cat->row(0)), f));
        QCOMPARE(f.name, QStringLiteral("Alpha"));
        QVERIFY(!f.ignoreFileTypes);
        QTEST(f.ignoreUrls, "ignoreUrls");
        // Loading succeeds in spite of the damage, so this single message is how the user learns
        // of it.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains(path) && m_messages[0].contains(told), qPrintable(m_messages[0]));
        // OK writes a whole file again, which the crawl reads.
        QVERIFY(catalogue::commitSiteForm(*m_cat, f, true));
        catalogue::SiteSettings settings;
        QVERIFY(catalogue::loadSiteSettings(path, settings));
    }

    // Separators and the colon are dropped from a site name, not replaced; a file type loses its
    // dots and capitals, so "tar.gz" becomes "targz".
    void helpers()
    {
        QCOMPARE(catalogue::filterSiteName("a/b\\c:d"), QStringLiteral("abcd"));
        QCOMPARE(catalogue::fileTypeWord(".HTML"), QStringLiteral("html"));
        QCOMPARE(catalogue::fileTypeWord("tar.gz"), QStringLiteral("targz"));
        // An edit request uses 4 for Error where saveSites writes 0; both load as Error.
        QCOMPARE(catalogue::editRequestCode("Error"), 4);
        QCOMPARE(catalogue::editRequestCode("weird"), 0);
    }

    // Write protection covers the folder itself, not those below it. "Downloaded Sites" exists
    // already because of Alpha, so in the second row the settings of Gamma can still be written
    // and the failure comes from the site list.
    void unwritableFolderLosesNothing_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("site folders") << "/Downloaded Sites" << "The settings of this site could not be saved to:";
        QTest::newRow("catalogue folder") << "" << "The site list could not be saved to:";
    }
    void unwritableFolderLosesNothing()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        const QByteArray before = readAll(m_cat->sitesFile());
        // Stays in force until the test returns, so the checks below read from a protected folder,
        // which reading permits.
        ReadOnlyFolder ro(catalogue::appDataFolder() + folder);
        if (!ro.effective())
            QSKIP("cannot make a folder read-only here");
        QVERIFY(!catalogue::commitSiteForm(*m_cat, form("Gamma", "http://gamma/"), false));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().startsWith(message), qPrintable(m_messages.first()));
        QCOMPARE(readAll(m_cat->sitesFile()), before);
        // The row must not appear in memory either, or the list on screen would show a site that
        // is not on disk.
        QCOMPARE(m_cat->count(), 1);
    }
};

TB_TEST_MAIN(QCoreApplication, TestSiteForm)
#include "test_siteform.moc"
