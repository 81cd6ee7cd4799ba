#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/siteform.h"
#include "readonlyfolder.h"
#include "testsupport.h"

using catalogue::SiteCatalogue;
using catalogue::SiteForm;

namespace {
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
    SiteCatalogue *m_cat = nullptr;

private Q_SLOTS:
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
        m_messages.clear();
    }
    void cleanupTestCase() { delete m_cat; }

    void addWritesFolderSettingsAndRecord()
    {
        SiteForm f = form("Beta", "http://beta.example/docs/");
        f.noParentDirs = f.ignoreUrls = f.ignoreFileTypes = true;
        f.ignoreUrlList = QStringList{"a", "b"};
        f.ignoreTypeList = QStringList{"exe", ""}; // an empty word is stored as "{}"
        f.maxPagesText = "12x";                    // stored as typed
        QVERIFY(catalogue::commitSiteForm(*m_cat, f, false));
        QCOMPARE(readAll(catalogue::siteFolder("Beta") + "/data.dat"),
                 QByteArray("1|0|0|1|0|1|12x|2|a{}b{}|exe{}{}\r\n"));
        QCOMPARE(readAll(m_cat->sitesFile()),
                 QByteArray("\r\n\r\nAlpha|1|http://alpha.example/\r\n\r\nBeta|1|http://beta.example/docs/\r\n"));
        QCOMPARE(m_cat->count(), 2);
        QCOMPARE(m_cat->row(1).url, QStringLiteral("http://beta.example/docs/"));
        QVERIFY(m_messages.isEmpty());
    }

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
        QTest::newRow("same both reports name") << "Alpha" << "http://alpha.example/" << QStringList() << dupName;
        QTest::newRow("bar in name") << "A|B" << "http://x/" << QStringList() << "|";
        QTest::newRow("bar in URL") << "X" << "http://x/?a|b" << QStringList() << "|";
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
        f.ignoreUrlList = words;
        QVERIFY(!catalogue::commitSiteForm(*m_cat, f, false));
        QCOMPARE(m_messages.size(), 1);
        if (message.size() > 2)
            QCOMPARE(m_messages.first(), message);
        else
            QVERIFY2(m_messages.first().contains("\"" + message + "\""), qPrintable(m_messages.first()));
        QCOMPARE(readAll(m_cat->sitesFile()), before);
        QCOMPARE(m_cat->count(), 1);
    }

    void accepted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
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

    void editKeepsStatusAndMovesToEnd()
    {
        QVERIFY(catalogue::commitSiteForm(*m_cat, form("Beta", "http://beta/"), false));
        m_cat->setSelectedRow(0);
        m_cat->setSiteStatus(3);
        m_cat->setSelectedRow(0);
        const QString request = catalogue::makeSiteEditRequest(m_cat->row(0));
        QCOMPARE(request, "Alpha|http://alpha.example/|" + catalogue::siteFolder("Alpha") + "/data.dat|3");

        SiteForm f;
        QString path;
        QVERIFY(catalogue::loadSiteFormForEdit(request, f, &path));
        QCOMPARE(path, catalogue::siteFolder("Alpha") + "/data.dat");
        QCOMPARE(f.name, QStringLiteral("Alpha"));
        QCOMPARE(f.status, QStringLiteral("3"));
        QCOMPARE(f.maxPagesText, QStringLiteral("1"));
        f.skipDynamicPages = true;
        f.ignoreUrlList = QStringList{"ads"};
        QVERIFY(catalogue::commitSiteForm(*m_cat, f, true)); // no duplicate check in edit mode
        QCOMPARE(readAll(m_cat->sitesFile()),
                 QByteArray("Beta|1|http://beta/\r\n\r\n\r\nAlpha|3|http://alpha.example/\r\n"));
        QCOMPARE(m_cat->row(1).status, QStringLiteral("Complete"));
        QCOMPARE(readAll(path), QByteArray("0|1|0|0|0|0|1|2|ads{}|\r\n"));

        // Reading back drops the empty pieces the separators leave.
        SiteForm again;
        QVERIFY(catalogue::loadSiteFormForEdit(request, again));
        QCOMPARE(again.ignoreUrlList, QStringList{"ads"});
        QCOMPARE(again.ignoreTypeList, QStringList{});
        QVERIFY(again.skipDynamicPages);
    }

    void editWithBrokenDataFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("nine fields") << QByteArray("0|0|0|0|0|0|1|2|a{}\r\n");
        QTest::newRow("check box value 5") << QByteArray("5|0|0|0|0|0|1|2||\r\n");
    }
    void editWithBrokenDataFile()
    {
        QFETCH(QByteArray, content);
        const QString path = catalogue::siteFolder("Alpha") + "/data.dat";
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        SiteForm f;
        f.name = "untouched";
        QVERIFY(!catalogue::loadSiteFormForEdit(catalogue::makeSiteEditRequest(m_cat->row(0)), f));
        QCOMPARE(f.name, QStringLiteral("untouched"));
        QCOMPARE(m_messages, QStringList{"The data file for this website is missing.  Looking in: \r\n" + path
                                         + "\r\n\r\nThis site could not be edited."});
    }

    void helpers()
    {
        QCOMPARE(catalogue::filterSiteName("a/b\\c:d"), QStringLiteral("abcd"));
        QCOMPARE(catalogue::fileTypeWord(".HTML"), QStringLiteral("html"));
        QCOMPARE(catalogue::fileTypeWord("tar.gz"), QStringLiteral("targz"));
        QCOMPARE(catalogue::editRequestCode("Error"), 4);
        QCOMPARE(catalogue::editRequestCode("weird"), 0);
    }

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
        ReadOnlyFolder ro(catalogue::appDataFolder() + folder);
        if (!ro.effective())
            QSKIP("cannot make a folder read-only here");
        QVERIFY(!catalogue::commitSiteForm(*m_cat, form("Gamma", "http://gamma/"), false));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().startsWith(message), qPrintable(m_messages.first()));
        QCOMPARE(readAll(m_cat->sitesFile()), before);
        QCOMPARE(m_cat->count(), 1);
    }
};

TB_TEST_MAIN(QCoreApplication, TestSiteForm)
#include "test_siteform.moc"
