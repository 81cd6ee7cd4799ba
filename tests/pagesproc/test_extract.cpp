// Link extraction: which references of a page are followed, how resolved links are sorted
// into the three queues, the working file.
#include "pagefixture.h"
#include "testsupport.h"

#include "pages/extract.h"
#include "pages/localnaming.h"
#include "crawl/pagework/pagework.h"
#include "crawl/pagework/admission.h"
#include "pages/urlforms.h"

#include <QCoreApplication>

using testsupport::PageFixture;

// Most tests build a PageFixture, hand a page to the scanner and read the queues back through
// urls(). A page goes in either as bytes with its own URL (extractLinksFromText) or as a saved
// file whose URL sits in a channel (extractLinks). Queue 0 holds pages, queue 1 pictures and queue
// 2 other files. The two table-driven tests need no fixture, because they call the classifying and
// searching functions directly. Link lists with several entries are sorted before they are
// compared, so these tests fix which links are found and not their order.
class TestExtract : public QObject {
    Q_OBJECT
private slots:
    void classification_data();
    void classification();
    void searchIgnoringCase_data();
    void searchIgnoringCase();
    void queuesLinksResolvedAgainstThePage();
    void startPageResolvesAgainstTheStartUrl();
    void writesWorkFile();
    void stoppedCrawlScansNothing();
    void missingPageBecomesEmptyFile();
    void savedPageGivesBackTheLinksItWasSavedWith();
};

// Each row pairs a URL without its scheme with the kind it must get. The rows pin down that only
// the last path segment, with the query cut off, decides: dots in the host, in a folder or in the
// query must not count.
void TestExtract::classification_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("kind");
    QTest::newRow("image in capitals") << "www.example.com/img/a.GIF" << int(pages::KindImage);
    QTest::newRow("a picture named in the query is not the page's type")
        << "www.example.com/show.php?f=a.jpg" << int(pages::KindPage);
    // The text after the last slash is view.html, so the .gif of the folder must not turn this
    // into a picture.
    QTest::newRow("a dotted folder says nothing") << "www.example.com/img.gif/view.html"
                                                  << int(pages::KindPage);
    // A plain search for ".png" would hit inside this name; only the ending .html counts.
    QTest::newRow("a picture word inside a page name") << "www.example.com/struct.PngInfo.html"
                                                       << int(pages::KindPage);
    QTest::newRow("dynamic page") << "www.example.com/news.php" << int(pages::KindPage);
    QTest::newRow("html page") << "www.example.com/a/b.html" << int(pages::KindPage);
    QTest::newRow("folder") << "www.example.com/dir/" << int(pages::KindPage);
    QTest::newRow("last segment without a dot is a page, whatever the host's dots")
        << "www.example.com/about" << int(pages::KindPage);
    QTest::newRow("query on a name without a dot") << "www.example.com/view?id=3"
                                                   << int(pages::KindPage);
    QTest::newRow("document") << "www.example.com/files/r.pdf" << int(pages::KindOther);
    // The dot in v1.2 belongs to the folder; setup.zip is what makes this a file that is neither
    // page nor picture.
    QTest::newRow("archive in a dotted folder") << "www.example.com/v1.2/setup.zip"
                                                << int(pages::KindOther);
}

void TestExtract::classification()
{
    QFETCH(QString, url);
    QFETCH(int, kind);
    QCOMPARE(int(pages::classifyLink(url)), kind);
}

// Columns are the text, the key, the offset where the search starts and the expected offset of the
// hit, or -1 for none. The rows aim at the borders of a search that first looks for one character
// of the key and then compares the rest.
void TestExtract::searchIgnoringCase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("at");
    QTest::newRow("letters, mixed case") << QByteArray("<A HREF=x>") << QByteArray("href") << 0 << 3;
    // The first = is at offset 8 and has "lass" before it, so it must be passed over; the = at 15
    // ends the real hit, which starts at 11.
    QTest::newRow("anchored on =") << QByteArray("<a class=c Href=x>") << QByteArray("href=") << 0 << 11;
    // The = at offset 1 has too little text before it to hold the key, and the one at 7 follows "
    // ref". The match starts at 9, so the search must neither read before the text nor give up
    // after a failed candidate.
    QTest::newRow("anchor hit without the key") << QByteArray("a=b ref= href=") << QByteArray("href=") << 0 << 9;
    QTest::newRow("anchor first") << QByteArray("x <IMG src") << QByteArray("<img ") << 0 << 2;
    QTest::newRow("key at the very end") << QByteArray("abc url(") << QByteArray("url(") << 0 << 4;
    // The text ends where the key still needs its bracket, so the comparison must stop at the end
    // and report -1.
    QTest::newRow("cut short by the end") << QByteArray("abc url") << QByteArray("url(") << 0 << -1;
    // The hit at 0 lies before the start offset 1. The result 5 is counted from the start of the
    // text, not from that offset.
    QTest::newRow("from skips an earlier hit") << QByteArray("src= SRC=") << QByteArray("src=") << 1 << 5;
    QTest::newRow("key longer than text") << QByteArray("ab") << QByteArray("abc") << 0 << -1;
    // The codes of [ and { differ by 32, just as those of an upper-case and a lower-case letter
    // do. Folding case by that bit alone would wrongly match them.
    QTest::newRow("not a letter case pair") << QByteArray("[href=") << QByteArray("{href=") << 0 << -1;
    QTest::newRow("upper-case hit before a lower-case one") << QByteArray("xWWW.www.") << QByteArray("www.") << 0 << 1;
    // The lower-case w at offset 0 begins no match, and the search must still find the capitals at
    // 3.
    QTest::newRow("lower-case hit that fails, upper after") << QByteArray("wx WWW.") << QByteArray("www.") << 0 << 3;
}

void TestExtract::searchIgnoringCase()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(int, from);
    QFETCH(int, at);
    QCOMPARE(int(pages::indexOfAsciiNoCase(text, key, from)), at);
    // The same search over a URL's text.
    QCOMPARE(int(pages::indexOfNoCase(QString::fromLatin1(text), QLatin1StringView(key), from)), at);
}

void TestExtract::queuesLinksResolvedAgainstThePage()
{
    PageFixture f;
    const QByteArray page = R"P(<html><head>
<link rel="stylesheet" href="../css/s.css">
<style>.x { background: url(../img/bg.gif) }</style></head>
<body background="img/paper.jpg">
<a href="b.htm">b</a> <a href="../up.htm">up</a> <a href="./sub/./c.htm#part">c</a>
<a href="/root.htm">root</a> <a href="about">about</a>
<a href="http://www.example.com/abs.htm">abs</a>
<a href="http://offsite.example/x.htm">off</a> <a href="mailto:me@example.com">mail</a>
<a href="javascript:go()">js</a> <a href="#top">top</a>
<img src="pics/Photo.JPG"> <a href="files/r.pdf">pdf</a>
<div style="background-image: url('/img/tile.png')">x</div>
<script src="js/app.js"></script> <img srcset="s1.png 1x, s2.png 2x">
<pre>&lt;a href="fake.htm"&gt;</pre> <!-- <a href="hidden.htm"> -->
<script>var s = '<img src="inscript.png">';</script>
</body></html>)P";
    // The page enters its own queue as already done, as it would be during a crawl. It shows up
    // exactly once in the expected list below, so the scan must not add it again for the #top
    // link.
    f.ctx.queue(0).append({QStringLiteral("www.example.com/dir/page.htm"), {}, crawl::state::Yes, 1});
    crawl::extractLinksFromText(f.ctx, page, QStringLiteral("www.example.com/dir/page.htm"));

    QStringList pagesFound = f.urls(0);
    pagesFound.sort();
    // The page lies in /dir/, so ../up.htm becomes /up.htm, and ./sub/./c.htm#part loses its dot
    // segments and fragment to become /dir/sub/c.htm. The offsite, mailto and javascript links
    // must be absent.
    QCOMPARE(pagesFound, QStringList({
                             QStringLiteral("www.example.com/abs.htm"),
                             QStringLiteral("www.example.com/dir/about"),
                             QStringLiteral("www.example.com/dir/b.htm"),
                             QStringLiteral("www.example.com/dir/page.htm"),
                             QStringLiteral("www.example.com/dir/sub/c.htm"),
                             QStringLiteral("www.example.com/root.htm"),
                             QStringLiteral("www.example.com/up.htm"),
                         }));
    QStringList images = f.urls(1);
    images.sort();
    // Pictures come from img tags, both srcset candidates, the background attribute, the style
    // block and an inline style. Photo.JPG keeps its capitals in the queue although its type is
    // recognised regardless of case.
    QCOMPARE(images, QStringList({
                         QStringLiteral("www.example.com/dir/img/paper.jpg"),
                         QStringLiteral("www.example.com/dir/pics/Photo.JPG"),
                         QStringLiteral("www.example.com/dir/s1.png"),
                         QStringLiteral("www.example.com/dir/s2.png"),
                         QStringLiteral("www.example.com/img/bg.gif"),
                         QStringLiteral("www.example.com/img/tile.png"),
                     }));
    // The style sheet is written into the page instead of being downloaded; the script the
    // page loads is copied with it; text, comments and scripts name nothing.
    QStringList others = f.urls(2);
    others.sort();
    QCOMPARE(others, QStringList({QStringLiteral("www.example.com/dir/files/r.pdf"),
                                  QStringLiteral("www.example.com/dir/js/app.js")}));
    // Newly found entries must start as No, unlike the page entry that was put in as Yes above.
    for (const auto &e : f.ctx.queue(1).entries())
        QCOMPARE(e.state, crawl::state::No);
}

void TestExtract::startPageResolvesAgainstTheStartUrl()
{
    PageFixture f(QStringLiteral("http://www.example.com/docs/"),
                  QStringLiteral("example.com/docs/"));
    const QString file = f.savePage(QStringLiteral("/"), QStringLiteral("www/docs/index.htm"),
                                    R"(<a href="intro.htm">i</a>)");
    crawl::extractLinks(f.ctx, file, 0);
    QCOMPARE(f.urls(0), QStringList({QStringLiteral("www.example.com/docs/intro.htm")}));
}

void TestExtract::writesWorkFile()
{
    PageFixture f;
    const QByteArray page = "<html>\r\n<body><a href=\"x.htm\">x</a></body></html>";
    crawl::extractLinksFromText(f.ctx, page, QStringLiteral("www.example.com/"));
    // The scan only keeps the text; the crawl writes it when it saves its queues.
    QVERIFY(PageFixture::read(crawl::workFilePath()) != pages::cutPageText(page) + "\r\n");
    // Only this call brings the scanned text to disk, so a caller that needs the file on disk has
    // to flush first.
    crawl::flushWorkFile(f.ctx);
    QCOMPARE(PageFixture::read(crawl::workFilePath()), pages::cutPageText(page) + "\r\n");
    // Each tag starts on a new line, the line break already present after <html> is not doubled,
    // and the opening body tag comes out as <img>. The closing body tag stays as it is.
    QCOMPARE(pages::cutPageText(page),
             QByteArray("\r\n<html>\r\n<img>\r\n<a href=\"x.htm\">x\r\n</a>\r\n</body>\r\n</html>"));
}

void TestExtract::stoppedCrawlScansNothing()
{
    PageFixture f;
    // The fixture's constructor turns downloading on, so it has to be switched off here. Besides
    // the empty queue, the saved page must keep its exact bytes, because extractLinks can also
    // write to that file, as the missing-page test shows.
    f.ctx.state.isDownloading = false;
    const QString file = f.savePage(QStringLiteral("www.example.com/a.htm"),
                                    QStringLiteral("www/a.htm"), R"(<a href="b.htm">b</a>)");
    crawl::extractLinks(f.ctx, file, 0);
    QCOMPARE(f.ctx.queue(0).count(), 0);
    QCOMPARE(PageFixture::read(file), QByteArray(R"(<a href="b.htm">b</a>)"));
}

void TestExtract::missingPageBecomesEmptyFile()
{
    PageFixture f;
    const QString file = f.ctx.txtSaveAs + QStringLiteral("/www/missing.htm");
    // Only the folder is created, since opening a file for writing does not create its parents.
    // savePage() cannot be used because it would create the page too, so the channel URL is set by
    // hand.
    QDir().mkpath(f.ctx.txtSaveAs + QStringLiteral("/www"));
    f.ctx.channels[0].channelUrl = QStringLiteral("www.example.com/missing.htm");
    crawl::extractLinks(f.ctx, file, 0);
    QCOMPARE(PageFixture::read(file), QByteArray("\r\n"));
    QCOMPARE(f.ctx.queue(0).count(), 0);
}

TB_TEST_MAIN(QCoreApplication, TestExtract)
#include "test_extract.moc"

// An unchanged page is read from its saved copy. The references the rewriter turned into
// local paths lead back, through the entries saved there, to the URLs they stood for; a link
// left online (here one a rule refused when the page was saved) is read as written, so it
// is found once the rule is relaxed.
void TestExtract::savedPageGivesBackTheLinksItWasSavedWith()
{
    PageFixture f;
    f.ctx.settings.ignoreUrls = true;
    // This rule refuses later.htm during the first scan, so that link has no queue entry when the
    // page is written.
    f.ctx.settings.ignoreUrlList = {QStringLiteral("later")};
    const QString pageUrl = QStringLiteral("www.example.com/dir/page.htm");
    const QByteArray page = R"P(<html><body>
<a href="b.htm">b</a> <a href="../up.htm#x">up</a> <a href="about">about</a>
<a href="news.php?id=2">news</a> <a href="sub dir/c.htm">c</a> <a href="#top">top</a>
<a href="http://docs.example.com/guide/">docs</a> <a href="later.htm">later</a>
<a href="http://offsite.example/x.htm">off</a> <a href="mailto:me@example.com">mail</a>
<img src="pics/Photo.JPG"> <a href="files/r.pdf">pdf</a> <script src="js/app.js"></script>
<img srcset="s1.png 1x, s2.png 2x">
</body></html>)P";
    f.ctx.queue(0).append({pageUrl, {}, crawl::state::Yes, 1});
    const pages::PageScan scan = crawl::extractLinksFromText(f.ctx, page, pageUrl);
    std::array<QStringList, crawl::channelCount> found;
    // The page's own URL was queued by hand and not found by the scan. It is taken out because the
    // queues are emptied before the second scan.
    for (int c = 0; c < crawl::channelCount; ++c) {
        found[c] = f.urls(c);
        found[c].removeAll(pageUrl);
    }
    QVERIFY(!found[0].contains(QStringLiteral("www.example.com/dir/later.htm")));
    QVERIFY(found[0].contains(QStringLiteral("www.example.com/dir/news.php?id=2")));

    const QString file = pages::getLocalPath(f.ctx, pageUrl);
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    // The rewriter gets the scan of the first pass, and the file lies where getLocalPath() puts
    // the page, so its relative links fit the paths looked up below.
    QVERIFY(crawl::writeRewrittenPage(f.ctx, {page, scan, {}, true}, file));
    const QByteArray saved = PageFixture::read(file);
    QVERIFY(!saved.contains("href=\"news.php?id=2\""));        // rewritten to its local file
    QVERIFY(saved.contains("http://www.example.com/dir/later.htm")); // left online

    // This inverts getLocalPath() over the queued entries, giving the URL for each local file. It
    // must be filled before the queues are cleared.
    QHash<QString, QString> urlOfFile;
    for (const crawl::CrawlQueue *q : f.ctx.queues)
        for (const crawl::QueueEntry &e : q->entries())
            urlOfFile.insert(pages::getLocalPath(f.ctx, e.url), e.url);
    // With empty queues, whatever the second scan leaves there can only come from the saved copy.
    for (crawl::CrawlQueue *q : f.ctx.queues)
        q->clear();
    f.ctx.settings.ignoreUrls = false;
    // The lookup returns an empty string for a path that belongs to no queued entry.
    crawl::extractSavedPageLinks(f.ctx, saved, file, pageUrl,
                                 [&](const QString &path) { return urlOfFile.value(path); });
    // The only difference allowed between the two scans is the link whose rule has been lifted.
    found[0] << QStringLiteral("www.example.com/dir/later.htm");
    for (int c = 0; c < crawl::channelCount; ++c) {
        QStringList again = f.urls(c);
        again.sort();
        found[c].sort();
        QCOMPARE(again, found[c]);
    }
}
