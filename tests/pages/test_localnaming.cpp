/*
 * Tests how a URL becomes the path of its saved file, and how a saved page then refers to another
 * saved file. Many tests compare strings below a made-up site folder /S; those with a temporary
 * directory also create the folders and open the files, which shows that the names really work.
 * The rules pull two ways: forms of one resource must share a file, while different resources must
 * not, and a file must not need a name that a folder has. A separate reading of URLs, written
 * without the mapping's code, decides which generated URLs count as the same resource.
 */
#include "pages/localnaming.h"
#include "pages/urlforms.h"
#include "pagetestsupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

// An expected path where "{hash}" stands for a mark: "~" and 12 hex digits.
QRegularExpression pathPattern(const QString &expected)
{
    // Cuts the expected text at each placeholder and joins the pieces with the pattern of a mark.
    // The pieces are escaped because names hold "?" and "." that must match literally:
    // "x.htm{hash}/y.htm" becomes "x\.htm", the mark, then "/y\.htm", give or take the escaping of
    // the slash.
    QString re;
    const QStringList parts = expected.split(QStringLiteral("{hash}"));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            re += QStringLiteral("~[0-9a-f]{12}");
        re += QRegularExpression::escape(parts.at(i));
    }
    // Anchored at both ends, so a path with an unexpected mark, prefix or extra type fails instead
    // of matching in part.
    return QRegularExpression(QRegularExpression::anchoredPattern(re));
}

// The URL forms the mapping takes as one resource, worked out independently of it: scheme
// and fragment dropped, host in lower case without a default port, "\\" as "/", empty
// segments dropped, dot segments (also "%2e") resolved below the host, and a last segment
// without a ".", "index.htm" or an index name (without a query) standing for its folder.
QString resourceKey(QString url)
{
    for (const char *scheme : {"http://", "https://"}) {
        if (url.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            url = url.mid(int(qstrlen(scheme)));
    }
    // The fragment is cut before the query is looked for, so a "?" behind a "#" does not count as
    // a query.
    if (const int h = url.indexOf(QLatin1Char('#')); h >= 0)
        url.truncate(h);
    // The query is split off before slashes are treated. In "p.php?path=/a/b" its slashes are
    // plain text and must not create folders or be changed.
    const int q = url.indexOf(QLatin1Char('?'));
    const bool hasQuery = q >= 0;
    QString before = hasQuery ? url.left(q) : url;
    const QString query = hasQuery ? url.mid(q) : QString();
    before.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Splitting even an empty string gives one piece, so takeFirst() has something to take. That
    // piece is the host, the only part put in lower case.
    QStringList pieces = before.split(QLatin1Char('/'));
    QString host = pieces.takeFirst().toLower();
    for (const char *port : {":80", ":443", ":"}) {
        if (host.endsWith(QLatin1String(port)))
            host.chop(int(qstrlen(port)));
    }
    QStringList path;
    // Tells whether the address ends in a folder. It starts true for a bare host and is set anew
    // for every piece, so the last piece decides: "a/" ends in an empty piece and is a folder.
    bool folder = true;
    for (const QString &piece : pieces) {
        // Decoded only to recognise dot segments. The piece itself is stored as written, so an
        // encoded dot inside a longer name stays encoded.
        const QString plain = QString(piece).replace(QLatin1String("%2e"), QLatin1String("."),
                                                     Qt::CaseInsensitive);
        folder = true;
        if (plain.isEmpty() || plain == QLatin1String("."))
            continue;
        if (plain == QLatin1String("..")) {
            // A ".." with nothing left to remove is ignored, so "../../../etc/passwd" below a host
            // ends as "etc/passwd" and cannot reach the host.
            if (!path.isEmpty())
                path.removeLast();
            continue;
        }
        path << piece;
        folder = false;
    }
    // When folder is false the last piece was just added to path, so path.last() below has an
    // element. With a query the name is kept: "index.php?page=2" is a page of its own.
    if (!folder && !hasQuery) {
        static const QStringList indexNames = {"index.php", "default.php", "default.htm",
                                               "index.asp", "default.asp"};
        const QString last = path.last();
        // Lower-case "index.htm" is matched exactly while the other index names match in any case.
        // "INDEX.PHP" is the folder, but "Index.htm" remains a separate file.
        if (last == QLatin1String("index.htm") || indexNames.contains(last, Qt::CaseInsensitive)) {
            path.removeLast();
            folder = true;
        } else if (!last.contains(QLatin1Char('.'))) {
            folder = true;
        }
    }
    return host + QLatin1Char('/') + path.join(QLatin1Char('/'))
        + (folder && !path.isEmpty() ? QStringLiteral("/") : QString()) + query;
}

} // namespace

// Qt Test runs each slot once for every row of the slot with the same name and "_data". Slots
// without such a partner build their own input.
class TestLocalNaming : public QObject {
    Q_OBJECT

    // Every name along `path` below `site` is one the file system takes, and the whole
    // path stays within the limit.
    static void verifyConfined(const QString &site, const QString &path)
    {
        // A failing QVERIFY2 leaves this helper but not the test that called it. A caller that
        // must stop has to ask QTest::currentTestFailed().
        QVERIFY2(path.startsWith(site + QLatin1Char('/')), qPrintable(path));
        // Lengths are measured in UTF-8 bytes, as file systems count them; a name of few
        // characters can still be too long.
        QVERIFY2(path.toUtf8().size() <= 4000, qPrintable(path));
        // The split keeps empty parts, so a doubled slash or one at the end shows up as an empty
        // name and fails below.
        const QStringList names = path.mid(site.size() + 1).split(QLatin1Char('/'));
        for (const QString &name : names) {
            QVERIFY2(!name.isEmpty(), qPrintable(path));
            QVERIFY2(name != QLatin1String(".") && name != QLatin1String(".."), qPrintable(path));
            QVERIFY2(!name.contains(QChar(0)), qPrintable(path));
            // The file system's limit, with room for a page rewrite's temporary ".part".
            QVERIFY2(name.toUtf8().size() + 5 <= 255, qPrintable(path));
        }
    }

private Q_SLOTS:
    // The url column is the input, and normalised is what the call leaves in that same string.
    void fileNameFromUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("file") << "http://www.example.com/a/b.htm" << "b.htm" << "www.example.com/a/b.htm";
        QTest::newRow("folder") << "www.example.com/dir/" << "index.htm" << "www.example.com/dir/";
        // No slash is added to a bare host here, whereas localTargetFor() gives the same address
        // one.
        QTest::newRow("bare host") << "http://www.example.com" << "index.htm" << "www.example.com";
        QTest::newRow("empty") << "" << "index.htm" << "";
        QTest::newRow("query keeps its slashes") << "www.example.com/p.php?path=/a/b" << "p.php?path=/a/b" << "www.example.com/p.php?path=/a/b";
        QTest::newRow("address in the query kept") << "www.example.com/go?u=http://x.net/" << "go?u=http://x.net/" << "www.example.com/go?u=http://x.net/";
        QTest::newRow("secure scheme removed, any case") << "HTTPS://www.example.com/x.htm" << "x.htm" << "www.example.com/x.htm";
        QTest::newRow("dot-less name") << "www.example.com/view?id=3" << "view?id=3" << "www.example.com/view?id=3";
        // A query makes the empty name before it a name of its own, so the result is "?p=2" and
        // not "index.htm".
        QTest::newRow("folder with a query") << "www.example.com/d/?p=2" << "?p=2" << "www.example.com/d/?p=2";
        QTest::newRow("fragment dropped") << "www.example.com/a.htm#top" << "a.htm" << "www.example.com/a.htm";
    }
    void fileNameFromUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, normalised);
        // The call changes its argument: scheme and fragment are gone afterwards. That is why url
        // is compared with the normalised text only after it.
        QCOMPARE(pages::getFileNameFromUrl(url), name);
        QCOMPARE(url, normalised);
    }

    // Covers the last segment alone, without its folder. A name that stands for its folder
    // therefore gives plain "index.htm" here, and localTarget() shows which folder that lands in.
    void localFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("local"); // "{hash}": a mark
        // A dynamic type is not a type a browser can open from disk, so ".htm" is added behind the
        // whole name. The original type stays in front, which keeps "news.php" and "news.cgi"
        // apart.
        QTest::newRow("php page") << "news.php" << "news.php.htm";
        QTest::newRow("dynamic types in capitals too") << "NEWS.PHP" << "NEWS.PHP.htm";
        QTest::newRow("php with query") << "page.php?id=5&x=2" << "page.php?id=5&x=2.htm";
        QTest::newRow("cgi with query") << "search.cgi?q=a" << "search.cgi?q=a.htm";
        QTest::newRow("no extension with query") << "view?id=3" << "view?id=3.htm";
        QTest::newRow("perl script") << "script.pl" << "script.pl.htm";
        QTest::newRow("short perl script") << "a.pl" << "a.pl.htm";
        QTest::newRow("aspx") << "list.aspx" << "list.aspx.htm";
        QTest::newRow("jsp") << "show.jsp" << "show.jsp.htm";
        QTest::newRow("shtml") << "page.shtml" << "page.shtml.htm";
        QTest::newRow("cold fusion") << "page.cfm" << "page.cfm.htm";
        QTest::newRow("image") << "photo.jpg" << "photo.jpg";
        QTest::newRow("image type in capitals") << "Diagram.PNG" << "Diagram.PNG";
        QTest::newRow("empty") << "" << "index.htm";
        QTest::newRow("dot-less name is its folder's index") << "sampl" << "index.htm";
        QTest::newRow("index.php") << "index.php" << "index.htm";
        QTest::newRow("index.asp in capitals") << "INDEX.ASP" << "index.htm";
        QTest::newRow("default.htm") << "Default.htm" << "index.htm";
        QTest::newRow("default.php") << "default.php" << "index.htm";
        QTest::newRow("default.asp") << "default.ASP" << "index.htm";
        // Only "index.htm" and the listed index names mean the folder. A site may serve
        // "index.html" with other content, so it keeps a file of its own.
        QTest::newRow("index.html is a name of its own") << "index.html" << "index.html";
        QTest::newRow("default.html is a name of its own") << "Default.HTML" << "Default.HTML";
        QTest::newRow("index name inside a longer name") << "ddl-default.html" << "ddl-default.html";
        QTest::newRow("index name after a dot") << "fn.default.html" << "fn.default.html";
        QTest::newRow("index name in capitals inside") << "trait.Default.html" << "trait.Default.html";
        QTest::newRow("index.php with a query is not the index") << "index.php?lang=en" << "index.php?lang=en.htm";
        // The type in front of the query is repeated at the end, since the saved name would
        // otherwise end in query text.
        QTest::newRow("html with a query keeps its type") << "page.html?id=1" << "page.html?id=1.html";
        // The ".1" at the end belongs to the query and must not be taken for the type; "css" from
        // before the "?" is used.
        QTest::newRow("style sheet with a version") << "theme.css?2022.1" << "theme.css?2022.1.css";
        QTest::newRow("picture with a query") << "pic.png?v=2" << "pic.png?v=2.png";
        QTest::newRow("unknown type gets .htm") << "v1.2" << "v1.2.htm";
        QTest::newRow("empty query") << "p.php?" << "p.php?.htm";
        // A slash cannot stand in a file name and becomes "%2F". The mark then keeps this name
        // apart from a URL that really contains "%2F" at that place.
        QTest::newRow("query with slashes is escaped and marked") << "p.php?path=/a/b" << "p.php?path=%2Fa%2Fb{hash}.htm";
        // "news.php" already takes the name "news.php.htm", so a URL with that very name needs a
        // mark or the two pages would overwrite each other.
        QTest::newRow("a dynamic page's local name as a URL is marked") << "news.php.htm" << "news.php{hash}.htm";
        QTest::newRow("an unknown type's local name as a URL is marked") << "v1.2.htm" << "v1.2{hash}.htm";
        // A name that looks marked could equal the marked name of another URL, so it gets a mark
        // of its own behind the first.
        QTest::newRow("a name looking marked is marked") << "a~0123456789ab.htm" << "a~0123456789ab{hash}.htm";
        QTest::newRow("NUL escaped and marked") << QStringLiteral("a") + QChar(0) + QStringLiteral("b.gif") << "a%00b{hash}.gif";
    }
    void localFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, local);
        const QString got = pages::getLocalFileName(name);
        QVERIFY2(pathPattern(local).match(got).hasMatch(), qPrintable(got));
    }

    // The type and the icon are found in different ways, so some rows give a pair that does not
    // seem to belong together.
    void fileTypeAndIcon_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("icon");
        QTest::newRow("jpg in capitals") << "www.example.com/a/photo.JPG" << "JPG" << 4;
        QTest::newRow("folder") << "www.example.com/dir/" << "" << 12;
        QTest::newRow("php with query") << "www.example.com/get.php?id=1" << "php" << 2;
        // The type is the text after the last dot, even one in the query, hence "5". The icon
        // still goes by the ".php" further left.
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
        // The type is "gif", but the icon is that of a page because ".htm" also occurs in the
        // address and its row in the icon table comes first.
        QTest::newRow("first row wins anywhere in the text") << "www.example.com/x.htm/a.gif" << "gif" << 1;
        // An address that fits no kind gets 12, the number that folders and archives also have, so
        // 12 alone does not tell which it was.
        QTest::newRow("no slash") << "a.b.c" << "c" << 12;
    }
    void fileTypeAndIcon()
    {
        QFETCH(QString, url);
        QFETCH(QString, type);
        QFETCH(int, icon);
        // Unlike getFileNameFromUrl(), getFileType() must leave the address as it was, and the
        // copy proves it.
        const QString before = url;
        QCOMPARE(pages::getFileType(url), type);
        QCOMPARE(url, before);
        QCOMPARE(pages::getIconIndex(url), icon);
    }

    void localTarget_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path"); // below the site folder /S; "{hash}": a mark
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("normalised");
        const QString w = QStringLiteral("www.example.com/");
        QTest::newRow("root") << "http://www.example.com/" << "www.example.com/index.htm" << "index.htm" << w;
        // A bare host gains its slash in the normalised address and so becomes the same address as
        // the root in the row above.
        QTest::newRow("bare host") << "http://www.example.com" << "www.example.com/index.htm" << "index.htm" << w;
        QTest::newRow("file in folder") << "http://www.example.com/a/b.htm" << "www.example.com/a/b.htm" << "b.htm" << w + "a/b.htm";
        QTest::newRow("two-label host has its own folder") << "http://example.com/dir/" << "example.com/dir/index.htm" << "index.htm" << "example.com/dir/";
        QTest::newRow("subdomain") << "http://img.example.com/x.gif" << "img.example.com/x.gif" << "x.gif" << "img.example.com/x.gif";
        QTest::newRow("same first label, other domain") << "docs.b.com/x.htm" << "docs.b.com/x.htm" << "x.htm" << "docs.b.com/x.htm";
        QTest::newRow("numeric host") << "127.0.0.1/a.htm" << "127.0.0.1/a.htm" << "a.htm" << "127.0.0.1/a.htm";
        QTest::newRow("next numeric host") << "127.0.0.2/a.htm" << "127.0.0.2/a.htm" << "a.htm" << "127.0.0.2/a.htm";
        QTest::newRow("port in the host") << "127.0.0.1:8080/d/x.gif" << "127.0.0.1:8080/d/x.gif" << "x.gif" << "127.0.0.1:8080/d/x.gif";
        // The default port and the host's capitals vanish from the path only. The normalised
        // address keeps them as written, here and in the next row.
        QTest::newRow("default port dropped") << "www.example.com:80/a.htm" << "www.example.com/a.htm" << "a.htm" << "www.example.com:80/a.htm";
        QTest::newRow("host lower-cased, path case kept") << "WWW.Example.COM/Dir/A.htm" << "www.example.com/Dir/A.htm" << "A.htm" << "WWW.Example.COM/Dir/A.htm";
        QTest::newRow("dot-less name is a folder") << "http://www.example.com/about" << "www.example.com/about/index.htm" << "about" << w + "about";
        QTest::newRow("index.html keeps its name") << "www.example.com/docs/index.html" << "www.example.com/docs/index.html" << "index.html" << w + "docs/index.html";
        QTest::newRow("index.htm is its folder's index") << "www.example.com/docs/index.htm" << "www.example.com/docs/index.htm" << "index.htm" << w + "docs/index.htm";
        QTest::newRow("ddl-default.html") << "www.example.com/ddl-default.html" << "www.example.com/ddl-default.html" << "ddl-default.html" << w + "ddl-default.html";
        QTest::newRow("fn.default.html") << "www.example.com/std/fn.default.html" << "www.example.com/std/fn.default.html" << "fn.default.html" << w + "std/fn.default.html";
        QTest::newRow("trait.Default.html") << "www.example.com/std/trait.Default.html" << "www.example.com/std/trait.Default.html" << "trait.Default.html" << w + "std/trait.Default.html";
        QTest::newRow("index.php is its folder's index") << "www.example.com/forum/index.php" << "www.example.com/forum/index.htm" << "index.php" << w + "forum/index.php";
        QTest::newRow("index.php?page=2") << "www.example.com/index.php?page=2" << "www.example.com/index.php?page=2.htm" << "index.php?page=2" << w + "index.php?page=2";
        QTest::newRow("index.php?page=3") << "www.example.com/index.php?page=3" << "www.example.com/index.php?page=3.htm" << "index.php?page=3" << w + "index.php?page=3";
        QTest::newRow("forum/index.php?t=1") << "www.example.com/forum/index.php?t=1" << "www.example.com/forum/index.php?t=1.htm" << "index.php?t=1" << w + "forum/index.php?t=1";
        QTest::newRow("a/p.php?x=1") << "http://www.example.com/a/p.php?x=1" << "www.example.com/a/p.php?x=1.htm" << "p.php?x=1" << w + "a/p.php?x=1";
        QTest::newRow("b/p.php?x=1") << "http://www.example.com/b/p.php?x=1" << "www.example.com/b/p.php?x=1.htm" << "p.php?x=1" << w + "b/p.php?x=1";
        QTest::newRow("page.html?id=1") << "www.example.com/page.html?id=1" << "www.example.com/page.html?id=1.html" << "page.html?id=1" << w + "page.html?id=1";
        QTest::newRow("theme.css?2022.1") << "www.example.com/_static/theme.css?2022.1" << "www.example.com/_static/theme.css?2022.1.css" << "theme.css?2022.1" << w + "_static/theme.css?2022.1";
        QTest::newRow("view?id=3") << "www.example.com/view?id=3" << "www.example.com/view?id=3.htm" << "view?id=3" << w + "view?id=3";
        QTest::newRow("folder with a query") << "www.example.com/dir/?page=2" << "www.example.com/dir/?page=2.htm" << "?page=2" << w + "dir/?page=2";
        QTest::newRow("dynamic page") << "http://www.example.com/news.php" << "www.example.com/news.php.htm" << "news.php" << w + "news.php";
        QTest::newRow("v1.2/ folder kept") << "www.example.com/v1.2/a.htm" << "www.example.com/v1.2/a.htm" << "a.htm" << w + "v1.2/a.htm";
        // The folder "v1.2" and the file "v1.2.htm" can lie side by side; without the added type,
        // file and folder would want one name.
        QTest::newRow("v1.2 file beside it") << "www.example.com/v1.2" << "www.example.com/v1.2.htm" << "v1.2" << w + "v1.2";
        // "x.htm" may also be a page, and a directory cannot hold a file and a folder of one name.
        // The folder is marked so that the page can keep the plain name.
        QTest::newRow("folder named like a file is marked") << "www.example.com/x.htm/y.htm" << "www.example.com/x.htm{hash}/y.htm" << "y.htm" << w + "x.htm/y.htm";
        // Escapes are not decoded, so the file on disk really has "%20" in its name.
        // localReference() has to escape that percent sign again.
        QTest::newRow("percent-escapes kept") << "www.example.com/Mixed%20Case/Read%20Me.htm" << "www.example.com/Mixed%20Case/Read%20Me.htm" << "Read%20Me.htm" << w + "Mixed%20Case/Read%20Me.htm";
        QTest::newRow("query with slashes") << "www.example.com/p.php?path=/a/b" << "www.example.com/p.php?path=%2Fa%2Fb{hash}.htm" << "p.php?path=/a/b" << w + "p.php?path=/a/b";
        QTest::newRow("secure URL maps like a plain one") << "https://www.example.com/x.htm" << "www.example.com/x.htm" << "x.htm" << w + "x.htm";
        QTest::newRow("backslash separates folders") << "www.example.com/a\\b.htm" << "www.example.com/a/b.htm" << "b.htm" << w + "a/b.htm";
        QTest::newRow("empty segments dropped") << "www.example.com//a///b.htm" << "www.example.com/a/b.htm" << "b.htm" << w + "a/b.htm";
        QTest::newRow("dot segments resolved first") << "www.example.com/a/../b/./c.htm" << "www.example.com/b/c.htm" << "c.htm" << w + "b/c.htm";
        // The climb ends at the host, and then "passwd" has no dot and so becomes a folder with an
        // index.
        QTest::newRow("climbing stops at the host") << "www.example.com/../../../etc/passwd" << "www.example.com/etc/passwd/index.htm" << "passwd" << w + "etc/passwd";
        QTest::newRow("encoded dots resolved like dots") << "www.example.com/a/%2e%2E/%2e%2e/b.htm" << "www.example.com/b.htm" << "b.htm" << w + "b.htm";
        // A last ".." leaves a folder, so the normalised address ends in a slash and the file is
        // the index of "a".
        QTest::newRow("trailing dot-dot is a folder URL") << "www.example.com/a/b/.." << "www.example.com/a/index.htm" << "index.htm" << w + "a/";
        QTest::newRow("fragment dropped") << "www.example.com/a.htm#top" << "www.example.com/a.htm" << "a.htm" << w + "a.htm";
        QTest::newRow("host named like the site's settings file") << "data.dat/a.htm" << "data.dat{hash}/a.htm" << "a.htm" << "data.dat/a.htm";
    }
    void localTarget()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, normalised);
        auto ctx = pagetest::makeContext();
        const pages::LocalTarget t = pages::localTargetFor(*ctx, url);
        QVERIFY2(pathPattern("/S/" + path).match(t.path).hasMatch(), qPrintable(t.path));
        QCOMPARE(t.fileName, fileName);
        QCOMPARE(t.normalisedUrl, normalised);
        // The short call and the full one must agree, since a link written with one has to find a
        // file saved with the other.
        QCOMPARE(pages::getLocalPath(*ctx, url), t.path);
        // The folder made before the transfer is the one that holds the file.
        QCOMPARE(t.folder, t.path.left(t.path.lastIndexOf(QLatin1Char('/')) + 1));
        QCOMPARE(t.dirToCreate + QLatin1Char('/'), t.folder);
    }

    // Forms of one resource share its file; anything else gets a file of its own.
    void sameOrDistinctFiles_data()
    {
        // With same true the whole list must give one path. With same false no two entries may
        // share one, so a new entry has to differ from all others in its row.
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("same");
        const QString w = QStringLiteral("www.example.com/");
        // The last two forms reach the folder differently: "d" has no dot and stands for a folder,
        // and "d/x/.." climbs back to it.
        QTest::newRow("folder and its index names") << QStringList{w + "d/", w + "d/index.htm", w + "d/INDEX.PHP", w + "d/default.asp", w + "d", w + "d/x/.."} << true;
        QTest::newRow("default port and scheme") << QStringList{w + "a.htm", "http://www.example.com:80/a.htm", "HTTPS://WWW.example.com:443/a.htm"} << true;
        QTest::newRow("dot segments") << QStringList{w + "a/c.htm", w + "a/b/../c.htm", w + "a/./c.htm", w + "a/b/%2E%2e/c.htm"} << true;
        QTest::newRow("query pages") << QStringList{w + "index.php?page=2", w + "index.php?page=3", w + "forum/index.php?t=1", w + "index.php", w + "forum/index.php", w + "?page=2"} << false;
        QTest::newRow("one name in two folders") << QStringList{w + "a/p.php?x=1", w + "b/p.php?x=1", w + "p.php?x=1"} << false;
        // The first entry is the root, saved as "index.htm". "Index.htm" differs from it by one
        // capital and must still get another file.
        QTest::newRow("names holding index names") << QStringList{w, w + "index.html", w + "ddl-default.html", w + "fn.default.html", w + "trait.Default.html", w + "index.php.htm", w + "Index.htm"} << false;
        QTest::newRow("hosts") << QStringList{"127.0.0.1/a.htm", "127.0.0.2/a.htm", "127.0.0.1:8080/a.htm", "docs.a.com/a.htm", "docs.b.com/a.htm", "example.com/a.htm", w + "a.htm"} << false;
        QTest::newRow("dynamic page and its local name") << QStringList{w + "news.php", w + "news.php.htm", w + "v1.2", w + "v1.2.htm"} << false;
        // Escaping the slash of the first gives the text of the second, and the third imitates a
        // marked name. The marks have to keep all three apart.
        QTest::newRow("query escapes and what they stand for") << QStringList{w + "p.php?a=/", w + "p.php?a=%2F", w + "p.php?a=%2F~0123456789ab"} << false;
        // "view" becomes "view/index.htm", "view?id=3" becomes "view?id=3.htm" and "view/?id=3"
        // lies inside the folder "view", so none takes the place of another.
        QTest::newRow("dot-less name with and without query") << QStringList{w + "view?id=3", w + "view?id=4", w + "view", w + "view/?id=3", w + "viewid3"} << false;
        QTest::newRow("static names with queries") << QStringList{w + "page.html", w + "page.html?id=1", w + "page.html?id=2", w + "theme.css?2022.1", w + "theme.css"} << false;
        // Compared as text without writing files, so the result does not depend on whether the
        // disk tells capitals from small letters.
        QTest::newRow("case of the path") << QStringList{w + "A.htm", w + "a.htm", w + "D/a.htm", w + "d/a.htm"} << false;
    }
    void sameOrDistinctFiles()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, same);
        // One context serves the whole list, so anything the mapping keeps between calls must not
        // make two different URLs run together.
        auto ctx = pagetest::makeContext();
        QSet<QString> paths;
        for (const QString &u : urls)
            paths.insert(pages::getLocalPath(*ctx, u));
        if (same)
            QCOMPARE(paths.size(), 1);
        else
            QCOMPARE(paths.size(), urls.size());
    }

    void nothingWithoutSiteOrUrl()
    {
        // An empty path is the answer when there is no place to save to, either because the site
        // folder is not set or, further down, because the URL is empty.
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"), QString());
        QVERIFY(pages::getLocalPath(*ctx, QStringLiteral("www.example.com/a.htm")).isEmpty());
        // A slash at the end of the site folder must not be doubled in the path.
        ctx->txtSaveAs = QStringLiteral("/S/");
        QVERIFY(pages::localTargetFor(*ctx, QString()).path.isEmpty());
        QCOMPARE(pages::getLocalPath(*ctx, QStringLiteral("www.example.com/a.htm")),
                 QStringLiteral("/S/www.example.com/a.htm"));
    }

    void longNamesAreShortenedStably_data()
    {
        QTest::addColumn<QString>("stem");  // the long part of the name
        QTest::addColumn<QString>("type");  // how the saved name ends
        QTest::addColumn<QString>("tail");  // what follows the stem in the URL
        // The three texts take 300, 400 and 300 bytes. The last has only 100 characters, so code
        // that counted characters would not shorten it and the name would be refused.
        const QString ascii(300, QLatin1Char('n'));
        const QString wide(200, QChar(0x00e9)); // two bytes each
        const QString cjk(100, QChar(0x6587));  // three bytes each
        QTest::newRow("ascii gif") << ascii << ".gif" << ".gif";
        QTest::newRow("two-byte letters") << wide << ".htm" << ".htm";
        QTest::newRow("three-byte letters") << cjk << ".css" << ".css";
        // Here the query is the long part. The shortened name must still end in the type that
        // belongs before the "?", not in cut query text.
        QTest::newRow("long query of a page") << "p" << ".htm" << ".php?q=" + ascii;
        QTest::newRow("long query of a style sheet") << "s" << ".css" << ".css?v=" + wide;
    }
    void longNamesAreShortenedStably()
    {
        QFETCH(QString, stem);
        QFETCH(QString, type);
        QFETCH(QString, tail);
        auto ctx = pagetest::makeContext();
        const QString url = "www.example.com/d/" + stem + tail;
        const QString a = pages::getLocalPath(*ctx, url);
        // The variants differ from the first URL at the far end and at the very front. The kept
        // text alone would not tell the first pair apart, so the mark has to.
        const QString b = pages::getLocalPath(*ctx, url + "x"); // differs past the cut
        const QString c = pages::getLocalPath(*ctx, "www.example.com/d/x" + stem + tail);
        verifyConfined(QStringLiteral("/S"), a);
        // Requires one name directly in "d", with the mark between the kept text and the type, so
        // a shortened file still opens as its kind.
        const QRegularExpression markedName(QStringLiteral("^/S/www\\.example\\.com/d/[^/]+~[0-9a-f]{12}")
                                            + QRegularExpression::escape(type) + QLatin1Char('$'));
        QVERIFY2(markedName.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
        QVERIFY(a != c);
        // Asked again after the other two, to show that the result depends on the URL and not on
        // the order of calls.
        QCOMPARE(pages::getLocalPath(*ctx, url), a); // stable
        // The name keeps as much of the URL's text as fits.
        const QString name = a.mid(a.lastIndexOf(QLatin1Char('/')) + 1);
        // verifyConfined() limits the name to 250 bytes and this sets a floor of 226. The gap
        // leaves room for a cut that falls between whole characters of several bytes.
        QVERIFY2(name.toUtf8().size() > 225, qPrintable(name));
        // left() gives the whole text when it is shorter, so the rows with the stems "p" and "s"
        // check just that letter.
        QVERIFY(name.startsWith(stem.left(20)));
    }

    void longPathsStayUnderTheLimit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString site = dir.path() + QStringLiteral("/site");
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"), site);
        // Forty folders of 200 letters, each with its slash, add 8040 bytes to the host's 15. That
        // is about twice the 4000 allowed, though each folder name would fit by itself.
        QString deep = QStringLiteral("www.example.com");
        for (int i = 0; i < 40; ++i)
            deep += QLatin1Char('/') + QString(200, QChar(u'a' + i % 26));
        // Two files in one folder, the same file in a folder one letter longer, a name that is too
        // long itself, and a folder beside the deepest one. Removing 201 characters takes off
        // exactly the last folder and its slash.
        const QStringList urls = {deep + "/a.htm", deep + "/b.htm", deep + "x/a.htm",
                                  deep + "/" + QString(300, QLatin1Char('f')) + ".htm",
                                  deep.left(deep.size() - 201) + "/zz/a.htm"};
        QSet<QString> paths;
        for (const QString &u : urls) {
            const pages::LocalTarget t = pages::localTargetFor(*ctx, u);
            verifyConfined(site, t.path);
            paths.insert(t.path);
            // The directory has to exist before the file is opened, as opening a QFile creates the
            // file but not its folders.
            QVERIFY2(QDir().mkpath(t.dirToCreate), qPrintable(t.dirToCreate));
            QFile f(t.path);
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
        }
        // Cutting the deep part must not merge the folders that differ only there.
        QCOMPARE(paths.size(), urls.size());
        // Folders that fit keep their names.
        QVERIFY(pages::getLocalPath(*ctx, urls.first()).contains("/" + QString(200, QLatin1Char('a')) + "/"));
    }

    // Texts of any shape map inside the site folder, and the files can really be written
    // there.
    void hostileUrlsStayInside_data()
    {
        // Each text is used as it stands and again as a link in a page, so a row need not look
        // like a full address.
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("only quotes") << "\"'\"";
        QTest::newRow("dot-dot host") << "../../etc/passwd";
        QTest::newRow("dot-dot everywhere") << "../../..";
        QTest::newRow("dot host") << "./x.htm";
        QTest::newRow("encoded dots") << "%2e%2e/%2e%2e/x.htm";
        QTest::newRow("backslash climbing") << "a\\..\\..\\x.htm";
        // The backslashes stand before the "?" and so count as separators that climb, while the
        // slash after it is only query text.
        QTest::newRow("backslashes in a query path") << "h.example.com/x\\..\\..\\y.php?a=/b";
        QTest::newRow("absolute path") << "/etc/passwd";
        QTest::newRow("double slash root") << "//etc/x.htm";
        QTest::newRow("NUL in name") << QStringLiteral("www.example.com/a") + QChar(0) + QStringLiteral("b.htm");
        QTest::newRow("NUL in folder") << QStringLiteral("www.example.com/d") + QChar(0) + QStringLiteral("/b.htm");
        QTest::newRow("NUL in host") << QStringLiteral("www.exa") + QChar(0) + QStringLiteral("mple.com/b.htm");
        // Half of a surrogate pair has no valid UTF-8 form, so such a name might not come back
        // from the disk as it was written.
        QTest::newRow("lone surrogate") << QStringLiteral("www.example.com/a") + QChar(0xd800) + QStringLiteral("b.htm");
        QTest::newRow("10 KB long") << "www.example.com/" + QString(10240, QLatin1Char('a'));
        QTest::newRow("10 KB long with dots") << "www.example.com/" + QString(10240, QLatin1Char('.'));
        // Each of these slashes is escaped to three characters, so the name grows to over 30000
        // before it is shortened.
        QTest::newRow("10 KB query") << "www.example.com/p.php?" + QString(10240, QLatin1Char('/'));
        QTest::newRow("10 KB host") << QString(10240, QLatin1Char('h')) + "/a.htm";
        QTest::newRow("many long folders") << "www.example.com/" + QString(300, QLatin1Char('d')) + "/" + QString(300, QLatin1Char('e')) + "/f.htm";
        // Each name is only 26 letters, but 300 of them with their slashes make 8100 bytes, so the
        // path is too long without any long name in it.
        QTest::newRow("hundreds of folders") << "www.example.com" + QString("/abcdefghijklmnopqrstuvwxyz").repeated(300) + "/f.htm";
        QTest::newRow("non-ASCII") << QStringLiteral("www.example.com/\u00fc\u00f1\u00ee/\u6587\u4ef6.htm");
        QTest::newRow("lone dot file") << "www.example.com/d/.?x";
        QTest::newRow("query of dots") << "www.example.com/..?..=..";
        QTest::newRow("only a query") << "?../../x";
        QTest::newRow("scheme only") << "http://";
        QTest::newRow("encoded dots in the query") << "www.example.com/p.php?%2e%2e/%2e%2e";
    }
    void hostileUrlsStayInside()
    {
        QFETCH(QString, url);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The temporary directory may be reached through a symbolic link. Its real path is needed
        // because the last check compares with canonicalFilePath(). The site folder is added
        // afterwards, since canonicalPath() gives an empty string for a directory that does not
        // exist yet.
        const QString site = QDir(dir.path()).canonicalPath() + QStringLiteral("/site");
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"), site);

        // Also as the link a page holds, resolved first.
        QString link = url, base = QStringLiteral("www.example.com/dir/p.htm");
        const QString resolved = pages::resolveLink(*ctx, link, base);
        for (const QString &u : {url, resolved}) {
            const pages::LocalTarget t = pages::localTargetFor(*ctx, u);
            // An empty address has no file, so an empty path is right and there is nothing to
            // write.
            if (u.isEmpty()) {
                QVERIFY(t.path.isEmpty());
                continue;
            }
            verifyConfined(site, t.path);
            // The directory that gets created must be one that holds the file, or the open below
            // would fail for a missing folder.
            QVERIFY(t.path.startsWith(t.dirToCreate + QLatin1Char('/')));
            QVERIFY(QDir().mkpath(t.dirToCreate));
            QFile f(t.path);
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(t.path + f.errorString()));
            f.close();
            // Asks the file system where the file really lies, which a comparison of path texts
            // cannot show. The file must exist by now, because canonicalFilePath() gives an empty
            // string for a missing one.
            QVERIFY(QFileInfo(t.path).canonicalFilePath().startsWith(site + QLatin1Char('/')));
        }
    }

    // Whatever order files arrive in, a saved file and a folder never want the same name.
    void filesAndFoldersNeverCollide()
    {
        QTemporaryDir dir;
        const QString site = dir.path() + QStringLiteral("/site");
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"), site);
        // The URLs are chosen to compete for names, such as "x.htm" as a page and as a folder, or
        // "v1.2" beside "v1.2.htm". In "view?id=3.htm/x" the slash belongs to the query, so that
        // one is a file and not a folder.
        const QStringList urls = {
            "www.example.com/x.htm",       "www.example.com/x.htm/y.htm", "www.example.com/about",
            "www.example.com/about.htm",   "www.example.com/sampl",       "www.example.com/sampl.htm",
            "www.example.com/index.htm/a", "www.example.com/",            "www.example.com/view?id=3",
            "www.example.com/viewid3",     "www.example.com/d.v/",        "www.example.com/d.v",
            "www.example.com/v1.2",        "www.example.com/v1.2/a.htm",  "www.example.com/v1.2.htm",
            "www.example.com/v1.2.htm/b",  "www.example.com/p.php",       "www.example.com/p.php/x/y",
            "www.example.com/p.php.htm",   "www.example.com/view?id=3.htm/x",
        };
        QSet<QString> paths;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < urls.size(); ++i) {
                // The second round takes the list backwards, so every pair is written in both
                // orders, file before folder and folder before file.
                const QString &u = round ? urls.at(urls.size() - 1 - i) : urls.at(i);
                const pages::LocalTarget t = pages::localTargetFor(*ctx, u);
                // Both rounds fill one set. A URL that got another path in the second round would
                // make the set larger than the list and fail the count at the end.
                paths.insert(t.path);
                // mkpath() fails where a file already has the folder's name, and the open below
                // fails where a folder has the file's name, so either kind of clash is seen.
                QVERIFY2(QDir().mkpath(t.dirToCreate), qPrintable(u));
                QFile f(t.path);
                QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(u + " -> " + t.path));
            }
            // The second round must start with an empty site, or the files and folders of the
            // first would hide what its own order does.
            QDir(site).removeRecursively();
        }
        // "www.example.com/" and "www.example.com/about" aside, every URL has its own file.
        QCOMPARE(paths.size(), urls.size());
    }

    // Thousands of generated URLs: distinct resources never share a file, no file takes a
    // folder's place, and every path is one the file system takes.
    void generatedUrlsNeverShareAFile()
    {
        // A fixed seed gives the same URLs in each run, so a failure can be repeated.
        QRandomGenerator rng(20240611);
        const auto pick = [&](const QStringList &from) {
            return from.at(int(rng.bounded(quint32(from.size()))));
        };
        // Several entries are forms of one host, with capitals, a scheme or a default port, so
        // that the same resource also turns up in different spellings.
        const QStringList hosts = {"www.example.com", "example.com", "WWW.Example.COM",
                                   "www.example.com:80", "127.0.0.1", "127.0.0.2",
                                   "127.0.0.1:8080", "docs.a.com", "docs.b.com", "http://docs.a.com",
                                   "HTTPS://docs.b.com:443"};
        // Holds what the naming treats specially: index names, dot segments, empty pieces, names
        // that look marked and local names used as URLs.
        const QStringList pieces = {"a", "A", "b", "v1.2", "x.htm", "index.htm", "index.php",
                                    "Default.ASP", "INDEX.HTM", "news.php", "news.php.htm",
                                    "v1.2.htm", "theme.css", "pic.PNG", ".", "..", "%2e%2e", "%2E",
                                    "", "Mixed%20Case", "%2F", "a~0123456789ab",
                                    "a~0123456789ab.htm", "\u00e9t\u00e9", "\u6587\u4ef6.htm",
                                    "view", "ddl-default.html", "fn.default.html", "p.php?",
                                    "data.json", "t.tar.gz", "a b.htm", "x#frag"};
        // Slashes and backslashes are among the characters, so one random piece can add several
        // segments of its own.
        const QString chars = QStringLiteral("abcXYZ019.-_~%=&/\\?:;,+!$@'() ");
        const auto randomText = [&](int maxLength) {
            QString t;
            // bounded() leaves out its upper end, so the one added makes maxLength itself
            // possible; zero gives an empty text.
            const int n = int(rng.bounded(quint32(maxLength + 1)));
            for (int i = 0; i < n; ++i)
                t += chars.at(int(rng.bounded(quint32(chars.size()))));
            return t;
        };
        QHash<QString, QString> keyOfPath;
        QSet<QString> folders, files;
        for (int i = 0; i < 6000; ++i) {
            QString url = pick(hosts);
            const int depth = int(rng.bounded(6u));
            for (int d = 0; d < depth; ++d) {
                // Out of ten values, six take a listed piece, three a random text and one a run of
                // 200 to 399 equal letters, which often has to be shortened. "?" is removed from
                // the random text so that it does not start the query early.
                const quint32 kind = rng.bounded(10u);
                QString piece = kind < 6 ? pick(pieces)
                    : kind < 9           ? randomText(12).remove('?').remove('#')
                                         : QString(int(rng.bounded(200u, 400u)), QChar(u'a' + d));
                url += (rng.bounded(8u) == 0 ? QStringLiteral("\\") : QStringLiteral("/")) + piece;
            }
            if (rng.bounded(3u) == 0)
                url += QLatin1Char('/');
            // One URL in three gets a query. One in ten of those starts with 300 equal letters, so
            // the part that differs lies behind the cut and only the mark can tell the names
            // apart.
            if (rng.bounded(3u) == 0)
                url += QLatin1Char('?') + (rng.bounded(10u) == 0 ? QString(300, QLatin1Char('q')) + randomText(8) : randomText(16));
            const QString key = resourceKey(url);
            auto ctx = pagetest::makeContext(); // one context: the memo is part of what is tried
            const QString path = pages::getLocalPath(*ctx, url);
            verifyConfined(QStringLiteral("/S"), path);
            // verifyConfined() cannot end this test by itself, so its failure is picked up here
            // and reported together with the URL that caused it.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(url));
            const auto seen = keyOfPath.constFind(path);
            // Meeting a path again is fine when the key is the same, as for "d/" and
            // "d/index.htm"; another key means two resources in one file. The message tests for
            // the end as well, because its text may be built even when the check passes, and the
            // end has no value to read.
            QVERIFY2(seen == keyOfPath.cend() || seen.value() == key,
                     qPrintable(url + " and " + (seen == keyOfPath.cend() ? QString() : seen.value()) + " -> " + path));
            keyOfPath.insert(path, key);
            files.insert(path);
            for (int s = path.indexOf(QLatin1Char('/'), 3); s >= 0; s = path.indexOf(QLatin1Char('/'), s + 1))
                folders.insert(path.left(s));
        }
        // Guards the test itself: if the generator gave mostly repeats, the checks above would
        // pass without having tried much.
        QVERIFY2(keyOfPath.size() > 4000, qPrintable(QString::number(keyOfPath.size())));
        // Done after the loop because the folder that clashes with a file may come from a URL
        // generated later.
        for (const QString &f : std::as_const(files))
            QVERIFY2(!folders.contains(f), qPrintable(f));
    }

    // Page and target are paths on disk, and the reference is the relative URL to write into the
    // page. Characters in the name must therefore be escaped for a URL, whatever they meant in the
    // address they came from.
    void localReference_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reference");
        const QString h = QStringLiteral("/S/www.example.com/");
        QTest::newRow("same folder") << h + "a.htm" << h + "b.htm" << "b.htm";
        QTest::newRow("sub folder") << h + "a.htm" << h + "d/b.htm" << "d/b.htm";
        QTest::newRow("up two folders") << h + "d/e/a.htm" << h + "b.htm" << "../../b.htm";
        QTest::newRow("sibling folder") << h + "d/a.htm" << h + "e/b.htm" << "../e/b.htm";
        // "doc" is the beginning of "docs" but another folder, so paths must be compared by whole
        // names and not letter by letter.
        QTest::newRow("folder sharing a prefix") << h + "doc/a.htm" << h + "docs/b.htm" << "../docs/b.htm";
        QTest::newRow("the page itself") << h + "a.htm" << h + "a.htm" << "a.htm";
        // A bare "?" would start a query and the browser would look for a file "p.php". As "%3F"
        // it stays part of the file name.
        QTest::newRow("query name") << h + "a.htm" << h + "p.php?x=1&y=2.htm" << "p.php%3Fx=1%26y=2.htm";
        // The name on disk contains "%20" as three characters. The browser decodes once, so
        // "%2520" leads back to "%20", while "%20" would look for a blank.
        QTest::newRow("percent kept as written") << h + "a.htm" << h + "Mixed%20Case/Read%20Me.htm" << "Mixed%2520Case/Read%2520Me.htm";
        QTest::newRow("blank, hash and quotes") << h + "a.htm" << h + "a b#c'd\"e.htm" << "a%20b%23c%27d%22e.htm";
        // The colon of the port is escaped, since a colon in the first part of a relative
        // reference can be read as the end of a scheme.
        QTest::newRow("other host with a port") << h + "a.htm" << "/S/127.0.0.1:8080/x.gif" << "../127.0.0.1%3A8080/x.gif";
        QTest::newRow("non-ASCII as UTF-8") << h + "a.htm" << h + "\u00e9.htm" << "%C3%A9.htm";
        QTest::newRow("brackets and commas") << h + "a.htm" << h + "i(1),2.png" << "i%281%29%2C2.png";
        QTest::newRow("folder with a query name") << h + "d/a.htm" << h + "d/?p=2.htm" << "%3Fp=2.htm";
    }
    void localReference()
    {
        QFETCH(QString, page);
        QFETCH(QString, target);
        QFETCH(QString, reference);
        QCOMPARE(pages::localReference(page, target), reference);
    }

    // A browser reading a saved page from disk resolves the reference to exactly the file
    // the mapping gives.
    void referencesLeadToTheirFiles_data()
    {
        // Both columns are URLs and go through the mapping first, so these rows test naming and
        // reference together and not against a fixed text.
        QTest::addColumn<QString>("pageUrl");
        QTest::addColumn<QString>("targetUrl");
        QTest::newRow("query page") << "www.example.com/a/b.htm" << "www.example.com/a/p.php?x=1&y=%2F";
        QTest::newRow("style sheet with a version") << "www.example.com/" << "www.example.com/_static/theme.css?2022.1";
        QTest::newRow("escapes and blanks") << "www.example.com/Mixed%20Case/Read%20Me.htm" << "www.example.com/img/Team%20Photo.jpg";
        // Everything from the "#" on is dropped, so the target is the folder "a" on the other host
        // and not a file "c.htm".
        QTest::newRow("other host with a port") << "www.example.com/d/x.htm" << "127.0.0.1:8080/a#b/c.htm";
        QTest::newRow("marked name") << "www.example.com/x.htm" << "www.example.com/p.php?u=/a/b";
        // The page lies in the marked folder and the target is the plain file "x.htm" beside that
        // folder, so the reference has to climb out first.
        QTest::newRow("folder named like a file") << "www.example.com/x.htm/y.htm" << "www.example.com/x.htm";
        QTest::newRow("non-ASCII") << "www.example.com/\u00e9/a.htm" << "www.example.com/\u6587/\u00fc.png";
        QTest::newRow("folder with a query") << "www.example.com/d/" << "www.example.com/?q=a:b";
    }
    void referencesLeadToTheirFiles()
    {
        QFETCH(QString, pageUrl);
        QFETCH(QString, targetUrl);
        QTemporaryDir dir;
        const QString site = dir.path() + QStringLiteral("/site");
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"), site);
        const QString page = pages::getLocalPath(*ctx, pageUrl);
        const QString target = pages::getLocalPath(*ctx, targetUrl);
        const QString ref = pages::localReference(page, target);
        // Lets only visible ASCII through, without the characters that would start a query or
        // fragment, look like a scheme or end a quoted attribute.
        for (const QChar c : ref)
            QVERIFY2(c.unicode() > 0x20 && c.unicode() < 0x7f && !QStringLiteral("?#:'\"").contains(c), qPrintable(ref));
        // Strict mode makes QUrl reject a badly escaped reference; the tolerant mode would repair
        // it and hide the mistake.
        const QUrl resolved = QUrl::fromLocalFile(page).resolved(QUrl(ref, QUrl::StrictMode));
        // toLocalFile() undoes one level of escaping, as a browser does when it opens the file, so
        // the result must equal the path on disk exactly.
        QCOMPARE(resolved.toLocalFile(), target);
    }
};

TB_TEST_MAIN(QCoreApplication, TestLocalNaming)
#include "test_localnaming.moc"
