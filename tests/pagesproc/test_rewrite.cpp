// Page rewriting: the reference written for each value, the page kept byte for byte apart
// from those values, style sheets written into the page with their references moved along.
#include "pagefixture.h"
#include "crawl/pagework/pagework.h"
#include "testsupport.h"

#include "pages/extract.h"
#include "pages/rewrite.h"

#include <QCoreApplication>

using testsupport::PageFixture;

namespace {

// Checks how the references in a saved page become paths to other saved files. Cases fill the
// crawl queues, mostly by extracting links from sample text, then ask for one link's replacement
// or rewrite a whole page, and compare the exact result. A link whose file the queues hold becomes
// a path relative to the page's own file; one they do not hold becomes an absolute address. The
// queues must therefore be filled before anything is rewritten. Each case builds its own
// PageFixture, so no queue rows carry over.
const QString pageUrl = QStringLiteral("www.example.com/dir/page.htm");

// Every link of the rows below, queued the way a crawl queues them: extraction of a page
// that holds them all.
const QByteArray linkingPage =
    "<a href=\"b.htm\"> <img src=\"/img/a.gif\"> <a href=\"sub/\"> <a href=\"about\">\n"
    "<a href=\"news.php\"> <a href=\"list.aspx\"> <a href=\"page.shtml\">\n"
    "<a href=\"../up.htm\"> <a href=\"p.php?id=5\"> <img src=\"http://img.example.com/x.gif\">\n"
    "<a href=\"My%20Doc.htm\"> <a href=\"refused.htm\"> <a href=\"files/r.pdf\"> <a href=\"/\">\n";

void queueAll(PageFixture &f)
{
    f.ctx.settings.ignoreUrls = true;
    // The rules must be set before extraction, which is when refused.htm would be queued. The null
    // second entry must match nothing: taken as a substring it would refuse every address, and the
    // rows expecting local paths would fail.
    f.ctx.settings.ignoreUrlList = {QStringLiteral("refused"), QString()};
    // The site's root is already queued when the sample page's own link to "/" is extracted.
    f.ctx.queue(0).append({QStringLiteral("www.example.com/"), {}, crawl::state::Yes, 1});
    crawl::extractLinksFromText(f.ctx, linkingPage, pageUrl);
}

} // namespace

class TestRewrite : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with localLinks by the _data suffix and runs that slot once per row.
    void localLinks_data();
    void localLinks();
    void localLinksFollowTheQueues();
    void rewritesOnlyTheReferenceValues();
    void baseIsMadeHarmless();
    void pageWithoutReferencesKeepsItsBytes();
    void rewritePageReportsUnreadableFile();
};

void TestRewrite::localLinks_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reference");
    // The page is saved at www.example.com/dir/page.htm.
    QTest::newRow("same folder") << "b.htm" << "b.htm";
    QTest::newRow("root-relative image") << "/img/a.gif" << "../img/a.gif";
    QTest::newRow("folder") << "sub/" << "sub/index.htm";
    QTest::newRow("name without a dot is a folder, next to the page") << "about"
                                                                      << "about/index.htm";
    QTest::newRow("dynamic page renamed") << "news.php" << "news.php.htm";
    QTest::newRow("aspx renamed") << "list.aspx" << "list.aspx.htm";
    QTest::newRow("shtml renamed") << "page.shtml" << "page.shtml.htm";
    QTest::newRow("parent folder resolved as a browser does") << "../up.htm" << "../up.htm";
    // The saved name contains a question mark, which has to be written as %3F; left bare, a
    // browser would look for p.php and take the rest as a query.
    QTest::newRow("query page saved in its own folder") << "p.php?id=5" << "p.php%3Fid=5.htm";
    QTest::newRow("other subdomain") << "http://img.example.com/x.gif"
                                     << "../../img.example.com/x.gif";
    QTest::newRow("fragment kept after the local path") << "b.htm#part" << "b.htm#part";
    // The file's name holds the three characters %20 literally. Its percent sign is escaped as
    // %25, so that decoding My%2520Doc.htm once gives My%20Doc.htm.
    QTest::newRow("escaped name stays escaped on disk") << "My%20Doc.htm" << "My%2520Doc.htm";
    QTest::newRow("other file") << "files/r.pdf" << "files/r.pdf";
    QTest::newRow("start page") << "/" << "../index.htm";
    QTest::newRow("off-site left as it was") << "http://offsite.example/x.htm"
                                             << "http://offsite.example/x.htm";
    QTest::newRow("mailto left as it was") << "mailto:me@example.com" << "mailto:me@example.com";
    QTest::newRow("javascript left as it was") << "javascript:go()" << "javascript:go()";
    QTest::newRow("fragment of this page left as it was") << "#top" << "#top";
    // The sample page does link this address, but the ignore rule keeps it out of the queue; a
    // relative reference would point at a file the copy does not have.
    QTest::newRow("refused by a rule: made absolute") << "refused.htm"
                                                      << "http://www.example.com/dir/refused.htm";
    // No link of the sample page names s.css, so no queue holds it.
    QTest::newRow("style sheet is never downloaded: made absolute")
        << "s.css" << "http://www.example.com/dir/s.css";
    // In a page opened from disk, a reference starting with two slashes would take the file
    // scheme, so http is written out.
    QTest::newRow("protocol-relative off-site made absolute") << "//offsite.example/y.gif"
                                                              << "http://offsite.example/y.gif";
}

void TestRewrite::localLinks()
{
    QFETCH(QString, value);
    QFETCH(QString, reference);
    PageFixture f;
    queueAll(f);
    const QString pageFile = f.ctx.txtSaveAs + QStringLiteral("/www.example.com/dir/page.htm");
    QCOMPARE(pages::toLocalLink(f.ctx, crawl::QueueHolds(f.ctx), value, pageFile, pageUrl), reference);
}

void TestRewrite::localLinksFollowTheQueues()
{
    // What a link turns into is remembered per page folder, but whether the crawl holds
    // its file is asked of the queues every time.
    PageFixture f;
    queueAll(f);
    const QString pageFile = f.ctx.txtSaveAs + QStringLiteral("/www.example.com/dir/page.htm");
    const QString otherFile = f.ctx.txtSaveAs + QStringLiteral("/www.example.com/dir/other.htm");
    const QString otherUrl = QStringLiteral("www.example.com/dir/other.htm");
    // A new QueueHolds is made for every call, so none is kept across the queue changes below.
    const auto onPage = [&](const QString &v) { return pages::toLocalLink(f.ctx, crawl::QueueHolds(f.ctx), v, pageFile, pageUrl); };
    const auto onOther = [&](const QString &v) { return pages::toLocalLink(f.ctx, crawl::QueueHolds(f.ctx), v, otherFile, otherUrl); };

    QCOMPARE(onPage("b.htm"), QStringLiteral("b.htm"));
    QCOMPARE(onOther("b.htm"), QStringLiteral("b.htm"));
    // Links that name the page itself are not shared between pages.
    QCOMPARE(onPage("?x=1"), QStringLiteral("http://www.example.com/dir/page.htm?x=1"));
    // Were the first page's answer reused for the whole folder, this would come back naming
    // page.htm.
    QCOMPARE(onOther("?x=1"), QStringLiteral("http://www.example.com/dir/other.htm?x=1"));
    // The leading blank must neither hide the fragment nor be trimmed from the value.
    QCOMPARE(onOther(" #top"), QStringLiteral(" #top"));

    crawl::CrawlQueue &images = f.ctx.queue(1);
    const int row = images.indexOf(QStringLiteral("www.example.com/img/a.gif"));
    QVERIFY(row >= 0);
    QCOMPARE(onPage("/img/a.gif"), QStringLiteral("../img/a.gif"));
    // The row stays in the queue, yet an excluded file no longer counts as held, even though the
    // local path was given out just before.
    images.setState(row, crawl::state::Excluded);
    QCOMPARE(onOther("/img/a.gif"), QStringLiteral("http://www.example.com/img/a.gif"));
    // A file still waiting to be fetched counts as held, so its local path returns.
    images.setState(row, crawl::state::No);
    QCOMPARE(onOther("/img/a.gif"), QStringLiteral("../img/a.gif"));
    images.remove(row);
    QCOMPARE(onPage("/img/a.gif"), QStringLiteral("http://www.example.com/img/a.gif"));

    // Asked before the row exists, so that the absolute answer is the one that must not stick once
    // later.htm is queued.
    QCOMPARE(onPage("later.htm"), QStringLiteral("http://www.example.com/dir/later.htm"));
    f.ctx.queue(0).append({QStringLiteral("www.example.com/dir/later.htm"), {}, crawl::state::No, 1});
    QCOMPARE(onOther("later.htm"), QStringLiteral("later.htm"));
}

void TestRewrite::rewritesOnlyTheReferenceValues()
{
    PageFixture f;
    queueAll(f);
    // This is the address that ../css/s.css resolves to from /dir/page.htm; the sheet's text is
    // handed over under it.
    const QString sheetUrl = QStringLiteral("http://www.example.com/css/s.css");
    const QByteArray sheet = "@import 'more.css' print;\r\n"
                             "h1 { background: url(img/h.gif) }\r\n"
                             "h2 { background: url(\"/img/a.gif\") }";
    // Pictures named by the sheet are queued before the page is rewritten, and so is the
    // sheet it imports, as a file of its own.
    crawl::queueCssReferences(f.ctx, sheet, QStringLiteral("www.example.com/css/s.css"));
    QVERIFY(f.urls(1).contains(QStringLiteral("www.example.com/css/img/h.gif")));
    QVERIFY(f.urls(2).contains(QStringLiteral("www.example.com/css/more.css")));

    // The delimiter P is needed because the style attribute contains a parenthesis followed by a
    // quote, which would end a plain raw string. Visible link text, the escaped link in pre and
    // the unquoted SRC must keep their form.
    const QByteArray page = R"P(<html><head><link rel="stylesheet" media="screen and (min-width: 2px)" href="../css/s.css"></head>
<body><a href="../dir/b.htm">../dir/b.htm</a> <IMG SRC=/img/a.gif alt="">
<p style="background: url('../img/a.gif')">x</p>
<pre>if (a &lt; b) { x = "&lt;a href=\"b.htm\">"; }</pre>
<style>.x { background: url(/img/gone.gif) }</style>
<a href='http://offsite.example/x.htm'>off</a> <a href="#top">top</a></body></html>)P";
    const QString pageFile = f.ctx.txtSaveAs + QStringLiteral("/www.example.com/dir/page.htm");
    const QByteArray out =
        pages::rewritePageText(f.ctx, crawl::QueueHolds(f.ctx), page, pageFile, pageUrl, {{sheetUrl, sheet}});

    // The sheet's references were relative to /css/ and now stand in a page in /dir/: img/h.gif
    // means /css/img/h.gif, hence ../css/img/h.gif. The link's media condition moves to the style
    // element. Nothing queued gone.gif, so it turns absolute.
    const QByteArray expected = R"P(<html><head><style media="screen and (min-width: 2px)">@import '../css/more.css' print;
h1 { background: url(../css/img/h.gif) }
h2 { background: url("../img/a.gif") }</style></head>
<body><a href="b.htm">../dir/b.htm</a> <IMG SRC=../img/a.gif alt="">
<p style="background: url('../img/a.gif')">x</p>
<pre>if (a &lt; b) { x = "&lt;a href=\"b.htm\">"; }</pre>
<style>.x { background: url(http://www.example.com/img/gone.gif) }</style>
<a href='http://offsite.example/x.htm'>off</a> <a href="#top">top</a></body></html>)P";
    // Line by line, so a failure names the line; the sheet's own line ends are kept.
    QCOMPARE(out.split('\n'), QByteArray(expected)
                                  .replace("print;\n", "print;\r\n")
                                  .replace("h.gif) }\n", "h.gif) }\r\n")
                                  .split('\n'));
}

void TestRewrite::baseIsMadeHarmless()
{
    // Relative links resolve against the base, and the copy's references, relative to the
    // page's own file, must not be sent elsewhere by it.
    PageFixture f;
    const QByteArray page = R"(<base href="/other/"><a href="b.htm">b</a>)";
    crawl::extractLinksFromText(f.ctx, page, pageUrl);
    // Comparing the whole list also shows that the base address itself is not queued as a page.
    QCOMPARE(f.urls(0), QStringList{QStringLiteral("www.example.com/other/b.htm")});
    const QByteArray out = pages::rewritePageText(
        f.ctx, crawl::QueueHolds(f.ctx), page, f.ctx.txtSaveAs + QStringLiteral("/www.example.com/dir/page.htm"), pageUrl, {});
    // The link is resolved against /other/ first and then written relative to /dir/, so the base
    // still counts for reading although its own value is emptied.
    QCOMPARE(out, QByteArray(R"(<base href=""><a href="../other/b.htm">b</a>)"));
}

void TestRewrite::pageWithoutReferencesKeepsItsBytes()
{
    PageFixture f;
    // Mixed line ends, an entity and a link inside a script string must all survive. Nothing is
    // queued, so a reference wrongly picked out of the script would show up as an absolute
    // address.
    const QByteArray page = "<p>Hello <b>you</b></p>\n<pre>\n  a &lt; b\n</pre>\r\n"
                            "<script>var s = '<a href=\"x.htm\">';</script>";
    const QByteArray out = pages::rewritePageText(
        f.ctx, crawl::QueueHolds(f.ctx), page, f.ctx.txtSaveAs + QStringLiteral("/www.example.com/a.htm"),
        QStringLiteral("www.example.com/a.htm"), {});
    QCOMPARE(out, page);
}

void TestRewrite::rewritePageReportsUnreadableFile()
{
    PageFixture f;
    // A directory with a page's name exists but cannot be read as a file, a different failure from
    // the missing path tried after it.
    QDir().mkpath(f.ctx.txtSaveAs + QStringLiteral("/www.example.com/folder.htm"));
    QVERIFY(!crawl::rewritePage(f.ctx, f.ctx.txtSaveAs + QStringLiteral("/www.example.com/folder.htm"), 0, {}));
    QVERIFY(!crawl::rewritePage(f.ctx, f.ctx.txtSaveAs + QStringLiteral("/www.example.com/none.htm"), 0, {}));

    const QString file = f.savePage(QStringLiteral("www.example.com/a.htm"),
                                    QStringLiteral("www.example.com/a.htm"), R"(<a href="/">home</a>)");
    // Without this row the link to "/" would be made absolute and the check for index.htm below
    // would fail.
    f.ctx.queue(0).append({QStringLiteral("www.example.com/"), {}, crawl::state::Yes, 1});
    QVERIFY(crawl::rewritePage(f.ctx, file, 0, {}));
    QVERIFY2(PageFixture::read(file).contains(R"(href="index.htm">home)"),
             PageFixture::read(file).constData());
}

TB_TEST_MAIN(QCoreApplication, TestRewrite)
#include "test_rewrite.moc"
