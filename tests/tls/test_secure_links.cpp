// Links of sites served over TLS: "https://" references to the site are queued and
// rewritten to the local copies like "http://" ones, references left online keep the
// scheme their host is reached with, and off-site ones stay as they were.
#include "../pagesproc/pagefixture.h"
#include "crawl/pagework/pagework.h"
#include "testsupport.h"

#include "pages/extract.h"
#include "pages/rewrite.h"
#include "pages/urlforms.h"

#include <QCoreApplication>

using testsupport::PageFixture;

namespace {

const QString pageUrl = QStringLiteral("www.example.com/dir/page.htm");

// The page's links, absolute over https, queued the way a crawl queues them.
const QByteArray linkingPage =
    "<a href=\"https://www.example.com/dir/b.htm\"> <img src=\"HTTPS://www.example.com/img/a.gif\">\n"
    "<a href=\"https://www.example.com/files/r.pdf\"> <a href=\"https://offsite.example/o.htm\">\n"
    "<a href=\"refused.htm\"> <a href=\"http://www.example.com/plain.htm\">\n";

// Leaves the fixture's context as a crawl that has read linkingPage would. The settings and the
// host's scheme go in before the extraction, so the links are sorted under the same rules that the
// later rewriting works by.
void crawlOf(PageFixture &f, bool secureSite)
{
    f.ctx.settings.ignoreUrls = true;
    // The word matches refused.htm, which therefore stays out of the page queue. This gives the
    // tests a link on the site that has no local copy.
    f.ctx.settings.ignoreUrlList = {QStringLiteral("refused"), QString()};
    // Without this call the host counts as reached over plain http, whatever scheme the fixture's
    // start URL has.
    if (secureSite)
        pages::rememberHostScheme(f.ctx, f.ctx.txtUrl, QStringLiteral("https"));
    // The start page goes in first and already done, so it is row 0 in the expected page list.
    f.ctx.queue(0).append({QStringLiteral("www.example.com/"), {}, crawl::state::Yes, 1});
    crawl::extractLinksFromText(f.ctx, linkingPage, pageUrl);
}

} // namespace

class TestSecureLinks : public QObject {
    Q_OBJECT
private slots:
    // The page writes its links with https, HTTPS and http, yet each one is queued as plain host
    // and path, sorted into pages, images and other files. The off-site link and the refused one
    // must be in none of the three lists.
    void queuedWithoutScheme()
    {
        PageFixture f(QStringLiteral("https://www.example.com/"));
        crawlOf(f, true);
        QCOMPARE(f.urls(0), (QStringList{QStringLiteral("www.example.com/"),
                                         QStringLiteral("www.example.com/dir/b.htm"),
                                         QStringLiteral("www.example.com/plain.htm")}));
        QCOMPARE(f.urls(1), QStringList{QStringLiteral("www.example.com/img/a.gif")});
        QCOMPARE(f.urls(2), QStringList{QStringLiteral("www.example.com/files/r.pdf")});
    }

    void localLinks_data()
    {
        QTest::addColumn<bool>("secureSite");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reference");
        // The seven cases run once for each kind of site, giving fourteen rows. Links to saved
        // files must come out the same both times; only references that need a scheme filled in
        // may differ.
        for (const bool secure : {true, false}) {
            const char *site = secure ? "https site: " : "http site: ";
            const QString scheme = secure ? QStringLiteral("https://") : QStringLiteral("http://");
            QTest::newRow(qPrintable(site + QStringLiteral("https page link is local")))
                << secure << "https://www.example.com/dir/b.htm" << "b.htm";
            QTest::newRow(qPrintable(site + QStringLiteral("https image in capitals is local")))
                << secure << "HTTPS://www.example.com/img/a.gif" << "../img/a.gif";
            QTest::newRow(qPrintable(site + QStringLiteral("https file with fragment")))
                << secure << "https://www.example.com/files/r.pdf#p2" << "../files/r.pdf#p2";
            QTest::newRow(qPrintable(site + QStringLiteral("https off-site left as it was")))
                << secure << "https://offsite.example/o.htm" << "https://offsite.example/o.htm";
            QTest::newRow(qPrintable(site + QStringLiteral("refused relative link made absolute")))
                << secure << "refused.htm" << scheme + "www.example.com/dir/refused.htm";
            QTest::newRow(qPrintable(site + QStringLiteral("protocol-relative off-site takes the page's scheme")))
                << secure << "//offsite.example/y.gif" << scheme + "offsite.example/y.gif";
            // A scheme written in the link wins over the remembered one, so this stays https on
            // the http site too.
            QTest::newRow(qPrintable(site + QStringLiteral("refused https link keeps https")))
                << secure << "https://www.example.com/dir/refused.htm"
                << "https://www.example.com/dir/refused.htm";
        }
    }
    void localLinks()
    {
        QFETCH(bool, secureSite);
        QFETCH(QString, value);
        QFETCH(QString, reference);
        PageFixture f(secureSite ? QStringLiteral("https://www.example.com/")
                                 : QStringLiteral("http://www.example.com/"));
        crawlOf(f, secureSite);
        // The saved file's path mirrors the URL below the site's folder. Local references are
        // relative to it: from dir/page.htm the image img/a.gif is ../img/a.gif, while dir/b.htm
        // is just b.htm.
        const QString pageFile = f.ctx.txtSaveAs + QStringLiteral("/www.example.com/dir/page.htm");
        QCOMPARE(pages::toLocalLink(f.ctx, crawl::QueueHolds(f.ctx), value, pageFile, pageUrl), reference);
    }

    void hostSchemes()
    {
        PageFixture f(QStringLiteral("https://WWW.Example.com:8443/"));
        // The key drops the scheme and path, lowers the case of the host and keeps the port.
        QCOMPARE(pages::schemeHostKey(f.ctx.txtUrl), QStringLiteral("www.example.com:8443"));
        // Nothing has been remembered yet, so the answer is http even though the start URL says
        // https.
        QCOMPARE(pages::schemePrefixFor(f.ctx, QStringLiteral("www.example.com:8443/a")),
                 QStringLiteral("http://"));
        pages::rememberHostScheme(f.ctx, f.ctx.txtUrl, QStringLiteral("https"));
        QCOMPARE(pages::schemePrefixFor(f.ctx, QStringLiteral("www.example.com:8443/a")),
                 QStringLiteral("https://"));
        // Another port or host is another server.
        QCOMPARE(pages::schemePrefixFor(f.ctx, QStringLiteral("www.example.com/a")),
                 QStringLiteral("http://"));
        QCOMPARE(pages::schemePrefixFor(f.ctx, QStringLiteral("img.example.com:8443/a")),
                 QStringLiteral("http://"));
        // A later call for the same host and port replaces the scheme that was remembered before.
        pages::rememberHostScheme(f.ctx, QStringLiteral("http://www.example.com:8443/"),
                                  QStringLiteral("http"));
        QCOMPARE(pages::schemePrefixFor(f.ctx, QStringLiteral("www.example.com:8443/a")),
                 QStringLiteral("http://"));
    }
};

TB_TEST_MAIN(QCoreApplication, TestSecureLinks)
#include "test_secure_links.moc"
