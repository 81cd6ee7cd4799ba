/*
 * Checks how a crawl decides whether a URL may join its lists, where an admitted entry may be
 * redirected, and how deep a URL counts as being. The two rule tables build a fresh context per
 * row, turn the row's setting words into crawl settings with applySettings, fill the page queue
 * and then ask for the verdict. The settings must be applied first, because the depth bound is
 * worked out from them and from the start depth the context already holds. The last test sets that
 * bound by hand, to show that it alone decides.
 */
#include "crawl/pagework/admission.h"
#include "pagetestsupport.h"
#include "testsupport.h"

// Settings of one row, written as words: "noParent", "dynamic", "subdirs=N",
// "pages=N", "urls=a{}b{}", "types=zip{}".
static void applySettings(crawl::CrawlContext &ctx, const QString &words)
{
    // A reference, so the changes land in the context's own settings and not in a copy.
    auto &s = ctx.settings;
    for (const QString &w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = w.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first "=", and is empty for a word without one, such as
        // "noParent". "urls=" also gives an empty value but still switches its rule on.
        const QString value = w.section(QLatin1Char('='), 1);
        if (key == QLatin1String("noParent")) {
            s.noParentDirs = true;
        } else if (key == QLatin1String("dynamic")) {
            s.skipDynamicPages = true;
        } else if (key == QLatin1String("subdirs")) {
            s.limitSubdirs = true;
            // toInt gives 0 for text that is not a number, so a mistyped count becomes a limit of
            // 0 rather than an error.
            s.maxSubdirLevels = qint16(value.toInt());
        } else if (key == QLatin1String("pages")) {
            s.limitPages = true;
            s.maxPages = qint16(value.toInt());
        } else if (key == QLatin1String("urls")) {
            s.ignoreUrls = true;
            // The stored form ends each entry with "{}", so "ads{}" splits into "ads" and an empty
            // piece, and "{}" alone into two empty pieces. The empty pieces are kept on purpose:
            // the rules must cope with them.
            s.ignoreUrlList = value.split(QStringLiteral("{}"));
        } else if (key == QLatin1String("types")) {
            s.ignoreFileTypes = true;
            s.ignoreTypeList = value.split(QStringLiteral("{}"));
        } else {
            // Records the failure and leaves this helper at once, so a misspelt word in a table
            // cannot pass as a rule that is off.
            QFAIL(qPrintable("unknown setting " + w));
        }
    }
    ctx.state.maxDepth = qint16(ctx.state.startDepth + s.maxSubdirLevels);
}

class TestRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls the _data slot first, then runs the slot of the same name once for each row.
    void depth_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("depth");
        QTest::newRow("file in folder") << "www.example.com/dir/page.htm" << 3;
        QTest::newRow("root") << "www.example.com/" << 1;
        QTest::newRow("no slash") << "www.example.com" << 0;
        QTest::newRow("site root with path") << "example.com/docs/" << 2;
        QTest::newRow("empty pieces do not count") << "/a//b/" << 2;
        QTest::newRow("lone slash") << "/" << 0;
    }
    void depth()
    {
        QFETCH(QString, url);
        QFETCH(int, depth);
        QCOMPARE(pages::urlDepth(url), depth);
    }

    void rules_data()
    {
        QTest::addColumn<QString>("startUrl");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("pagesQueued");
        QTest::addColumn<QString>("url");
        // 1 is a page, 2 an image and 3 any other file. Page count, depth and parent rules bear on
        // kind 1 alone; the others bear on all three.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("allowed");
        const QString start = QStringLiteral("http://www.example.com/");
        const QString docs = QStringLiteral("http://www.example.com/docs/");

        QTest::newRow("all off admits") << start << "" << 0 << "www.example.com/a.htm" << 1 << true;
        // The limit is compared with what is already queued: 0 of 1 leaves room, 1 of 1 does not.
        QTest::newRow("page limit 1, empty list") << start << "pages=1" << 0 << "www.example.com/" << 1 << true;
        QTest::newRow("page limit 1, start page queued") << start << "pages=1" << 1 << "www.example.com/a.htm" << 1 << false;
        QTest::newRow("page limit counts every state") << start << "pages=3" << 3 << "www.example.com/a.htm" << 1 << false;
        QTest::newRow("page limit below") << start << "pages=3" << 2 << "www.example.com/a.htm" << 1 << true;
        QTest::newRow("page limit spares images") << start << "pages=1" << 5 << "www.example.com/a.gif" << 2 << true;
        QTest::newRow("depth within limit") << start << "subdirs=2" << 0 << "www.example.com/a/b.htm" << 1 << true;
        QTest::newRow("depth beyond limit") << start << "subdirs=2" << 0 << "www.example.com/a/b/c.htm" << 1 << false;
        QTest::newRow("depth limit spares images") << start << "subdirs=2" << 0 << "www.example.com/a/b/c/d.gif" << 2 << true;
        QTest::newRow("depth limit spares others") << start << "subdirs=0" << 0 << "www.example.com/a/b/c/d.zip" << 3 << true;
        // The start folder has depth 2 and the root depth 1, so the root is refused. page.htm in
        // the next row has depth 2 as well, and passes although it lies outside docs.
        QTest::newRow("parent of the start folder") << docs << "noParent" << 0 << "www.example.com/" << 1 << false;
        QTest::newRow("page beside the start folder") << docs << "noParent" << 0 << "www.example.com/page.htm" << 1 << true;
        QTest::newRow("page in the start folder") << docs << "noParent" << 0 << "www.example.com/docs/x.htm" << 1 << true;
        QTest::newRow("parent rule spares images") << docs << "noParent" << 0 << "www.example.com/" << 2 << true;
        // The same address is tried as all three kinds, since this rule makes no exception for
        // images or other files.
        QTest::newRow("dynamic page refused") << start << "dynamic" << 0 << "www.example.com/p.php?id=1" << 1 << false;
        QTest::newRow("dynamic image refused") << start << "dynamic" << 0 << "www.example.com/p.php?id=1" << 2 << false;
        QTest::newRow("dynamic other refused") << start << "dynamic" << 0 << "www.example.com/p.php?id=1" << 3 << false;
        // The word may stand anywhere in the URL and in any letter case, here as a folder name and
        // in the next row inside a file name.
        QTest::newRow("ignored word, any case") << start << "urls=ads{}" << 0 << "www.example.com/ADS/x.htm" << 1 << false;
        QTest::newRow("ignored word, second entry") << start << "urls=track{}banner{}" << 0 << "www.example.com/img/Banner.gif" << 2 << false;
        QTest::newRow("ignored word absent") << start << "urls=ads{}" << 0 << "www.example.com/a.htm" << 3 << true;
        // An empty piece is found in every text, so an empty entry taken as a word would refuse
        // the whole site. This row leaves two such pieces, the next one leaves one.
        QTest::newRow("empty word list stored as {}") << start << "urls={}" << 0 << "www.example.com/a.htm" << 1 << true;
        QTest::newRow("empty word list stored as nothing") << start << "urls=" << 0 << "www.example.com/a.htm" << 1 << true;
        QTest::newRow("ignored type in capitals") << start << "types=zip{}" << 0 << "www.example.com/f.ZIP" << 3 << false;
        // The query has to be cut off before the extension is read, or "zip?x=1" would not equal
        // "zip".
        QTest::newRow("ignored type before a query") << start << "types=zip{}" << 0 << "www.example.com/get.zip?x=1" << 3 << false;
        QTest::newRow("ignored type is not a folder") << start << "types=zip{}" << 0 << "www.example.com/zip/" << 1 << true;
        QTest::newRow("ignored type must match whole") << start << "types=zip{}" << 0 << "www.example.com/a.gzip" << 3 << true;
        // A folder URL has no extension. If that matched an empty list entry, all folders would be
        // refused.
        QTest::newRow("empty type list") << start << "types={}" << 0 << "www.example.com/zip/" << 1 << true;
        // No setting is on in the three mailto rows: such addresses are refused whatever the
        // settings, and also when "mailto:" comes after other text.
        QTest::newRow("mailto page") << start << "" << 0 << "www.example.com/mailto:a@example.com/" << 1 << false;
        QTest::newRow("mailto image, any case") << start << "" << 0 << "MailTo:a@example.com/" << 2 << false;
        QTest::newRow("mailto other") << start << "" << 0 << "x/mailto:y.zip" << 3 << false;
        QTest::newRow("page limit 0 refuses even the first page") << docs << "noParent pages=0" << 0 << "www.example.com/docs/a.htm" << 1 << false;
        QTest::newRow("several rules, all satisfied") << docs << "noParent subdirs=1 pages=2 urls=ads{} types=zip{}" << 1 << "www.example.com/docs/a.htm" << 1 << true;
    }
    void rules()
    {
        QFETCH(QString, startUrl);
        QFETCH(QString, settings);
        QFETCH(int, pagesQueued);
        QFETCH(QString, url);
        QFETCH(int, kind);
        QFETCH(bool, allowed);
        auto ctx = pagetest::makeContext(startUrl);
        applySettings(*ctx, settings);
        // States alternate between Yes and Skipped, so three entries hold one Skipped. The row
        // with limit 3 and 3 queued is refused only if that one is counted too.
        for (int i = 0; i < pagesQueued; ++i)
            ctx->queue(crawl::ChannelPages)
                .append({QStringLiteral("www.example.com/%1.htm").arg(i), QString(),
                         i % 2 ? crawl::state::Skipped : crawl::state::Yes, 1});
        // The check must leave the caller's URL as it was, so a copy is kept for comparison.
        const QString before = url;
        QCOMPARE(crawl::isAllowedByRules(*ctx, url, kind), allowed);
        QCOMPARE(url, before);
    }

    // Where an admitted entry may be redirected: a path on its own host as its relative
    // link would be, another host as an absolute link (a page's only within the site, a
    // requisite's by the off-host setting), and the rules but the page count.
    void redirectTargets_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("offsiteRequisites");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("allowed");
        const QString page = QStringLiteral("http://www.example.com/docs/a.htm");
        QTest::newRow("page, its folder's slash") << "" << true << "http://www.example.com/docs/about" << "http://www.example.com/docs/about/" << 1 << true;
        QTest::newRow("page, same host outside the start folder") << "" << true << page << "http://www.example.com/login" << 1 << true;
        QTest::newRow("page, same host onto https") << "" << true << page << "https://www.example.com/docs/b.htm" << 1 << true;
        // The path stays under /docs/ because the start URL does: an absolute link to a subdomain
        // counts as on the site only below the start path.
        QTest::newRow("page, a subdomain of the site") << "" << true << page << "http://docs.example.com/docs/b.htm" << 1 << true;
        // The off-host setting is on here, yet it helps requisites only; a page may not move to a
        // foreign host.
        QTest::newRow("page, another host") << "" << true << page << "http://127.0.0.2/r-page.html" << 1 << false;
        QTest::newRow("picture, another host, off-host requisites on") << "" << true << "http://www.example.com/go/img.png" << "http://127.0.0.2/r.png" << 2 << true;
        QTest::newRow("picture, another host, off-host requisites off") << "" << false << "http://www.example.com/go/img.png" << "http://127.0.0.2/r.png" << 2 << false;
        QTest::newRow("script, the site's host, off-host requisites off") << "" << false << "http://www.example.com/go/s.js" << "http://www.example.com/static/s.js" << 3 << true;
        QTest::newRow("page, ignored word") << "urls=private{}" << true << page << "http://www.example.com/docs/private/b.htm" << 1 << false;
        QTest::newRow("picture, ignored type") << "types=gif{}" << true << "http://www.example.com/a.png" << "http://www.example.com/a.gif" << 2 << false;
        QTest::newRow("page, list full: the entry is in it") << "pages=1" << true << page << "http://www.example.com/docs/b.htm" << 1 << true;
    }
    void redirectTargets()
    {
        QFETCH(QString, settings);
        QFETCH(bool, offsiteRequisites);
        QFETCH(QString, from);
        QFETCH(QString, target);
        QFETCH(int, kind);
        QFETCH(bool, allowed);
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/docs/"));
        applySettings(*ctx, settings);
        ctx->offsiteRequisites = offsiteRequisites;
        // One queued page fills a limit of "pages=1". The redirect is still admitted, since it
        // changes the address of an entry already counted instead of adding one.
        ctx->queue(crawl::ChannelPages).append({QStringLiteral("www.example.com/docs/"), QString(), crawl::state::Yes, 1});
        QCOMPARE(crawl::admitsRedirectTarget(*ctx, from, target, kind), allowed);
    }

    void depthBoundsComeFromTheCrawl()
    {
        // Before any Start the bounds are 0: only texts without "/" pass the depth limit.
        crawl::CrawlContext ctx;
        ctx.settings.limitSubdirs = true;
        ctx.settings.maxSubdirLevels = 5;
        // The URL has depth 1, above the bound of 0. maxSubdirLevels is 5 but does not help,
        // because the check reads state.maxDepth; once that is 1, the same URL passes.
        QVERIFY(!crawl::isAllowedByRules(ctx, QStringLiteral("www.example.com/"), 1));
        ctx.state.maxDepth = 1;
        QVERIFY(crawl::isAllowedByRules(ctx, QStringLiteral("www.example.com/"), 1));
    }
};

// The class is declared in a .cpp file, so the code moc generates for it has to be included below,
// after the declaration.
TB_TEST_MAIN(QCoreApplication, TestRules)
#include "test_rules.moc"
