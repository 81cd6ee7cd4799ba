// Processing a fetched page: links queued, style sheets fetched once per crawl through the
// cache (never blocking), pictures named by them queued, page rewritten. The style sheets
// come from a scripted server on 127.0.0.1.
#include "pagefixture.h"
#include "testsupport.h"

#include "pages/localnaming.h"
#include "crawl/pagework/pagework.h"
#include "crawl/pagework/admission.h"

#include <QCoreApplication>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

using testsupport::PageFixture;

namespace {

// Answers GET requests with fixed bodies and counts them by path. While held, answers
// wait until release().
class SheetServer : public QTcpServer {
public:
    // Port 0 lets the system choose a free port, so parallel runs do not collide. The server lives
    // in the test's own thread and answers only while the event loop runs, which is what the QTRY_
    // macros in the tests provide.
    SheetServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // drained.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString root() const { return QStringLiteral("127.0.0.1:%1/").arg(serverPort()); }

    // Keys are request paths with their leading slash; a path without an entry is answered with
    // 404.
    QHash<QByteArray, QByteArray> bodies;
    // Held and failed requests count too, since the number goes up before any answer is sent.
    QHash<QByteArray, int> requests;
    bool hold = false;

    void release()
    {
        // The flag falls first and the list is copied and emptied before answering, so a request
        // arriving from now on is answered at once and the loop runs over a list that cannot
        // change.
        hold = false;
        const auto waiting = m_waiting;
        m_waiting.clear();
        for (const auto &w : waiting)
            if (w.first)
                answer(w.first, w.second);
    }

private:
    void onData(QTcpSocket *s)
    {
        // A request may arrive in pieces, so bytes are gathered per socket until the blank line
        // that ends the headers.
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        if (!buf.contains("\r\n\r\n"))
            return;
        // "GET /css/site.css HTTP/1.1" split at spaces has the path as its second part.
        const QByteArray path = buf.split(' ').value(1);
        buf.clear();
        ++requests[path];
        if (hold)
            m_waiting.append({QPointer<QTcpSocket>(s), path});
        else
            answer(s, path);
    }
    void answer(QTcpSocket *s, const QByteArray &path)
    {
        const bool found = bodies.contains(path);
        const QByteArray body = bodies.value(path, "missing");
        s->write((found ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n")
                 + QByteArray("Content-Type: text/css\r\nContent-Length: ")
                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Qt sends the bytes still waiting to be written before it closes the connection, so the
        // body is not cut off.
        s->disconnectFromHost();
    }
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // A QPointer turns null once its socket is deleted, so release() can skip clients that have
    // gone away in the meantime.
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_waiting;
};

// Two flags keep apart a callback that has not come yet and one that came and reported failure.
struct Outcome {
    bool called = false;
    bool ok = false;
};

} // namespace

// Each test builds a Site, which joins a local server with a PageFixture rooted at that server's
// address. page() saves a page and points channel 0 at it, then process() starts the work and
// records the callback in an Outcome. Tests that need a fetch wait with QTRY_VERIFY, while a plain
// QVERIFY right after process() proves that the callback came without waiting. The server's
// request counts show whether the style cache was used.
class TestProcessPage : public QObject {
    Q_OBJECT
private slots:
    void sharedSheetIsFetchedOnce();
    void pageWaitsForSheetFetchInFlight();
    void fullCacheFetchesEveryTime();
    void failedSheetKeepsItsLink();
    void unreadablePageFails();
    void stoppedCrawlLeavesPageAlone();

private:
    // The server is declared first, so it is already listening when the fixture needs its port,
    // and it outlives the fixture on destruction.
    struct Site {
        SheetServer server;
        std::unique_ptr<PageFixture> f;
        Site()
        {
            f = std::make_unique<PageFixture>(QStringLiteral("http://") + server.root(),
                                              server.root());
            server.bodies.insert("/css/site.css",
                                 "body { background: url(../img/paper.gif) }");
        }
        // Saves `bytes` where the crawl saves `path` of the server and returns the file.
        QString page(const QString &path, const QByteArray &bytes)
        {
            const QString url = server.root() + path;
            // The crawl's own naming decides the path, so the relative links written into the page
            // match those of a real copy.
            const QString file = pages::getLocalPath(f->ctx, url);
            QDir().mkpath(file.left(file.lastIndexOf(QLatin1Char('/'))));
            QFile out(file);
            if (out.open(QIODevice::WriteOnly))
                out.write(bytes);
            // There is one URL per channel, so a later page() call replaces this one; process()
            // belongs right after the page() call it goes with.
            f->ctx.channels[0].channelUrl = url;
            return file;
        }
        void process(const QString &file, Outcome &o, QObject *context)
        {
            // The callback holds the Outcome by reference, so that object must live until the
            // callback has come.
            crawl::processPage(f->ctx, file, 0, context, [&o](bool ok) {
                o.called = true;
                o.ok = ok;
            });
        }
    };
};

void TestProcessPage::sharedSheetIsFetchedOnce()
{
    Site site;
    QObject context;
    const QString home = site.page(QStringLiteral("index.htm"),
                                   R"(<link rel="stylesheet" href="css/site.css"><a href="news/a.htm">a</a>)");
    Outcome first;
    site.process(home, first, &context);
    QTRY_VERIFY(first.called);
    QVERIFY(first.ok);

    const QString news = site.page(QStringLiteral("news/a.htm"),
                                   R"(<link rel="stylesheet" href="../css/site.css">)");
    Outcome second;
    site.process(news, second, &context);
    // Cached text: nothing to wait for.
    QVERIFY(second.called);
    QVERIFY(second.ok);
    QCOMPARE(site.server.requests.value("/css/site.css"), 1);

    // The slot keeps the sheet as the server sent it, keyed by its full address with scheme.
    // Storing it already adapted to the first page would give wrong picture paths in pages of
    // other folders. The empty next slot shows that the second page took none.
    const auto &slot = site.f->ctx.state.styleCache[0];
    QCOMPARE(slot.url, QStringLiteral("http://") + site.server.root() + "css/site.css");
    QCOMPARE(slot.text, QByteArray("body { background: url(../img/paper.gif) }"));
    QVERIFY(site.f->ctx.state.styleCache[1].url.isEmpty());

    // Both pages hold the sheet, its picture moved to their own folders, and the picture
    // is queued so the copy is complete.
    QCOMPARE(PageFixture::read(home),
             QByteArray(R"(<style>body { background: url(img/paper.gif) }</style><a href="news/a.htm">a</a>)"));
    // The picture is at img/paper.gif under the root. Seen from index.htm that is img/paper.gif,
    // and from news/a.htm it is ../img/paper.gif.
    QVERIFY2(PageFixture::read(news).contains("url(../img/paper.gif)"),
             PageFixture::read(news).constData());
    // Two pages carry the sheet, yet its picture is queued only once.
    QCOMPARE(site.f->urls(1), QStringList{site.server.root() + "img/paper.gif"});
    QVERIFY(site.f->urls(0).contains(site.server.root() + "news/a.htm"));
    QVERIFY(PageFixture::read(home).contains(R"(href="news/a.htm")"));
}

void TestProcessPage::pageWaitsForSheetFetchInFlight()
{
    Site site;
    site.server.hold = true;
    QObject context;
    const QByteArray html = R"(<link rel="stylesheet" href="/css/site.css">)";
    const QString a = site.page(QStringLiteral("a.htm"), html);
    Outcome first;
    site.process(a, first, &context);
    // Once the request has reached the server the fetch is certainly under way, and the held
    // answer keeps it so while the second page starts.
    QTRY_COMPARE(site.server.requests.value("/css/site.css"), 1);

    const QString b = site.page(QStringLiteral("b.htm"), html);
    Outcome second;
    site.process(b, second, &context);
    QVERIFY(!second.called); // the slot is taken, its text not there yet
    QVERIFY(!first.called);

    site.server.release();
    // A single answer must finish both pages, and the count stays at 1.
    QTRY_VERIFY(first.called && second.called);
    QVERIFY(first.ok && second.ok);
    QCOMPARE(site.server.requests.value("/css/site.css"), 1);
    QVERIFY(PageFixture::read(a).contains("body { background"));
    QVERIFY(PageFixture::read(b).contains("body { background"));
}

void TestProcessPage::fullCacheFetchesEveryTime()
{
    Site site;
    QObject context;
    auto &cache = site.f->ctx.state.styleCache;
    // Every slot is taken by an address no page uses, so the sheet is neither found nor has room
    // to be stored.
    for (int i = 0; i < crawl::styleCacheSlots; ++i)
        cache[i] = {QStringLiteral("http://elsewhere/%1.css").arg(i), "x"};
    const QByteArray html = R"(<link rel="stylesheet" href="css/site.css">)";
    for (const char *name : {"a.htm", "b.htm"}) {
        Outcome o;
        site.process(site.page(QLatin1String(name), html), o, &context);
        QTRY_VERIFY(o.called);
        QVERIFY(o.ok);
    }
    // Two pages cost two requests: a full cache means more fetching, not a failed page.
    QCOMPARE(site.server.requests.value("/css/site.css"), 2);
    // An old entry is still in place, so nothing was pushed out to make room.
    QCOMPARE(cache[100].url, QStringLiteral("http://elsewhere/100.css"));
}

void TestProcessPage::failedSheetKeepsItsLink()
{
    Site site;
    QObject context;
    // The server has no body for none.css and answers 404. A sheet that cannot be had must not
    // fail the page, so ok is still expected.
    const QString a = site.page(QStringLiteral("a.htm"),
                                R"(<link rel="stylesheet" href="css/none.css"><p>x</p>)");
    Outcome o;
    site.process(a, o, &context);
    QTRY_VERIFY(o.called);
    QVERIFY(o.ok);
    // Nothing to write into the page: the link goes on pointing where the sheet would be.
    QCOMPARE(PageFixture::read(a),
             "<link rel=\"stylesheet\" href=\"http://" + site.server.root().toLatin1()
                 + "css/none.css\"><p>x</p>");
    // Cached like any other text: not asked again.
    Outcome again;
    // This run reads the file the first one rewrote, whose link is now absolute, and it must still
    // lead to the same cache entry.
    site.process(a, again, &context);
    QVERIFY(again.called);
    QCOMPARE(site.server.requests.value("/css/none.css"), 1);
}

void TestProcessPage::unreadablePageFails()
{
    Site site;
    QObject context;
    // A folder stands where the page file should be, so the path exists but cannot be opened for
    // reading. The failure has to reach the callback straight away.
    const QString folder = site.f->ctx.txtSaveAs + QStringLiteral("/www/dir.htm");
    QDir().mkpath(folder);
    Outcome o;
    site.process(folder, o, &context);
    QVERIFY(o.called);
    QVERIFY(!o.ok);
}

void TestProcessPage::stoppedCrawlLeavesPageAlone()
{
    Site site;
    QObject context;
    site.f->ctx.state.isDownloading = false;
    const QByteArray html = R"(<link rel="stylesheet" href="css/site.css"><a href="x.htm">)";
    const QString a = site.page(QStringLiteral("a.htm"), html);
    Outcome o;
    site.process(a, o, &context);
    // Stopping is not an error: the callback still comes, at once and with ok set, so a caller
    // waiting for it is not left hanging.
    QVERIFY(o.called && o.ok);
    QCOMPARE(PageFixture::read(a), html);
    QCOMPARE(site.f->ctx.queue(0).count(), 0);
    QCOMPARE(site.server.requests.value("/css/site.css"), 0);
}

TB_TEST_MAIN(QCoreApplication, TestProcessPage)
#include "test_processpage.moc"
