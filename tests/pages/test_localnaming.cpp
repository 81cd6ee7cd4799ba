#include "pages/localnaming.h"
#include "pages/urlforms.h"
#include "pagetestsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

class TestLocalNaming : public QObject {
    Q_OBJECT

    // Every name along `path` below `site` is one the file system takes.
    static void verifyConfined(const QString &site, const QString &path)
    {
        QVERIFY2(path.startsWith(site + QLatin1Char('/')), qPrintable(path));
        const QStringList names = path.mid(site.size() + 1).split(QLatin1Char('/'));
        for (const QString &name : names) {
            QVERIFY2(!name.isEmpty(), qPrintable(path));
            QVERIFY2(name != QLatin1String(".") && name != QLatin1String(".."), qPrintable(path));
            QVERIFY2(!name.contains(QChar(0)), qPrintable(path));
            QVERIFY2(name.toUtf8().size() <= 255, qPrintable(path));
        }
    }

private Q_SLOTS:
    void fileNameFromUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("file") << "http://www.example.com/a/b.htm" << "b.htm" << "www.example.com/a/b.htm";
        QTest::newRow("folder") << "www.example.com/dir/" << "index.htm" << "www.example.com/dir/";
        QTest::newRow("bare host") << "http://www.example.com" << "index.htm" << "www.example.com";
        QTest::newRow("empty") << "" << "index.htm" << "";
        QTest::newRow("query loses its slashes") << "www.example.com/p.php?path=/a/b" << "p.php?path=ab" << "www.example.com/p.php?path=ab";
        QTest::newRow("query loses backslashes") << "www.example.com/p.php?x=a\\b" << "p.php?x=ab" << "www.example.com/p.php?x=ab";
        QTest::newRow("secure scheme removed, any case") << "HTTPS://www.example.com/x.htm" << "x.htm" << "www.example.com/x.htm";
        QTest::newRow("dot-less name") << "www.example.com/view?id=3" << "view?id=3" << "www.example.com/view?id=3";
    }
    void fileNameFromUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, normalised);
        QCOMPARE(pages::getFileNameFromUrl(url), name);
        QCOMPARE(url, normalised);
    }

    void localFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("local");
        QTest::newRow("php page") << "news.php" << "news.php.htm";
        QTest::newRow("php with query") << "page.php?id=5&x=2" << "page.phpid5x2.htm";
        QTest::newRow("cgi with query") << "search.cgi?q=a" << "search.cgiqa";
        QTest::newRow("no extension with query") << "view?id=3" << "viewid3";
        QTest::newRow("perl script") << "script.pl" << "script.pl.htm";
        QTest::newRow("four characters stay") << "a.pl" << "a.pl";
        QTest::newRow("index.php with query") << "index.php?lang=en" << "index.htm";
        QTest::newRow("image") << "photo.jpg" << "photo.jpg";
        QTest::newRow("empty") << "" << "index.htm";
        QTest::newRow("default.html is an index") << "Default.HTML" << "index.htm";
        QTest::newRow("index.html stays") << "index.html" << "index.html";
        QTest::newRow("index.asp") << "INDEX.ASP" << "index.htm";
        QTest::newRow("ending pl without a dot") << "sampl" << "sampl.htm";
        QTest::newRow("aspx") << "list.aspx" << "list.aspx.htm";
        QTest::newRow("jsp") << "show.jsp" << "show.jsp.htm";
        QTest::newRow("shtml") << "page.shtml" << "page.shtml.htm";
        QTest::newRow("cold fusion") << "page.cf" << "page.cf.htm";
        QTest::newRow("endings are case-sensitive") << "NEWS.PHP" << "NEWS.PHP";
        QTest::newRow("query of a dynamic base") << "run.asp?a=txt" << "run.aspatxt.htm";
        QTest::newRow("query with slashes") << "p.php?path=/a/b" << "p.phppathab.htm";
    }
    void localFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, local);
        QCOMPARE(pages::getLocalFileName(name), local);
    }

    void fileTypeAndIcon_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("icon");
        QTest::newRow("jpg in capitals") << "www.example.com/a/photo.JPG" << "JPG" << 4;
        QTest::newRow("folder") << "www.example.com/dir/" << "" << 12;
        QTest::newRow("php with query") << "www.example.com/get.php?id=1" << "php" << 2;
        QTest::newRow("dot in the query") << "www.example.com/x.php?v=1.5" << "5" << 2;
        QTest::newRow("html is a page") << "www.example.com/a.html" << "html" << 1;
        QTest::newRow("json counts as script") << "www.example.com/a.json" << "json" << 2;
        QTest::newRow("aspx counts as page") << "www.example.com/a.aspx" << "aspx" << 1;
        QTest::newRow("installer") << "www.example.com/setup.msi" << "msi" << 3;
        QTest::newRow("jpeg") << "www.example.com/a.jpeg" << "jpeg" << 4;
        QTest::newRow("gif") << "img.example.com/a.GIF" << "GIF" << 5;
        QTest::newRow("png") << "www.example.com/a.png" << "png" << 6;
        QTest::newRow("bmp") << "www.example.com/a.bmp" << "bmp" << 6;
        QTest::newRow("sound") << "www.example.com/a.wav" << "wav" << 7;
        QTest::newRow("video") << "www.example.com/a.mov" << "mov" << 8;
        QTest::newRow("sheet") << "www.example.com/a.xls" << "xls" << 9;
        QTest::newRow("document") << "www.example.com/a.rtf" << "rtf" << 10;
        QTest::newRow("slides") << "www.example.com/a.ppt" << "ppt" << 11;
        QTest::newRow("archive") << "www.example.com/a.zip" << "zip" << 12;
        QTest::newRow("first row wins anywhere in the text") << "www.example.com/x.htm/a.gif" << "gif" << 1;
        QTest::newRow("no slash") << "a.b.c" << "c" << 12;
    }
    void fileTypeAndIcon()
    {
        QFETCH(QString, url);
        QFETCH(QString, type);
        QFETCH(int, icon);
        const QString before = url;
        QCOMPARE(pages::getFileType(url), type);
        QCOMPARE(url, before);
        QCOMPARE(pages::getIconIndex(url), icon);
    }

    void localTarget_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("dirToCreate");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("root") << "http://www.example.com/" << "/S/www/index.htm" << "/S/www/" << "index.htm" << "/S/www" << "www.example.com/";
        QTest::newRow("bare host") << "http://www.example.com" << "/S/www/index.htm" << "/S/www/" << "index.htm" << "/S/www" << "www.example.com";
        QTest::newRow("file in folder") << "http://www.example.com/a/b.htm" << "/S/www/a/b.htm" << "/S/www/a/" << "b.htm" << "/S/www/a" << "www.example.com/a/b.htm";
        QTest::newRow("two-label host folder URL") << "http://example.com/dir/" << "/S/www/dir/index.htm" << "/S/www/dir/" << "index.htm" << "/S/www/dir" << "example.com/dir/";
        QTest::newRow("image subdomain") << "http://img.example.com/x.gif" << "/S/img/x.gif" << "/S/img/" << "x.gif" << "/S/img" << "img.example.com/x.gif";
        QTest::newRow("dot-less name is a folder") << "http://www.example.com/about" << "/S/www/about/index.htm" << "/S/www/" << "about" << "/S/www/about" << "www.example.com/about";
        QTest::newRow("dynamic page") << "http://www.example.com/news.php" << "/S/www/news.php.htm" << "/S/www/" << "news.php" << "/S/www" << "www.example.com/news.php";
        QTest::newRow("query page lands in the subdomain folder") << "http://www.example.com/d/p.php?id=5" << "/S/www/p.phpid5.htm" << "/S/www/" << "p.php?id=5" << "/S/www" << "www.example.com/d/p.php?id=5";
        QTest::newRow("deep query page") << "http://www.example.com/a/b/p.php?x=1" << "/S/www/p.phpx1.htm" << "/S/www/" << "p.php?x=1" << "/S/www" << "www.example.com/a/b/p.php?x=1";
        QTest::newRow("index with query") << "http://www.example.com/index.php?x=1" << "/S/www/index.htm" << "/S/www/" << "index.php?x=1" << "/S/www" << "www.example.com/index.php?x=1";
        QTest::newRow("same name after the query") << "www.example.com/p.php?id5" << "/S/www/p.phpid5.htm" << "/S/www/" << "p.php?id5" << "/S/www" << "www.example.com/p.php?id5";
        QTest::newRow("query with slashes is requested without them") << "www.example.com/p.php?path=/a/b" << "/S/www/p.phppathab.htm" << "/S/www/" << "p.php?path=ab" << "/S/www" << "www.example.com/p.php?path=ab";
        QTest::newRow("secure URL maps like a plain one") << "https://www.example.com/x.htm" << "/S/www/x.htm" << "/S/www/" << "x.htm" << "/S/www" << "www.example.com/x.htm";
        QTest::newRow("dot-less query name: the folder made is the one that holds the file") << "http://www.example.com/view?id=3" << "/S/www/viewid3/index.htm" << "/S/www/" << "view?id=3" << "/S/www/viewid3" << "www.example.com/view?id=3";
        QTest::newRow("renamed dot-less name becomes a dot-free folder") << "www.example.com/sampl" << "/S/www/sampl_htm/index.htm" << "/S/www/" << "sampl" << "/S/www/sampl_htm" << "www.example.com/sampl";
        QTest::newRow("dot in a folder name becomes _") << "www.example.com/v1.2/a.htm" << "/S/www/v1_2/a.htm" << "/S/www/v1_2/" << "a.htm" << "/S/www/v1_2" << "www.example.com/v1.2/a.htm";
        QTest::newRow("file name used as a folder elsewhere") << "www.example.com/x.htm/y.htm" << "/S/www/x_htm/y.htm" << "/S/www/x_htm/" << "y.htm" << "/S/www/x_htm" << "www.example.com/x.htm/y.htm";
        QTest::newRow("backslash path folders") << "www.example.com/a\\b.htm" << "/S/www/a_b.htm" << "/S/www/" << "a\\b.htm" << "/S/www" << "www.example.com/a\\b.htm";
        QTest::newRow("dot segments resolved first") << "www.example.com/a/../b/./c.htm" << "/S/www/b/c.htm" << "/S/www/b/" << "c.htm" << "/S/www/b" << "www.example.com/b/c.htm";
        QTest::newRow("climbing stops at the host") << "www.example.com/../../../etc/passwd" << "/S/www/etc/passwd/index.htm" << "/S/www/etc/" << "passwd" << "/S/www/etc/passwd" << "www.example.com/etc/passwd";
        QTest::newRow("encoded dots resolved like dots") << "www.example.com/a/%2e%2E/%2e%2e/b.htm" << "/S/www/b.htm" << "/S/www/" << "b.htm" << "/S/www" << "www.example.com/b.htm";
        QTest::newRow("trailing dot-dot is a folder URL") << "www.example.com/a/b/.." << "/S/www/a/index.htm" << "/S/www/a/" << "index.htm" << "/S/www/a" << "www.example.com/a/";
        QTest::newRow("port in the host") << "127.0.0.1:8080/d/x.gif" << "/S/127/d/x.gif" << "/S/127/" "d/" << "x.gif" << "/S/127/d" << "127.0.0.1:8080/d/x.gif";
    }
    void localTarget()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, fileName);
        QFETCH(QString, dirToCreate);
        QFETCH(QString, normalised);
        auto ctx = pagetest::makeContext();
        const pages::LocalTarget t = pages::localTargetFor(*ctx, url);
        QCOMPARE(t.path, path);
        QCOMPARE(t.folder, folder);
        QCOMPARE(t.fileName, fileName);
        QCOMPARE(t.dirToCreate, dirToCreate);
        QCOMPARE(t.normalisedUrl, normalised);
        QCOMPARE(pages::getLocalPath(*ctx, url), path);
        QVERIFY(t.path.startsWith(t.dirToCreate + QLatin1Char('/')));
    }

    void nothingWithoutSiteOrUrl()
    {
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"), QString());
        QVERIFY(pages::getLocalPath(*ctx, QStringLiteral("www.example.com/a.htm")).isEmpty());
        ctx->txtSaveAs = QStringLiteral("/S/");
        QVERIFY(pages::localTargetFor(*ctx, QString()).path.isEmpty());
        QCOMPARE(pages::getLocalPath(*ctx, QStringLiteral("www.example.com/a.htm")),
                 QStringLiteral("/S/www/a.htm"));
    }

    void longNamesAreShortenedStably()
    {
        auto ctx = pagetest::makeContext();
        const QString longName = QString(300, QLatin1Char('n'));
        const QString a = pages::getLocalPath(*ctx, "www.example.com/" + longName + ".gif");
        const QString b = pages::getLocalPath(*ctx, "www.example.com/" + longName + "x.gif");
        verifyConfined(QStringLiteral("/S"), a);
        QVERIFY(a.endsWith(QLatin1String(".gif")));
        QVERIFY(a != b); // names differing only past the limit stay apart
        QCOMPARE(pages::getLocalPath(*ctx, "www.example.com/" + longName + ".gif"), a);

        const QString wide = QString(200, QChar(0x00e9)); // two bytes each
        const QString c = pages::getLocalPath(*ctx, "www.example.com/" + wide + "/" + wide + ".htm");
        verifyConfined(QStringLiteral("/S"), c);
        QVERIFY(c.endsWith(QLatin1String(".htm")));
    }

    // Texts of any shape map inside the site folder, and the files can really be written
    // there.
    void hostileUrlsStayInside_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("only quotes") << "\"'\"";
        QTest::newRow("dot-dot host") << "../../etc/passwd";
        QTest::newRow("dot-dot everywhere") << "../../..";
        QTest::newRow("dot host") << "./x.htm";
        QTest::newRow("encoded dots") << "%2e%2e/%2e%2e/x.htm";
        QTest::newRow("backslash climbing") << "a\\..\\..\\x.htm";
        QTest::newRow("backslashes in a query path") << "h.example.com/x\\..\\..\\y.php?a=/b";
        QTest::newRow("absolute path") << "/etc/passwd";
        QTest::newRow("double slash root") << "//etc/x.htm";
        QTest::newRow("NUL in name") << QStringLiteral("www.example.com/a") + QChar(0) + QStringLiteral("b.htm");
        QTest::newRow("NUL in folder") << QStringLiteral("www.example.com/d") + QChar(0) + QStringLiteral("/b.htm");
        QTest::newRow("10 KB long") << "www.example.com/" + QString(10240, QLatin1Char('a'));
        QTest::newRow("10 KB long with dots") << "www.example.com/" + QString(10240, QLatin1Char('.'));
        QTest::newRow("many long folders") << "www.example.com/" + QString(300, QLatin1Char('d')) + "/" + QString(300, QLatin1Char('e')) + "/f.htm";
        QTest::newRow("non-ASCII") << QStringLiteral("www.example.com/\u00fc\u00f1\u00ee/\u6587\u4ef6.htm");
        QTest::newRow("lone dot file") << "www.example.com/d/.?x";
        QTest::newRow("query of dots") << "www.example.com/..?..=..";
        QTest::newRow("only a query") << "?../../x";
        QTest::newRow("scheme only") << "http://";
    }
    void hostileUrlsStayInside()
    {
        QFETCH(QString, url);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString site = QDir(dir.path()).canonicalPath() + QStringLiteral("/site");
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"), site);

        // Also as the link a page holds, resolved first.
        QString link = url, base = QStringLiteral("www.example.com/dir/p.htm");
        const QString resolved = pages::resolveLink(*ctx, link, base);
        for (const QString &u : {url, resolved}) {
            const pages::LocalTarget t = pages::localTargetFor(*ctx, u);
            if (u.isEmpty()) {
                QVERIFY(t.path.isEmpty());
                continue;
            }
            verifyConfined(site, t.path);
            QVERIFY(t.path.startsWith(t.dirToCreate + QLatin1Char('/')));
            QVERIFY(QDir().mkpath(t.dirToCreate));
            QFile f(t.path);
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(t.path + f.errorString()));
            f.close();
            QVERIFY(QFileInfo(t.path).canonicalFilePath().startsWith(site + QLatin1Char('/')));
        }
    }

    // Whatever order files arrive in, a saved file and a folder never want the same name.
    void filesAndFoldersNeverCollide()
    {
        QTemporaryDir dir;
        const QString site = dir.path() + QStringLiteral("/site");
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"), site);
        const QStringList urls = {
            "www.example.com/x.htm",       "www.example.com/x.htm/y.htm", "www.example.com/about",
            "www.example.com/about.htm",   "www.example.com/sampl",       "www.example.com/sampl.htm",
            "www.example.com/index.htm/a", "www.example.com/",            "www.example.com/view?id=3",
            "www.example.com/viewid3",     "www.example.com/d.v/",        "www.example.com/d.v",
        };
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < urls.size(); ++i) {
                const QString &u = round ? urls.at(urls.size() - 1 - i) : urls.at(i);
                const pages::LocalTarget t = pages::localTargetFor(*ctx, u);
                QVERIFY2(QDir().mkpath(t.dirToCreate), qPrintable(u));
                QFile f(t.path);
                QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(u + " -> " + t.path));
            }
            QDir(site).removeRecursively();
        }
    }
};

TB_TEST_MAIN(QCoreApplication, TestLocalNaming)
#include "test_localnaming.moc"
