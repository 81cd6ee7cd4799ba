// The transfer engine against peers that misbehave: trickles, truncation, resets, stalls,
// framing and encodings, interim answers, redirect loops, endless headers. Every case must
// end in bounded time with the right result text, and leave either the exact body on disk
// or no file at all.
#include "http/downloadcontrol.h"
#include "http/fetchurltext.h"
#include "scriptedserver.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdlib>

using http::DownloadControl;

// Runs real downloads through DownloadControl against a loopback ScriptedServer whose scripts mix
// raw response bytes with marks such as <close>, <pause> and <reset>. Most cases are rows of
// scenario_data(): scenario() plays a row's scripts, waits for transferEnded, then compares the
// result text, the saved file and the number of requests. The separate cases cover what a row
// cannot express: a page held in memory, a file that already existed, cookies shared by two
// controls, a proxy and a stop. The spy is connected before the download starts, and the event
// loop has to run between start and check, because client and server live in the same process.
Q_DECLARE_METATYPE(QList<Script>)

namespace
{
// An absent file reads as "<missing>" and an empty one as an empty array, so a row can tell "no
// file was left" from "a file with nothing in it".
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The length is passed explicitly because the data holds zero bytes; without it QByteArray would
// stop at the first one. It must equal the Content-Length of 40 in the gzip row.
const QByteArray gzipHello("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xcb\x48\xcd\xc9\xc9\xd7\x51"
                           "\x48\x49\x4d\xce\x4f\x49\x4d\x51\x28\xcf\x2f\xca\x49\x01\x00\x43\xd0"
                           "\xd9\xc8\x14\x00\x00\x00",
                           40);
const QByteArray decodedHello = "hello, decoded world";
} // namespace

class TestHostileServer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Raised before use, so the names run h1.bin, h2.bin and on. Each row gets a path no earlier
    // row wrote to, which the checks for a missing file depend on.
    int m_fileNo = 0;
    QString nextFile() { return m_dir.filePath(QStringLiteral("h%1.bin").arg(++m_fileNo)); }

    // Silence ends a transfer after 800 ms; under 1000 bytes a second for 2 s ends it too.
    std::unique_ptr<DownloadControl> makeControl()
    {
        // 50 ms times 16 gives the 800 ms of silence. The rate limit is needed beside it, because
        // a peer that keeps sending a little is never silent for that long.
        auto c = std::make_unique<DownloadControl>();
        c->setIdleTimeout(50, 16);
        http::TransferLimits limits;
        limits.lowSpeedBytesPerSecond = 1000;
        limits.lowSpeedSeconds = 2;
        c->setLimits(limits);
        return c;
    }

private Q_SLOTS:
    void scenario_data()
    {
        // Qt Test calls this before scenario() and runs that slot once per row. The values
        // streamed into a row must follow the order and the exact types of these columns.
        QTest::addColumn<QList<Script>>("scripts");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("requests"); // -1: any number

        const QByteArray bigHead = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        const QByteArray fiveKb = ScriptedServer::filler(0, 5000);
        const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        const QByteArray error = "\r\nError";
        // Builds the whole expected result text: failed("Timeout") is "DLERROR Timeout", a line
        // end, then "Error". The comparison is exact, so a changed reason word breaks the row.
        auto failed = [&](const char *word) { return "DLERROR " + QByteArray(word) + error; };
        const QByteArray missing = "<missing>";

        // Slow and silent peers.
        // A header line that never ends is silence as far as the header goes.
        QTest::newRow("header line trickled a byte at a time")
            << QList<Script>{{"HTTP/1.1 200 OK\r\nX-Slow: ", "<drip:100000>"}}
            << failed("Timeout") << missing << 1;
        // One status line, then 100 complete header lines with a pause after each. A finished line
        // counts as progress, so the silence bound does not fire and the transfer has to end by
        // its rate, as TooSlow.
        Script slowLines{"HTTP/1.1 200 OK\r\n"};
        for (int i = 0; i < 100; ++i)
            slowLines << "X-Line: " + QByteArray::number(i) + "\r\n" << "<pause>";
        QTest::newRow("header lines trickled one at a time")
            << QList<Script>{slowLines} << failed("TooSlow") << missing << 1;
        // Unlike the dripped header line above, each dripped body byte is progress in itself. The
        // expected word is therefore TooSlow and not Timeout.
        QTest::newRow("body trickled a byte at a time")
            << QList<Script>{{bigHead, "<drip:100000>"}} << failed("TooSlow") << missing << 1;
        // 5000 of the promised 100000 bytes arrive and the script has no <close>, so the
        // connection just goes quiet. The part already written must be gone afterwards.
        QTest::newRow("stall after 5 KB of the body")
            << QList<Script>{{bigHead + fiveKb}} << failed("Timeout") << missing << 1;
        // Cut short.
        QTest::newRow("body shorter than Content-Length")
            << QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this",
                              "<close>"}}
            << failed("Truncated") << missing << 1;
        // The pause gives the client time to read the 5000 bytes first, since a reset may throw
        // away data that was not yet read. The cut then falls inside the body and not before the
        // header.
        QTest::newRow("reset in the middle of the body")
            << QList<Script>{{bigHead + fiveKb, "<pause>", "<reset>"}} << failed("Reset")
            << missing << 1;
        // Chunk sizes are hexadecimal: 10 announces 16 bytes and 5 arrive before the close.
        QTest::newRow("chunked body cut inside a chunk")
            << QList<Script>{{chunkedHead + "10\r\nhello", "<close>"}} << failed("Truncated")
            << missing << 1;
        // A complete header with status 404 does not settle the result. The body stops at 5 of 100
        // bytes, and Truncated is reported in place of the page.
        QTest::newRow("error page cut short is no page either")
            << QList<Script>{{"HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\nshort",
                              "<close>"}}
            << failed("Truncated") << missing << 1;
        // With -1 the number of requests is not checked, so this row holds whether or not the
        // client asks again after an empty close.
        QTest::newRow("closed without a byte")
            << QList<Script>{{"<close>"}} << failed("NoResponse") << missing << -1;
        QTest::newRow("garbage instead of a header")
            << QList<Script>{{"garbage without any header", "<close>"}} << failed("BadResponse")
            << missing << -1;
        // Framing and encodings.
        QTest::newRow("chunked body saved without its chunk sizes")
            << QList<Script>{{chunkedHead + "6\r\nhello \r\n", "<pause>",
                              "5\r\nworld\r\n0\r\n\r\n"}}
            << chunkedHead << QByteArray("hello world") << 1;
        // The result text repeats the header as sent, so its Content-Length stays 40, the encoded
        // size, while the saved file holds the 20 decoded bytes.
        QTest::newRow("gzip body saved decoded")
            << QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 40\r\n\r\n"
                                  + gzipHello}}
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 40\r\n\r\n")
            << decodedHello << 1;
        // qCompress() puts a four-byte length of its own before the zlib data. HTTP's deflate
        // coding has no such prefix, so it is cut off here.
        const QByteArray deflated = qCompress(decodedHello).mid(4); // a zlib stream
        const QByteArray deflateHead = "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: "
            + QByteArray::number(deflated.size()) + "\r\n\r\n";
        QTest::newRow("deflate body saved decoded")
            << QList<Script>{{deflateHead + deflated}} << deflateHead << decodedHello << 1;
        // All 10 announced bytes arrive, so the framing is in order and the failure can come from
        // the decoding alone. No undecoded bytes may be left in the file.
        QTest::newRow("gzip body that does not decode")
            << QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n"
                              "not gzip!!"}}
            << failed("BadEncoding") << missing << 1;
        // The body ends after 5 bytes by its length. "EXTRA BYTES" must reach neither the file nor
        // the result text.
        QTest::newRow("bytes past Content-Length on a kept connection")
            << QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA BYTES"}}
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n") << QByteArray("hello")
            << 1;
        // The expected text has CRLF line ends although the peer sent bare LF: the header in the
        // result is written in one form and is not a copy of the raw bytes.
        QTest::newRow("header lines ending in a bare LF")
            << QList<Script>{{"HTTP/1.1 200 OK\nContent-Type: text/html\nContent-Length: 5\n\nhello"}}
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n")
            << QByteArray("hello") << 1;
        // The peer keeps the connection open after the body. A client that waited for the close
        // would run into the 800 ms of silence and report Timeout.
        QTest::newRow("HTTP/1.0 answer ends at its length without a close")
            << QList<Script>{{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}}
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n") << QByteArray("hello")
            << 1;
        // Interim answers are not the answer.
        QTest::newRow("100 Continue before the answer")
            << QList<Script>{{"HTTP/1.1 100 Continue\r\n\r\n", "<pause>",
                              "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}}
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n") << QByteArray("hello")
            << 1;
        // Both answers sit in one script item, so the bytes after the first blank line must be
        // parsed as a new header. The Link line of the interim answer may not show up in the
        // result.
        QTest::newRow("103 Early Hints before the answer")
            << QList<Script>{{"HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
                              "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 5\r\n\r\nhello"}}
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 5\r\n\r\n")
            << QByteArray("hello") << 1;
        // Redirects.
        QTest::newRow("redirect loop")
            << QList<Script>{{"HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\nloop body", "<close>"}}
            << failed("TooManyRedirects") << missing << 11;
        // Each answer states a length of 4 for "body", which lets the client find its end and send
        // the next request over the same connection.
        Script chain; // every hop over the one kept connection
        for (int i = 1; i <= 30; ++i)
            chain << "HTTP/1.1 301 Moved\r\nContent-Length: 4\r\nLocation: /hop"
                         + QByteArray::number(i) + "\r\n\r\nbody"
                  << "<next>";
        // 11 requests are the first one plus 10 followed redirects. The chain has 30 answers
        // ready, so the count shows where the client stops and not where the script runs out.
        QTest::newRow("30-hop redirect chain")
            << QList<Script>{chain} << failed("TooManyRedirects")
            << missing << 11;
        // With no target to follow, the status code itself becomes the reason word, and the body
        // "not saved" leaves no file.
        QTest::newRow("302 without Location")
            << QList<Script>{{"HTTP/1.1 302 Found\r\nContent-Length: 9\r\n\r\nnot saved"}}
            << failed("302") << missing << 1;
        // The single request shows that the refusal comes from looking at the target's scheme,
        // without another request to this server.
        QTest::newRow("redirect to ftp")
            << QList<Script>{{"HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n"}}
            << failed("BadRedirect") << missing << 1;
        QTest::newRow("redirect to a local file")
            << QList<Script>{{"HTTP/1.1 301 Moved\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n"}}
            << failed("BadRedirect") << missing << 1;
        // The first answer has no length and never finishes, so the client must leave its body
        // behind to reach the second script. Result text and file both come from the second
        // answer.
        QTest::newRow("redirect with an endless body is still followed")
            << QList<Script>{{"HTTP/1.0 302 Found\r\nLocation: /b\r\n\r\n", "<stream:1000000000000>"},
                             {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", "<close>"}}
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n") << QByteArray("hello")
            << 2;
        // Endless headers.
        QTest::newRow("endless header lines")
            << QList<Script>{{"HTTP/1.1 200 OK\r\n", "<lines:1000000000>"}}
            << failed("HeaderTooLarge") << missing << 1;
        // No line end ever comes, so the size limit has to count the bytes of an unfinished line
        // too.
        QTest::newRow("one endless header line")
            << QList<Script>{{"HTTP/1.1 200 OK\r\nX-Long: ", "<stream:1000000000000>"}}
            << failed("HeaderTooLarge") << missing << 1;
    }

    // Plays one row with a server and a control of its own, so no connection state of these
    // objects is carried to the next row.
    void scenario()
    {
        QFETCH(QList<Script>, scripts);
        QFETCH(QByteArray, result);
        QFETCH(QByteArray, file);
        QFETCH(int, requests);
        ScriptedServer server(scripts);
        auto control = makeControl();
        // Created before downloadFile() so that no signal can be missed. Argument 1 of
        // transferEnded is the result text the rows compare.
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString saveFile = nextFile();
        control->downloadFile(QStringLiteral("http://%1/x").arg(server.authority()), saveFile, 2);
        // Every peer here is ended by a bound of the transfer (silence 800 ms, under 1000
        // bytes a second for 2 s, hops, header size); a transfer without one would hang past
        // this wait, which no loaded machine comes near.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
        QCOMPARE(ended.at(0).at(1).toByteArray(), result);
        QCOMPARE(readFile(saveFile), file);
        if (requests >= 0)
            QCOMPARE(server.requests().size(), requests);
        // Keeps the event loop running a little longer to catch a second transferEnded, for
        // instance from a close that is noticed after the end was already reported.
        QTest::qWait(100);
        QCOMPARE(ended.size(), 1);
    }

    // A page held in memory for processing that is cut short leaves nothing to process.
    void heldPageCutShortLeavesNothing()
    {
        ScriptedServer server(QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<html>", "<close>"}});
        auto control = makeControl();
        // The body is now kept by the control, so both places are checked below: responseBody()
        // must be empty and the save path must not exist. Six of 100 bytes arrived, and neither
        // place may offer them.
        control->setKeepBodyInMemory(true);
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString saveFile = nextFile();
        control->downloadFile(QStringLiteral("http://%1/p.htm").arg(server.authority()), saveFile, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
        QCOMPARE(ended.at(0).at(1).toByteArray(), QByteArray("DLERROR Truncated\r\nError"));
        QCOMPARE(control->responseBody(), QByteArray());
        QVERIFY(!QFile::exists(saveFile));
    }

    // A failed transfer into a file that was there before cuts it back to what it was.
    void failureKeepsAnEarlierFileAsItWas()
    {
        const QString saveFile = nextFile();
        {
            // The block closes the file, which writes "earlier" out before the transfer opens the
            // same path.
            QFile f(saveFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        ScriptedServer server(QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://%1/a").arg(server.authority()), saveFile, 1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
        QCOMPARE(ended.at(0).at(1).toByteArray(), QByteArray("DLERROR Truncated\r\nError"));
        // The three bytes "abc" arrived before the cut and must not remain; the file is back to
        // its 7 original bytes.
        QCOMPARE(readFile(saveFile), QByteArray("earlier"));
    }

    // Cookies the site sets go back with the crawl's later requests, on every channel.
    void cookiesKeptForTheCrawl()
    {
        ScriptedServer server(QList<Script>{{"HTTP/1.1 200 OK\r\nSet-Cookie: session=abc123; Path=/\r\n"
                                "Content-Length: 2\r\n\r\nok",
                                "<next>", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
        // Two separate controls stand for two channels. The second request can carry the cookie
        // only if the cookie store is shared between them.
        auto pages = makeControl();
        auto images = makeControl();
        QSignalSpy pageEnded(pages.get(), &DownloadControl::transferEnded);
        QSignalSpy imageEnded(images.get(), &DownloadControl::transferEnded);
        pages->downloadFile(QStringLiteral("http://%1/a.htm").arg(server.authority()), nextFile(), 0);
        // The page must have ended before the image starts, otherwise the image request could go
        // out before Set-Cookie was read.
        QTRY_COMPARE(pageEnded.size(), 1);
        images->downloadFile(QStringLiteral("http://%1/b.png").arg(server.authority()), nextFile(), 1);
        QTRY_COMPARE(imageEnded.size(), 1);
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(!server.requests().at(0).contains("Cookie:"));
        QVERIFY2(server.requests().at(1).contains("\r\nCookie: session=abc123\r\n"),
                 server.requests().at(1).constData());
    }

    // A proxy from the environment carries requests to other hosts; loopback goes direct.
    void proxyFromTheEnvironment()
    {
        ScriptedServer proxy(QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied", "<close>"}});
        ScriptedServer direct(QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ndirect", "<close>"}});
        // qgetenv() gives a null array for an unset variable and an empty one for a set but empty
        // variable. The isNull() test below restores whichever it was.
        const QByteArray saved = qgetenv("http_proxy");
        qputenv("http_proxy", "http://" + proxy.authority().toLatin1());
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString viaProxy = nextFile();
        control->downloadFile(QStringLiteral("http://site.example/p.htm"), viaProxy, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
        control->closeState();
        const QString straight = nextFile();
        control->downloadFile(QStringLiteral("http://%1/q.htm").arg(direct.authority()), straight, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 60000);
        if (saved.isNull())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", saved);
        QCOMPARE(readFile(viaProxy), QByteArray("proxied"));
        // A proxy is sent the full URL in the request line, where a direct request has just the
        // path. value(0) yields an empty array if no request came, so the check fails with a
        // message and does not index past the end.
        QVERIFY2(proxy.requests().value(0).startsWith("GET http://site.example/p.htm HTTP/1.1\r\n"),
                 proxy.requests().value(0).constData());
        QCOMPARE(readFile(straight), QByteArray("direct"));
        // Still one request after both downloads: the loopback transfer did not pass through the
        // proxy although http_proxy was set.
        QCOMPARE(proxy.requests().size(), 1);
    }

    // Stop ends a transfer and every style sheet fetch at once, whatever the peers do.
    void stopEndsEverythingAtOnce()
    {
        // Without a Content-Length the body runs until the close, which the stream never reaches
        // in practice. The transfer has to be ended from this side.
        ScriptedServer endless(QList<Script>{{"HTTP/1.1 200 OK\r\n\r\n", "<stream:1000000000000>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString saveFile = nextFile();
        control->downloadFile(QStringLiteral("http://%1/big").arg(endless.authority()), saveFile, 2);
        QObject context;
        int fetched = 0;
        // A start value that no reply produces, so the later comparison with an empty array proves
        // the callback ran and delivered empty text.
        QByteArray sheet = "unset";
        http::fetchUrlText(QStringLiteral("http://%1/s.css").arg(endless.authority()), &context,
                           [&](QByteArray text) {
                               ++fetched;
                               sheet = text;
                           });
        // Both waits are needed before stopping: over a million bytes show the download is in its
        // body, and the second connection shows the style sheet fetch is open too.
        QTRY_VERIFY(control->downloadedBytes() > 1000000);
        QTRY_COMPARE(endless.connections(), 2);
        // Stop ends both at once, within the call: no wait for the peers.
        control->stopDownload();
        http::abortAllFetches();
        // No event loop runs between the two stop calls and these checks, so the callback must
        // have been called from inside abortAllFetches().
        QCOMPARE(fetched, 1);
        QCOMPARE(sheet, QByteArray());
        QCOMPARE(http::runningFetches(), 0);
        QCOMPARE(control->State(), qint16(0));
        // Taken right after the stop and compared after 300 ms of running events. Data still
        // waiting in a socket must not raise the count.
        const qint64 at = control->downloadedBytes();
        QTest::qWait(300);
        QCOMPARE(control->downloadedBytes(), at); // nothing more is read
        // A stop is not reported as an end: transferEnded stays silent, so a caller that stops
        // must not wait for it.
        QCOMPARE(ended.size(), 0);
        QCOMPARE(fetched, 1);
        QVERIFY(!QFile::exists(saveFile));
    }
};

TB_TEST_MAIN(QCoreApplication, TestHostileServer)
#include "test_hostileserver.moc"
