/*
 * Drives the calls that put addresses into a crawl's page, image and other queues, and checks the
 * spelling an entry is stored under and what a repeated call does to it. Each case starts from a
 * fresh context, so positions in a queue can be written as plain numbers. The usual course is a
 * call with completed false, which appends a waiting entry, followed by one with completed true,
 * which must reach that same entry and set it to Yes. This works as long as the stored text is
 * already in canonical form, so the page cases compare the queue with pages::canonicalPageUrl too.
 * The queues of one context share their addresses, which the removal and odd-text cases rely on.
 */
#include "http/formatsize.h"
#include "pages/canonical.h"
#include "pages/localnaming.h"
#include "crawl/pagework/pagework.h"
#include "crawl/pagework/admission.h"
#include "pagetestsupport.h"
#include "testsupport.h"

namespace st = crawl::state;

class TestQueueUpdates : public QObject {
    Q_OBJECT

    static QStringList urls(const crawl::CrawlQueue &q)
    {
        // The texts come out in queue order, so one comparison with a list checks number, order
        // and spelling together.
        QStringList out;
        for (const auto &e : q.entries())
            out << e.url;
        return out;
    }

private Q_SLOTS:
    // Each row gives the start page of the crawl, the address as it was found and the text it must
    // be stored under. The start page matters where the address is "/", which stands for it.
    void pageForms_data()
    {
        QTest::addColumn<QString>("startUrl");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("entry"); // empty: nothing appended
        const QString start = QStringLiteral("http://www.example.com/");
        QTest::newRow("path keeps its case, host lower-cased") << start << "WWW.Example.COM/News.PHP" << "www.example.com/News.PHP";
        // The opening and the closing quote need not match: a double quote in front and an
        // apostrophe behind both go.
        QTest::newRow("quotes removed") << start << "\"www.example.com/a.htm'" << "www.example.com/a.htm";
        QTest::newRow("local rename undone") << start << "www.example.com/news.php.htm" << "www.example.com/news.php";
        // The extensions are matched without regard to case, yet what remains keeps its own:
        // run.ASP.HTM loses .HTM and stays run.ASP.
        QTest::newRow("local rename undone, any case") << start << "www.example.com/run.ASP.HTM" << "www.example.com/run.ASP";
        QTest::newRow("index file is its folder") << start << "www.example.com/dir/index.htm" << "www.example.com/dir/";
        QTest::newRow("backslash index") << start << "www.example.com\\dir\\index.htm" << "www.example.com/dir/";
        QTest::newRow("dot-less host gets a slash") << start << "localhost/about" << "localhost/about/";
        QTest::newRow("dotted host keeps its form") << start << "www.example.com/about" << "www.example.com/about";
        QTest::newRow("scheme removed") << start << "http://www.example.com/x.htm" << "www.example.com/x.htm";
        QTest::newRow("scheme in capitals removed") << start << "HTTP://www.example.com/x.htm" << "www.example.com/x.htm";
        QTest::newRow("secure scheme removed") << start << "https://www.example.com/s.htm" << "www.example.com/s.htm";
        QTest::newRow("secure start page is the first entry") << "https://www.example.com/" << "/" << "www.example.com";
        // A secure scheme at the front is cut off, but one further inside makes the whole address
        // refused, so nothing is appended.
        QTest::newRow("secure address inside the text not taken") << start << "www.example.com/go.php?u=https://x.net/" << "";
        QTest::newRow("empty text not taken") << start << "" << "";
        QTest::newRow("start page without slash") << "http://www.example.com" << "/" << "www.example.com/";
        QTest::newRow("start page with slash") << start << "/" << "www.example.com";
        QTest::newRow("start page naming a file") << "http://www.example.com/dir/page.htm" << "/" << "www.example.com/dir/page.htm";
        QTest::newRow("start page named index.htm") << "http://www.example.com/index.htm" << "/" << "www.example.com/";
        QTest::newRow("start page in a folder") << "http://www.example.com/docs/" << "/" << "www.example.com/docs";
        QTest::newRow("index.html is a page of its own") << start << "www.example.com/docs/index.html" << "www.example.com/docs/index.html";
        QTest::newRow("index in capitals is its folder") << start << "www.example.com/d/INDEX.HTM" << "www.example.com/d/";
        // The index rule needs index.htm to be the complete last segment with nothing behind it. A
        // query, a further path segment or a longer name such as myindex.htm each keep the text as
        // it is.
        QTest::newRow("index.htm with a query stays") << start << "www.example.com/index.htm?x=1" << "www.example.com/index.htm?x=1";
        QTest::newRow("index.htm as a folder stays") << start << "www.example.com/index.htm/a.htm" << "www.example.com/index.htm/a.htm";
        QTest::newRow("index.htm ending a longer name stays") << start << "www.example.com/myindex.htm" << "www.example.com/myindex.htm";
        // The added .htm counts where it ends the path directly after the dynamic extension. In
        // a.php.html, x.php.htm.bak and a.php.htm/b.htm something follows it, so none of these is
        // shortened.
        QTest::newRow("dynamic rename inside a longer name stays") << start << "www.example.com/a.php.html" << "www.example.com/a.php.html";
        QTest::newRow("dynamic rename before another type stays") << start << "www.example.com/x.php.htm.bak" << "www.example.com/x.php.htm.bak";
        QTest::newRow("dynamic rename on a folder stays") << start << "www.example.com/a.php.htm/b.htm" << "www.example.com/a.php.htm/b.htm";
        // The path is looked at apart from the query: news.php.htm?x=1 becomes news.php?x=1,
        // whereas a .php.htm standing behind the question mark is left alone.
        QTest::newRow("dynamic rename before a query undone") << start << "www.example.com/news.php.htm?x=1" << "www.example.com/news.php?x=1";
        QTest::newRow("dynamic rename in the query stays") << start << "www.example.com/go.php?to=a.php.htm" << "www.example.com/go.php?to=a.php.htm";
        QTest::newRow("every dynamic rename") << start << "www.example.com/a.shtml.htm" << "www.example.com/a.shtml";
    }
    void pageForms()
    {
        QFETCH(QString, startUrl);
        QFETCH(QString, url);
        QFETCH(QString, entry);
        auto ctx = pagetest::makeContext(startUrl);
        crawl::addOrUpdatePage(*ctx, url, 0, false, QString());
        const auto &q = ctx->queue(crawl::ChannelPages);
        // A refusal has to show on both sides: the queue stays empty and the canonical form is
        // empty as well.
        if (entry.isEmpty()) {
            QCOMPARE(q.count(), 0);
            QVERIFY(pages::canonicalPageUrl(*ctx, url).isEmpty());
            return;
        }
        QCOMPARE(urls(q), QStringList{entry});
        QCOMPARE(q.at(0).state, st::No);
        // The icon is derived from the stored text, not from the address as passed in; the two can
        // differ in extension, as with news.php.htm and news.php.
        QCOMPARE(q.at(0).icon, pages::getIconIndex(entry));
        // Asked after the append on purpose: with the entry in the queue, the address as first
        // found must still lead to the stored text, "/" included.
        QCOMPARE(pages::canonicalPageUrl(*ctx, url), entry);
    }

    // A completion passes the entry's own text; it must land on that entry.
    void completionFindsItsEntry_data()
    {
        // These links are built so that one clean-up can uncover material for the next. Taking one
        // .htm off x.php.htm.htm leaves x.php.htm, which is again a renamed page; taking http: out
        // of x.phphttp:.htm joins the same ending together.
        QTest::addColumn<QString>("link");
        QTest::newRow("plain") << "www.example.com/a.htm";
        QTest::newRow("renamed twice") << "www.example.com/x.php.htm.htm";
        QTest::newRow("rename split by a double slash") << "www.example.com/x.php//.htm";
        QTest::newRow("rename split by a scheme") << "www.example.com/x.phphttp:.htm";
        QTest::newRow("index behind index") << "www.example.com/d/index.htm/index.htm";
        QTest::newRow("dot-less") << "localhost/about";
    }
    void completionFindsItsEntry()
    {
        QFETCH(QString, link);
        auto ctx = pagetest::makeContext();
        auto &q = ctx->queue(crawl::ChannelPages);
        // Position 0 is where the names of the start page land, so it is filled first and the link
        // under test gets position 1.
        q.append({QStringLiteral("www.example.com"), QString(), st::Yes, 1});
        crawl::addOrUpdatePage(*ctx, link, 0, false, QString());
        QCOMPARE(q.count(), 2);
        const QString text = q.at(1).url;
        // The canonical form must be a fixed point: applied to its own result it changes nothing.
        // Otherwise the completion below would look for a different text, append a third entry and
        // leave this one waiting for good.
        QCOMPARE(pages::canonicalPageUrl(*ctx, text), text);
        crawl::addOrUpdatePage(*ctx, text, 10, true, QString());
        QCOMPARE(q.count(), 2);
        QCOMPARE(q.at(1).state, st::Yes);
    }

    void startPageRule()
    {
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/"));
        auto &q = ctx->queue(crawl::ChannelPages);
        // A completion for a page not yet queued appends it and marks it done in one call; no
        // waiting entry has to exist before it.
        crawl::addOrUpdatePage(*ctx, QStringLiteral("/"), 100, true, QString());
        QCOMPARE(urls(q), QStringList{"www.example.com"});
        QCOMPARE(q.at(0).state, st::Yes);

        // Every name of the start page lands on the first entry, whatever its text.
        for (const char *alias : {"www.example.com/", "example.com", "http://www.example.com",
                                  "WWW.EXAMPLE.COM/", "example.com/index.htm", "/"})
            crawl::addOrUpdatePage(*ctx, QString::fromLatin1(alias), 0, false, QString());
        // The aliases came in as newly found links, with completed false. They must neither append
        // nor set the finished entry back to waiting, and the host without www counts as the start
        // page too.
        QCOMPARE(q.count(), 1);
        QCOMPARE(q.at(0).state, st::Yes);

        // A start URL typed with capitals in its host still matches.
        auto caps = pagetest::makeContext(QStringLiteral("http://www.Example.com/Docs/"));
        auto &cq = caps->queue(crawl::ChannelPages);
        // The entry's text shares nothing with the start URL. That the completion still reaches it
        // shows that the start page is found by its position at the head of the page queue, not by
        // comparing texts.
        cq.append({QStringLiteral("first"), QString(), st::No, 1});
        crawl::addOrUpdatePage(*caps, QStringLiteral("www.example.com/Docs/"), 5, true, QString());
        QCOMPARE(cq.count(), 1);
        QCOMPARE(cq.at(0).state, st::Yes);
    }

    void onlyWaitingEntriesChange_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("url");
        QTest::newRow("page") << int(crawl::ChannelPages) << "www.example.com/a.htm";
        QTest::newRow("image") << int(crawl::ChannelImages) << "www.example.com/a.gif";
        QTest::newRow("other") << int(crawl::ChannelOthers) << "www.example.com/a.zip";
    }
    void onlyWaitingEntriesChange()
    {
        QFETCH(int, channel);
        QFETCH(QString, url);
        auto ctx = pagetest::makeContext();
        auto &q = ctx->queue(channel);
        // Sends the same sequence of calls through the function that belongs to the channel, so
        // one body covers all three kinds.
        auto update = [&](double size, bool completed, const QString &error) {
            if (channel == crawl::ChannelPages)
                crawl::addOrUpdatePage(*ctx, url, size, completed, error);
            else if (channel == crawl::ChannelImages)
                crawl::addOrUpdateImage(*ctx, url, size, completed, error);
            else
                crawl::addOrUpdateOther(*ctx, url, size, completed, error);
        };
        update(0, false, QString());
        update(0, false, QString()); // found again: no second entry
        QCOMPARE(q.count(), 1);
        QCOMPARE(q.at(0).state, st::No);
        update(2048, true, QString());
        QCOMPARE(q.at(0).state, st::Yes);
        QCOMPARE(q.at(0).size, http::formatSize(2048));
        // The entry is already Yes, so this late failure must not replace its size text with an
        // error.
        update(1, true, QStringLiteral("404 Not Found")); // done entries are left alone
        QCOMPARE(q.at(0).size, http::formatSize(2048));

        // The state is forced by hand, first to Skipped and then to Excluded, and a completion
        // follows each time. Both must survive it: a download that ends late may not turn such an
        // entry into a finished one.
        for (const QString &other : {st::Skipped, st::Excluded}) {
            q.setState(0, other);
            update(5, true, QString());
            QCOMPARE(q.at(0).state, other);
        }
        QCOMPARE(q.count(), 1);
        // The address must not have leaked into a list of another kind.
        for (int c = 0; c < crawl::channelCount; ++c) {
            if (c != channel)
                QCOMPARE(ctx->queue(c).count(), 0);
        }
    }

    void errorSizeTexts()
    {
        auto ctx = pagetest::makeContext();
        // The line break is the point of this text. Pages keep what stands before it, giving
        // "Error Timeout", while images and other files keep the complete text, line break
        // included.
        const QString error = QStringLiteral("Timeout\r\nError");
        crawl::addOrUpdatePage(*ctx, QStringLiteral("www.example.com/a.htm"), 0, true, error);
        crawl::addOrUpdateImage(*ctx, QStringLiteral("www.example.com/a.gif"), 0, true, error);
        crawl::addOrUpdateOther(*ctx, QStringLiteral("www.example.com/a.zip"), 0, true, error);
        QCOMPARE(ctx->queue(crawl::ChannelPages).at(0).size, QStringLiteral("Error Timeout"));
        QCOMPARE(ctx->queue(crawl::ChannelImages).at(0).size, QStringLiteral("Error Timeout\r\nError"));
        QCOMPARE(ctx->queue(crawl::ChannelOthers).at(0).size, QStringLiteral("Error Timeout\r\nError"));
        // Without a line break there is nothing to cut, so the page shows the whole error. This is
        // the second page of the context, hence position 1.
        crawl::addOrUpdatePage(*ctx, QStringLiteral("www.example.com/b.htm"), 0, true,
                               QStringLiteral("404"));
        QCOMPARE(ctx->queue(crawl::ChannelPages).at(1).size, QStringLiteral("Error 404"));
    }

    void fileForms_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("entry"); // empty: nothing appended
        // The channels are held as int because the column is declared int, and QTest checks the
        // type of each streamed value against its column.
        const int img = crawl::ChannelImages, oth = crawl::ChannelOthers;
        QTest::newRow("image keeps its case") << img << "www.example.com/img/Logo.GIF" << "www.example.com/img/Logo.GIF";
        QTest::newRow("image backslashes") << img << "www.example.com\\img\\a.gif" << "www.example.com/img/a.gif";
        // One pass replaces pairs that do not overlap: of three slashes the first two become one
        // and the third stays, so two remain.
        QTest::newRow("image double slash collapsed once") << img << "www.example.com///a.gif" << "www.example.com//a.gif";
        QTest::newRow("secure image") << img << "https://www.example.com/a.gif" << "www.example.com/a.gif";
        QTest::newRow("image without extension") << img << "www.example.com/pic" << "www.example.com/pic";
        QTest::newRow("other archive") << oth << "www.example.com/f.zip" << "www.example.com/f.zip";
        QTest::newRow("other four-letter extension") << oth << "www.example.com/f.docx" << "www.example.com/f.docx";
        // "/" stands for the start page, which is no file to queue here. A stray quote behind it
        // must not let it slip through.
        QTest::newRow("other root") << oth << "/" << "";
        QTest::newRow("other root with quote") << oth << "/\"" << "";
        QTest::newRow("other root with apostrophe") << oth << "/'" << "";
        // From here on come extensions that are refused among the other files, again without
        // regard to case, as s.JS shows.
        QTest::newRow("stylesheet") << oth << "www.example.com/s.css" << "";
        QTest::newRow("script in capitals") << oth << "www.example.com/s.JS" << "";
        QTest::newRow("feed") << oth << "www.example.com/f.rss" << "";
        QTest::newRow("rdf") << oth << "www.example.com/f.rdf" << "";
        QTest::newRow("icon") << oth << "www.example.com/favicon.ico" << "";
        QTest::newRow("perl") << oth << "www.example.com/x.pl" << "";
        QTest::newRow("no extension") << oth << "www.example.com/dir/" << "";
        // What follows the last dot would pass as a short extension, like zip, but it is the end
        // of a host name, so these addresses are refused.
        QTest::newRow("host-like ending") << oth << "www.example.org" << "";
        QTest::newRow("com ending") << oth << "x/www.example.com" << "";
        QTest::newRow("net ending") << oth << "x/example.net" << "";
        QTest::newRow("gov ending") << oth << "x/a.gov" << "";
        QTest::newRow("biz ending") << oth << "x/a.biz" << "";
        // Five characters are too many for an extension, while the four of docx are accepted.
        QTest::newRow("five-letter extension") << oth << "www.example.com/a.mpeg4" << "";
        QTest::newRow("secure other") << oth << "https://www.example.com/f.zip" << "www.example.com/f.zip";
    }
    void fileForms()
    {
        QFETCH(int, channel);
        QFETCH(QString, url);
        QFETCH(QString, entry);
        auto ctx = pagetest::makeContext();
        if (channel == crawl::ChannelImages)
            crawl::addOrUpdateImage(*ctx, url, 0, false, QString());
        else
            crawl::addOrUpdateOther(*ctx, url, 0, false, QString());
        const auto &q = ctx->queue(channel);
        // A refused address must leave an empty list, which is not the same as a list holding one
        // empty text.
        QCOMPARE(urls(q), entry.isEmpty() ? QStringList() : QStringList{entry});
    }

    void letterCaseMakesTwoFileEntries()
    {
        auto ctx = pagetest::makeContext();
        crawl::addOrUpdateImage(*ctx, QStringLiteral("www.example.com/a.gif"), 0, false, QString());
        crawl::addOrUpdateImage(*ctx, QStringLiteral("www.example.com/A.gif"), 0, false, QString());
        QCOMPARE(ctx->queue(crawl::ChannelImages).count(), 2);
        // Pages differing in the path's case are different pages too; in the host they are not.
        crawl::addOrUpdatePage(*ctx, QStringLiteral("www.example.com/a.htm"), 0, false, QString());
        crawl::addOrUpdatePage(*ctx, QStringLiteral("www.example.com/A.htm"), 0, false, QString());
        // The host is lower-cased before the look-up, so this call finds the first entry and the
        // queue stays at two.
        crawl::addOrUpdatePage(*ctx, QStringLiteral("WWW.EXAMPLE.COM/a.htm"), 0, false, QString());
        QCOMPARE(urls(ctx->queue(crawl::ChannelPages)),
                 (QStringList{"www.example.com/a.htm", "www.example.com/A.htm"}));
    }

    void whenTheRulesAreAsked()
    {
        auto ctx = pagetest::makeContext();
        auto &pq = ctx->queue(crawl::ChannelPages);
        auto &iq = ctx->queue(crawl::ChannelImages);
        // Both entries are queued before the ignore rule is switched on; afterwards the rule would
        // keep them out and there would be nothing to complete.
        crawl::addOrUpdatePage(*ctx, QStringLiteral("www.example.com/ads.htm"), 0, false, QString());
        crawl::addOrUpdateImage(*ctx, QStringLiteral("www.example.com/ads.gif"), 0, false, QString());
        ctx->settings.ignoreUrls = true;
        ctx->settings.ignoreUrlList = {QStringLiteral("ads"), QString()};

        // Pages: only before appending; a waiting entry still records its completion.
        crawl::addOrUpdatePage(*ctx, QStringLiteral("www.example.com/ads.htm"), 10, true, QString());
        QCOMPARE(pq.at(0).state, st::Yes);
        // This address is new and contains "ads", so the rule stops it before the append and the
        // count stays 1.
        crawl::addOrUpdatePage(*ctx, QStringLiteral("www.example.com/ads2.htm"), 0, false, QString());
        QCOMPARE(pq.count(), 1);

        // Images and other files: before updating as well.
        crawl::addOrUpdateImage(*ctx, QStringLiteral("www.example.com/ads.gif"), 10, true, QString());
        // The completion was dropped by the rule, so the image is still waiting, unlike the page
        // above.
        QCOMPARE(iq.at(0).state, st::No);
        crawl::addOrUpdateImage(*ctx, QStringLiteral("www.example.com/b.gif"), 0, false, QString());
        // b.gif does not contain "ads" and joins the waiting ads.gif, which makes two.
        QCOMPARE(iq.count(), 2);

        // With a page limit of 1 only the start page gets in.
        auto limited = pagetest::makeContext();
        limited->settings.limitPages = true;
        limited->settings.maxPages = 1;
        // The start page has to come first: it fills the one place the limit allows, so a.htm
        // finds the count already at 1 and is turned away.
        crawl::addOrUpdatePage(*limited, QStringLiteral("/"), 10, true, QString());
        crawl::addOrUpdatePage(*limited, QStringLiteral("www.example.com/a.htm"), 0, false, QString());
        QCOMPARE(urls(limited->queue(crawl::ChannelPages)), QStringList{"www.example.com"});
    }

    void removeTakesTheOneEntryOfTheUrl()
    {
        auto ctx = pagetest::makeContext();
        const QString url = QStringLiteral("www.example.com/x.gif");
        // Appending straight to the queues leaves out the address rules, so the test deals with
        // the shared look-up alone.
        ctx->queue(crawl::ChannelImages).append({url, QString(), st::No, 5});
        // One URL is one entry: naming it in another list adds nothing.
        QCOMPARE(ctx->queue(crawl::ChannelPages).append({url, QString(), st::No, 5}), -1);
        QCOMPARE(ctx->queue(crawl::ChannelOthers).append({url, QString(), st::No, 5}), -1);
        ctx->queue(crawl::ChannelOthers).append({QStringLiteral("keep"), QString(), st::No, 12});

        // No channel is passed: the address itself tells which list holds the entry, and the
        // entries of other lists stay.
        crawl::removeQueueEntry(*ctx, url);
        QCOMPARE(ctx->queue(crawl::ChannelImages).count(), 0);
        QCOMPARE(urls(ctx->queue(crawl::ChannelOthers)), QStringList{"keep"});
        // The entry is gone by now, and the next address was never queued. Both removals must do
        // nothing.
        crawl::removeQueueEntry(*ctx, url);
        crawl::removeQueueEntry(*ctx, QStringLiteral("absent"));
        QCOMPARE(ctx->queue(crawl::ChannelOthers).count(), 1);
        // The look-up is exact.
        crawl::removeQueueEntry(*ctx, QStringLiteral("KEEP"));
        QCOMPARE(ctx->queue(crawl::ChannelOthers).count(), 1);
    }

    void strangeTextsNeverCrash()
    {
        auto ctx = pagetest::makeContext();
        // The NUL character is joined in between two pieces, since a plain C string would end
        // there and lose the rest.
        const QStringList texts = {
            QString(), "\"", "'", "\"'\"", "//", "\\", "/", "http:", "https:", "%2e%2e/",
            QString(10240, QLatin1Char('x')), QStringLiteral("a") + QChar(0) + "b.htm",
            QStringLiteral("www.example.com/\u00e4\u00f6\u00fc.htm"), "..\\..\\x.zip", "?", "#",
        };
        // The removal gets the raw text and its look-up is exact, so an entry stored under a
        // cleaned spelling stays behind and is there for the check after the loop.
        for (const QString &t : texts) {
            crawl::addOrUpdatePage(*ctx, t, 1, false, QStringLiteral("x"));
            crawl::addOrUpdateImage(*ctx, t, 1, true, QString());
            crawl::addOrUpdateOther(*ctx, t, 1, false, QString());
            crawl::removeQueueEntry(*ctx, t);
        }
        // Every entry that got in can be found again through the index.
        for (int c = 0; c < crawl::channelCount; ++c) {
            // Removing an entry moves the later ones up, so a position remembered from before
            // would be wrong. Asking for each stored text must return the place where it stands
            // now.
            const auto &q = ctx->queue(c);
            for (int i = 0; i < q.count(); ++i)
                QCOMPARE(q.indexOf(q.at(i).url), i);
        }
    }
};

// The moc file is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its meta-object code compiled in the same place.
TB_TEST_MAIN(QCoreApplication, TestQueueUpdates)
#include "test_queueupdates.moc"
