// The built-in server over a hand-made copy, fetched over loopback: which file answers which
// path, with which type; what it refuses (traversal, encoded slashes and dots, symbolic links
// out, the site folder's own files, foreign Host names); many connections at once; hostile
// and malformed requests on the wire (oversized heads, slow heads, idle connections) and
// keep-alive; and Browse, which starts it and opens the start page's address.
#include "rawhttp.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitecatalogue.h"
#include "catalogue/sitesettings.h"
#include "crawl/engine/crawlengine.h"
#include "crawl/resume.h"
#include "crawl/validators.h"
#include "desktop/execute.h"
#include "serve/copyserver.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using testsupport::HttpExchange;
using testsupport::HttpReply;
using testsupport::RawConnection;
using testsupport::httpGet;

namespace {

// Makes the missing parent folders first, so callers can name a file in a folder that does not
// exist yet. A failed check here marks the test as failed but returns from this helper alone; the
// caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives an empty array both for an empty file and for one that cannot be opened, so a caller that
// must tell these apart has to check the file itself.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture's bytes differ for each i in text, length and filler, so an answer mixed up with
// another request's shows in a plain comparison. picture(1) is the 8 signature bytes, "1" and 2001
// times 'b', 2010 bytes; picture(-1) is 8 + 2 + 1999 = 2009. The signature's length is given so
// that it goes in as exactly those 8 bytes.
QByteArray picture(int i)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray::number(i) + QByteArray(2000 + i, char('a' + i % 26));
}

// Both texts contain "SECRET", the word refusesWhatLiesOutside looks for in every body it gets; a
// new text placed outside the copy needs it too.
const QByteArray secret = "SECRET-OUTSIDE-THE-COPY";
const QByteArray rootSecret = "SECRET-OF-THE-SITE-FOLDER";

// A copy as the crawl leaves it for the start URL http://127.0.0.1:8080/docs/, saved under
// the names the local naming gives (see README), with something worth stealing beside it.
void makeCopy(const QString &root, const QString &site)
{
    // The folder of the start URL's host, port included. Files below it are addressed from the
    // server's root, while those of other hosts need their folder name as the first part of the
    // path.
    const QString h = site + "/127.0.0.1:8080/";
    writeFile(h + "docs/index.htm", "<html><body>docs start <img src=\"../img/a.png\"></body></html>");
    // The query is part of the saved name and the extension is added after it: the URL
    // docs/theme.css?v=3 is saved as "theme.css?v=3.css", and p.php?id=2 below as
    // "p.php?id=2.htm".
    writeFile(h + "docs/theme.css?v=3.css", "body { color: red }");
    writeFile(h + "about/index.htm", "<html><body>about page</body></html>");
    writeFile(h + "p.php?id=2.htm", "<html><body>query page two</body></html>");
    writeFile(h + "data.bin", "{\"a\": 1}");
    writeFile(h + "img/a.png", picture(-1));
    for (int i = 0; i < 100; ++i)
        writeFile(h + QStringLiteral("img/p%1.png").arg(i), picture(i));
    // The folder's name holds the three characters %20, not a space. A URL that names this folder
    // as saved therefore has to escape the percent sign itself, as %2520.
    writeFile(h + "Mixed%20Case/a.htm", "<html><body>escaped folder</body></html>");
    // 3 MB and 17 bytes, 3145745 in all, so the size is no round multiple of a block. The pattern
    // repeats every 251 bytes, a prime, so a block of a power of two sent twice, dropped or out of
    // place changes the bytes compared: 65536 leaves 25 when divided by 251.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    writeFile(h + "big.zip", big);
    writeFile(site + "/127.0.0.2/img/c.png", picture(-2));
    // The site's own page for what it lacks, saved for an entry that failed with 404.
    writeFile(h + "gone.htm", "<html><body>the site has no such page</body></html>");
    // One queue per channel, with entries in the first alone. The text of an entry decides the
    // status its saved page is answered with: gone.htm comes back as 404 and broken.htm as 500,
    // each with the body saved here.
    std::array<crawl::CrawlQueue, crawl::channelCount> rows;
    rows[0].append({"127.0.0.1:8080/docs/", "1.00 KB", crawl::state::Yes, 1});
    rows[0].append({"127.0.0.1:8080/gone.htm", "Error 404", crawl::state::Yes, 1});
    rows[0].append({"127.0.0.1:8080/broken.htm", "Error 500", crawl::state::Yes, 1});
    writeFile(h + "broken.htm", "<html><body>the site failed</body></html>");
    QVERIFY(crawl::saveResumeData(site, {&rows[0], &rows[1], &rows[2]}));
    // Not part of the copy: the site folder's own files and what lies beside it.
    writeFile(site + "/secret.txt", rootSecret);
    writeFile(root + "/secret.txt", secret);
    writeFile(root + "/outside/secret.txt", secret);
    // QFile::link takes the target first and the link second, and fails when the link's name
    // exists, so makeCopy needs a site folder it has not filled before. The three links cover a
    // file outside the site, a folder outside it, and a file inside the site folder but outside
    // the host's.
    QVERIFY(QFile::link(root + "/secret.txt", h + "link.txt"));
    QVERIFY(QFile::link(root + "/outside", h + "linkdir"));
    QVERIFY(QFile::link(site + "/secret.txt", h + "rootlink.txt"));

    // Types recorded by URL, not by saved name: the key is p.php?id=2 while the file is
    // p.php?id=2.htm. Both values differ from what the names would give, a charset for the page
    // and JSON for a .bin file, so the tests can tell a recorded type from a guessed one.
    crawl::ValidatorStore types;
    types.set(crawl::ChannelPages, "127.0.0.1:8080/p.php?id=2", {{}, {}, "text/html; charset=iso-8859-1"});
    types.set(crawl::ChannelOthers, "127.0.0.1:8080/data.bin", {"\"e\"", {}, "application/json"});
    QVERIFY(types.save(site));
}

} // namespace

// Fetches a prepared copy over loopback from a server living in the same thread, so an answer
// arrives only while a test runs the event loop. Most tests share one server and one copy made in
// initTestCase; a test that changes the copy's records puts them back. The time-outs and the taken
// port are tried with further servers, and Browse with a site and copy of its own.
class TestCopyServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_site;
    // Declared after m_root and so destroyed before it: the folder is still there while the server
    // is taken down.
    std::unique_ptr<serve::CopyServer> m_server;

private Q_SLOTS:
    // Qt Test runs this once before the tests and skips them if it fails, so they can use m_server
    // without checking it.
    void initTestCase()
    {
        m_site = m_root.path() + "/site";
        makeCopy(m_root.path(), m_site);
        m_server = std::make_unique<serve::CopyServer>(m_site, "http://127.0.0.1:8080/docs/");
        // No time-out here ends a connection the tests wait on: a close they see is the
        // server's answer to the request (the time-outs are tried on a server of their own).
        serve::HttpLimits patient;
        // Ten minutes, against the one minute the tests wait at most for a close.
        patient.headMs = patient.idleMs = 600000;
        m_server->setLimits(patient);
        QString error;
        // Port 0 lets the system choose a free one, so test runs side by side do not collide; the
        // tests ask port() for the number.
        QVERIFY2(m_server->listenOnLoopback(0, &error), qPrintable(error));
        QVERIFY(m_server->port() != 0);
        // The path comes from the start URL, the port from the socket that listens: the 8080 of
        // the original address lives on in the folder's name, not in the address served.
        QCOMPARE(m_server->startPageUrl(), QStringLiteral("http://127.0.0.1:%1/docs/").arg(m_server->port()));
        QVERIFY(m_server->copy().hasStartPage());
    }

    void answersFromTheCopy_data()
    {
        // An empty body column turns off the checks of body and type, as for the redirects and the
        // pages that are missing.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");        // a part of it, for 200
        QTest::addColumn<QByteArray>("contentType"); // for 200
        QTest::addColumn<QByteArray>("location");    // for 302
        const QByteArray html = "text/html";
        QTest::newRow("start page") << QByteArray("/docs/") << 200 << QByteArray("docs start") << html << QByteArray();
        QTest::newRow("its saved name") << QByteArray("/docs/index.htm") << 200 << QByteArray("docs start") << html
                                        << QByteArray();
        // The redirect matters for relative links: a browser resolves "a.htm" to /a.htm from
        // /docs, but to /docs/a.htm from /docs/.
        QTest::newRow("folder without its slash") << QByteArray("/docs") << 302 << QByteArray() << QByteArray()
                                                  << QByteArray("/docs/");
        QTest::newRow("page saved as a folder") << QByteArray("/about") << 302 << QByteArray() << QByteArray()
                                                << QByteArray("/about/");
        QTest::newRow("that folder") << QByteArray("/about/") << 200 << QByteArray("about page") << html << QByteArray();
        QTest::newRow("root leads to the start page") << QByteArray("/") << 302 << QByteArray() << QByteArray()
                                                      << QByteArray("/docs/");
        QTest::newRow("query page, recorded type") << QByteArray("/p.php?id=2") << 200 << QByteArray("query page two")
                                                   << QByteArray("text/html; charset=iso-8859-1") << QByteArray();
        // %3F is a question mark that belongs to the path, so this request has no query and names
        // the file on disk directly. The recorded type still has to be found, although it is
        // stored under the URL.
        QTest::newRow("query page by its saved name")
            << QByteArray("/p.php%3Fid=2.htm") << 200 << QByteArray("query page two")
            << QByteArray("text/html; charset=iso-8859-1") << QByteArray();
        // Only the query differs from a page that was copied; its file must not stand in for this
        // one.
        QTest::newRow("query page not copied") << QByteArray("/p.php?id=3") << 404 << QByteArray() << QByteArray()
                                               << QByteArray();
        QTest::newRow("file with a query") << QByteArray("/docs/theme.css?v=3") << 200 << QByteArray("color: red")
                                           << QByteArray("text/css") << QByteArray();
        // By its name alone this file would be application/octet-stream, which
        // recordedTypesFollowTheFile sees once the records are gone.
        QTest::newRow("recorded type beats the name") << QByteArray("/data.bin") << 200 << QByteArray("\"a\": 1")
                                                      << QByteArray("application/json") << QByteArray();
        QTest::newRow("type from the name") << QByteArray("/img/a.png") << 200 << QByteArray("PNG")
                                            << QByteArray("image/png") << QByteArray();
        // %25 decodes to a percent sign, so %2520 becomes the %20 in the folder's name. Decoding a
        // second time would look for a folder with a space and miss it.
        QTest::newRow("escaped folder by its saved name")
            << QByteArray("/Mixed%2520Case/a.htm") << 200 << QByteArray("escaped folder") << html << QByteArray();
        // This path decodes to "Mixed Case", which is not on disk. The server leads to the saved
        // name, with its percent sign escaped again in Location.
        QTest::newRow("escaped folder by its URL") << QByteArray("/Mixed%20Case/a.htm") << 302 << QByteArray()
                                                   << QByteArray() << QByteArray("/Mixed%2520Case/a.htm");
        QTest::newRow("other host by its folder") << QByteArray("/127.0.0.2/img/c.png") << 200 << QByteArray("PNG")
                                                  << QByteArray("image/png") << QByteArray();
        // The start host can be reached both ways, from the root and by its folder, with the same
        // page in answer.
        QTest::newRow("start host by its folder") << QByteArray("/127.0.0.1:8080/docs/") << 200
                                                  << QByteArray("docs start") << html << QByteArray();
        QTest::newRow("page the site lacked") << QByteArray("/gone.htm") << 404 << QByteArray("has no such page")
                                              << html << QByteArray();
        QTest::newRow("page the site failed") << QByteArray("/broken.htm") << 500 << QByteArray("the site failed")
                                              << html << QByteArray();
        // Unlike gone.htm, this page has neither a file nor an entry, so just the status is
        // checked.
        QTest::newRow("missing page") << QByteArray("/nothing.htm") << 404 << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("missing on another host") << QByteArray("/127.0.0.2/img/none.png") << 404 << QByteArray()
                                                 << QByteArray() << QByteArray();
    }

    void answersFromTheCopy()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, location);
        // The request goes out with the target untouched, and the reply is returned once the
        // exchange ended, whole or not; hence the check of complete before anything else.
        const HttpReply r = httpGet(m_server->port(), target);
        QVERIFY2(r.complete, target.constData());
        QCOMPARE(r.status, status);
        if (!body.isEmpty()) {
            QVERIFY2(r.body.contains(body), r.body.left(200).constData());
            // Compared whole, so a charset added to a type taken from the name would fail here as
            // well.
            QCOMPARE(r.header("content-type"), contentType);
        }
        if (status == 302)
            QCOMPARE(r.header("location"), location);
    }

    // Nothing but the copy's own files, however the path is written.
    void refusesWhatLiesOutside_data()
    {
        QTest::addColumn<QByteArray>("target");
        // The forms differ in which step they try: plain dots, encoded dots, encoded slashes and
        // backslashes, a double escape (%252e decodes to %2e, which must stay a name), links, a
        // leading host folder and an encoded zero byte. The .dat files and /secret.txt lie one
        // level above the host's folder.
        for (const char *t : {"/../secret.txt", "/../../secret.txt", "/docs/../../../secret.txt", "/%2e%2e/secret.txt",
                              "/%2E%2E/%2E%2E/secret.txt", "/.%2e/.%2e/.%2e/secret.txt", "/docs/..%2f..%2f..%2fsecret.txt",
                              "/..%2F..%2F..%2Fsecret.txt", "/docs/%2e%2e%2f%2e%2e%2f%2e%2e%2fsecret.txt",
                              "/..%5c..%5c..%5csecret.txt", "/%252e%252e/%252e%252e/secret.txt", "/link.txt",
                              "/linkdir/secret.txt", "/rootlink.txt", "/secret.txt", "/%2e%2e/secret.txt", "/data2.dat",
                              "/%2e%2e/data2.dat",
                              "/127.0.0.1:8080/../data2.dat", "/127.0.0.1:8080/%2e%2e/data2.dat",
                              "/%2e%2e%2fdata2.dat", "//data2.dat", "/./../data2.dat", "/docs/%00/../../../secret.txt",
                              "/validators.dat", "/%2e%2e/validators.dat"})
            QTest::newRow(t) << QByteArray(t);
    }

    void refusesWhatLiesOutside()
    {
        QFETCH(QByteArray, target);
        // The status stays 0 when the connection ends before a whole head came, which is the "no
        // answer at all" accepted below.
        const HttpReply r = httpGet(m_server->port(), target);
        // Refused: not found, or (malformed for the request parser) no answer at all.
        QVERIFY2(r.status == 404 || r.status == 400 || (r.status == 0 && r.body.isEmpty()),
                 qPrintable(QString::number(r.status)));
        QVERIFY(!r.body.contains("SECRET"));
        QVERIFY(!r.body.contains("Error 404")); // data2.dat's text
    }

    void answersOnlyItsOwnName_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("status");
        QTest::newRow("its address") << QByteArray("127.0.0.1:%1") << 200;
        QTest::newRow("localhost") << QByteArray("localhost:%1") << 200;
        QTest::newRow("a name pointed at loopback") << QByteArray("attacker.example:%1") << 421;
        QTest::newRow("another port") << QByteArray("127.0.0.1:1") << 421;
    }

    void answersOnlyItsOwnName()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        host.replace("%1", QByteArray::number(m_server->port()));
        const HttpReply r = httpGet(m_server->port(), "/docs/", "GET", host);
        QCOMPARE(r.status, status);
        // Checks both directions: the page is there with 200, and a refusal carries none of it.
        QCOMPARE(r.body.contains("docs start"), status == 200);
    }

    void headAndOtherMethods()
    {
        const HttpReply head = httpGet(m_server->port(), "/img/a.png", "HEAD");
        QCOMPARE(head.status, 200);
        // HEAD has to announce the length GET would send, here 2009 bytes, though no body follows.
        QCOMPARE(head.header("content-length").toLongLong(), picture(-1).size());
        QCOMPARE(head.header("content-type"), QByteArray("image/png"));
        QVERIFY(head.body.isEmpty());
        const HttpReply post = httpGet(m_server->port(), "/docs/", "POST");
        QCOMPARE(post.status, 405);
        // A 405 answer has to name the methods that are allowed.
        QCOMPARE(post.header("allow"), QByteArray("GET, HEAD"));
    }

    void largeFileArrivesWhole()
    {
        const HttpReply r = httpGet(m_server->port(), "/big.zip");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-type"), QByteArray("application/zip"));
        QVERIFY(r.complete);
        // complete, checked above, says that as many bytes came as Content-Length announced; this
        // says they are the right ones.
        QVERIFY(r.body == readFile(m_site + "/127.0.0.1:8080/big.zip"));
    }

    // A page with a hundred pictures: every one asked for at once, every one answered whole.
    void hundredRequestsAtOnce()
    {
        // Each exchange connects in its constructor but makes progress only in the event loop, so
        // the requests are under way together once waitForAll runs it. They are held by pointer
        // because a QObject cannot be moved when the vector grows.
        std::vector<std::unique_ptr<HttpExchange>> exchanges;
        for (int i = 0; i < 100; ++i)
            exchanges.push_back(std::make_unique<HttpExchange>(m_server->port(),
                                                               QByteArray("/img/p") + QByteArray::number(i) + ".png"));
        // The large file streams meanwhile; it holds up no one.
        exchanges.push_back(std::make_unique<HttpExchange>(m_server->port(), "/big.zip"));
        testsupport::waitForAll(exchanges);
        for (int i = 0; i < 100; ++i) {
            const HttpReply &r = exchanges[size_t(i)]->reply();
            QVERIFY2(r.complete && r.status == 200, qPrintable(QString::number(i)));
            QVERIFY2(r.body == picture(i), qPrintable(QString::number(i)));
            QCOMPARE(r.header("content-type"), QByteArray("image/png"));
        }
        // The large file was added last, so back() is its exchange and the indexes 0 to 99 match
        // the pictures.
        QVERIFY(exchanges.back()->reply().complete);
        QCOMPARE(exchanges.back()->reply().body.size(), QFileInfo(m_site + "/127.0.0.1:8080/big.zip").size());
    }

    // Requests no browser sends, and the connection each leaves: a head over 64 KB is refused
    // with 431 after no more than that was read, a close asked for (or implied: HTTP/1.0, a
    // body never read) ends the connection after the answer, and the absolute form is
    // answered by whom its own authority names, not its Host field.
    void requestsOnTheWire_data()
    {
        // PORT is replaced in the test itself. A row with closes false also has a second request
        // sent on the same connection.
        QTest::addColumn<QByteArray>("request"); // PORT stands for the server's port
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // a part of it
        QTest::addColumn<bool>("closes");
        const QByteArray host = "Host: 127.0.0.1:PORT\r\n";
        const QByteArray get = "GET /docs/ HTTP/1.1\r\n" + host;
        // One field far over the bound; the next two rows pass it with many small fields and with
        // the request line, so the bound has to count the head as a whole.
        QTest::newRow("header field of 4 MB")
            << get + "X-Filler: " + QByteArray(4 * 1024 * 1024, 'a') + "\r\n\r\n" << 431 << QByteArray() << true;
        QByteArray fields;
        // Each field is about 12 bytes, but together they come to 248890, well over the 65536 of
        // 64 KB.
        for (int i = 0; i < 20000; ++i)
            fields += "X-F" + QByteArray::number(i) + ": a\r\n";
        QTest::newRow("twenty thousand fields") << get + fields + "\r\n" << 431 << QByteArray() << true;
        QTest::newRow("request line of 1 MB") << "GET /docs/?" + QByteArray(1024 * 1024, 'q') + " HTTP/1.1\r\n" + host
                + "\r\n" << 431 << QByteArray() << true;
        // 60000 bytes of filler and less than a hundred for the rest stay under 65536, so the size
        // alone must not refuse it.
        QTest::newRow("head just within the bound")
            << get + "X-Filler: " + QByteArray(60000, 'a') + "\r\n\r\n" << 200 << QByteArray("docs start") << false;
        QTest::newRow("kept by default") << get + "\r\n" << 200 << QByteArray("docs start") << false;
        QTest::newRow("Connection: close") << get + "Connection: close\r\n\r\n" << 200 << QByteArray("docs start") << true;
        // The field is a list and its options ignore case: "Close" counts though it comes second.
        QTest::newRow("close among other options")
            << get + "Connection: TE, Close\r\n\r\n" << 200 << QByteArray("docs start") << true;
        QTest::newRow("HTTP/1.0") << "GET /docs/ HTTP/1.0\r\n" + host + "\r\n" << 200 << QByteArray("docs start") << true;
        QTest::newRow("HTTP/1.0 kept alive") << "GET /docs/ HTTP/1.0\r\n" + host + "Connection: keep-alive\r\n\r\n"
                                             << 200 << QByteArray("docs start") << false;
        // The five bytes stay unread on the connection and would be taken for the start of the
        // next request, so it has to end after the answer.
        QTest::newRow("a body is never read")
            << get + "Content-Length: 5\r\n\r\nhello" << 200 << QByteArray("docs start") << true;
        QTest::newRow("POST") << "POST /docs/ HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc" << 405
                              << QByteArray("Only GET and HEAD") << true;
        QTest::newRow("bare line feeds") << QByteArray("GET /docs/ HTTP/1.1\nHost: 127.0.0.1:PORT\n\n") << 200
                                         << QByteArray("docs start") << false;
        QTest::newRow("empty lines first") << "\r\n\r\n" + get + "\r\n" << 200 << QByteArray("docs start") << false;
        // A refused authority leaves the connection usable, since the request itself was well
        // formed and its end is known. Malformed requests further down end it.
        QTest::newRow("absolute form to another host")
            << "GET http://other.host/docs/ HTTP/1.1\r\n" + host + "\r\n" << 421 << QByteArray() << false;
        QTest::newRow("absolute form to another port")
            << "GET http://127.0.0.1:1/docs/ HTTP/1.1\r\n" + host + "\r\n" << 421 << QByteArray() << false;
        QTest::newRow("absolute form with a user")
            << "GET http://me@127.0.0.1:PORT/docs/ HTTP/1.1\r\n" + host + "\r\n" << 421 << QByteArray() << false;
        QTest::newRow("absolute form, https")
            << "GET https://127.0.0.1:PORT/docs/ HTTP/1.1\r\n" + host + "\r\n" << 421 << QByteArray() << false;
        // The Host field names another server here and is overruled by the authority in the
        // request line, the reverse of the rows above.
        QTest::newRow("absolute form to this server")
            << QByteArray("GET http://127.0.0.1:PORT/docs/ HTTP/1.1\r\nHost: other.host\r\n\r\n") << 200
            << QByteArray("docs start") << false;
        // Scheme and host name ignore case, so this still means localhost.
        QTest::newRow("absolute form to localhost")
            << QByteArray("GET HTTP://LocalHost:PORT/about/ HTTP/1.1\r\nHost: other.host\r\n\r\n") << 200
            << QByteArray("about page") << false;
        QTest::newRow("absolute form with a query")
            << "GET http://127.0.0.1:PORT/p.php?id=2 HTTP/1.1\r\n" + host + "\r\n" << 200 << QByteArray("query page two")
            << false;
        // No path counts as "/", which redirects to the start page.
        QTest::newRow("absolute form without a path")
            << "GET http://127.0.0.1:PORT HTTP/1.1\r\n" + host + "\r\n" << 302 << QByteArray() << false;
        // HTTP/1.1 requires exactly one Host field; none and two are both malformed, even when the
        // first of the two is right.
        QTest::newRow("no Host") << QByteArray("GET /docs/ HTTP/1.1\r\n\r\n") << 400 << QByteArray() << true;
        QTest::newRow("two Hosts") << get + "Host: other.host\r\n\r\n" << 400 << QByteArray() << true;
        QTest::newRow("folded field") << get + "X-A: a\r\n b\r\n\r\n" << 400 << QByteArray() << true;
        QTest::newRow("space before a colon")
            << QByteArray("GET /docs/ HTTP/1.1\r\nHost : 127.0.0.1:PORT\r\n\r\n") << 400 << QByteArray() << true;
        QTest::newRow("not a request line") << "GET /docs/\r\n" + host + "\r\n" << 400 << QByteArray() << true;
        QTest::newRow("HTTP/2.0") << "GET /docs/ HTTP/2.0\r\n" + host + "\r\n" << 505 << QByteArray() << true;
    }

    void requestsOnTheWire()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, closes);
        const QByteArray port = QByteArray::number(m_server->port());
        request.replace("PORT", port);
        // Has to exist before the request is sent, since a spy records only what is emitted after
        // it was made.
        QSignalSpy answered(m_server.get(), &serve::CopyServer::answered);
        RawConnection c(m_server->port());
        c.send(request);
        // Either a whole answer or a close ends the wait. The next line then tells a connection
        // dropped without an answer from an answered one and shows what did arrive.
        QTRY_VERIFY_WITH_TIMEOUT(!c.replies().isEmpty() || c.closed(), 60000);
        QVERIFY2(!c.replies().isEmpty(), c.received().left(200).constData());
        const HttpReply first = c.replies().first();
        QCOMPARE(first.status, status);
        QVERIFY2(first.body.contains(body), first.body.left(200).constData());
        QCOMPARE(answered.size(), 1); // listed by -v, refusals too
        QCOMPARE(answered.first().at(0).toInt(), status);
        if (closes) {
            QCOMPARE(first.header("connection").toLower(), QByteArray("close"));
            QTRY_VERIFY_WITH_TIMEOUT(c.closed(), 60000);
            // Counted after the close, when nothing more can come: bytes left over, such as the
            // "hello" of an unread body, must not have drawn a second answer.
            QCOMPARE(c.replies().size(), 1);
        } else {
            // The connection answers the next request.
            QVERIFY(!c.closed());
            // This request asks for the close itself, so closed() tells that both answers are in.
            c.send("GET /about/ HTTP/1.1\r\nHost: localhost:" + port + "\r\nConnection: close\r\n\r\n");
            QTRY_VERIFY_WITH_TIMEOUT(c.closed(), 60000);
            QCOMPARE(c.replies().size(), 2);
            QCOMPARE(c.replies().at(1).status, 200);
            QVERIFY(c.replies().at(1).body.contains("about page"));
        }
    }

    // Requests sent one after another without waiting are answered in order, a large file
    // streamed before the next answer begins.
    void pipelinedRequestsAnsweredInOrder()
    {
        // Ends with the empty line that finishes a head, so it must come last in each request; the
        // Connection field of the final one stands before it for that reason.
        const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(m_server->port()) + "\r\n\r\n";
        RawConnection c(m_server->port());
        c.send("GET /img/p1.png HTTP/1.1\r\n" + host + "GET /big.zip HTTP/1.1\r\n" + host
               + "HEAD /img/a.png HTTP/1.1\r\n" + host + "GET /nothing.htm HTTP/1.1\r\n" + host
               + "GET /docs/ HTTP/1.1\r\nConnection: close\r\n" + host);
        QTRY_VERIFY_WITH_TIMEOUT(c.closed(), 60000);
        // The third flag marks the HEAD request. Its answer announces 2009 bytes that never
        // follow; without the flag, replies() would take the next answers for its body and the
        // count would be wrong.
        const QList<HttpReply> r = c.replies({false, false, true, false, false});
        QCOMPARE(r.size(), 5);
        QCOMPARE(r[0].status, 200);
        QVERIFY(r[0].body == picture(1));
        QCOMPARE(r[1].status, 200);
        QVERIFY(r[1].body == readFile(m_site + "/127.0.0.1:8080/big.zip"));
        QCOMPARE(r[2].status, 200);
        QCOMPARE(r[2].header("content-length").toLongLong(), picture(-1).size());
        QCOMPARE(r[3].status, 404);
        QCOMPARE(r[4].status, 200);
        QVERIFY(r[4].body.contains("docs start"));
    }

    // A client sending a large head holds no one up; once it passes the bound it is refused.
    void othersAnsweredWhileAHeadArrives()
    {
        RawConnection hostile(m_server->port());
        // No empty line ends this head, so the server must keep waiting for the rest; it is still
        // below the 64 KB bound.
        const QByteArray start = "GET /docs/ HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_server->port())
            + "\r\nX-Filler: " + QByteArray(60000, 'a');
        hostile.send(start);
        // Waits until the system has taken the bytes, so that the head is on its way before the
        // other requests start.
        QTRY_COMPARE_WITH_TIMEOUT(hostile.written(), qint64(start.size()), 60000);
        for (int i = 0; i < 10; ++i) {
            const HttpReply r = httpGet(m_server->port(), "/img/p" + QByteArray::number(i) + ".png");
            QCOMPARE(r.status, 200);
            QVERIFY(r.body == picture(i));
        }
        // The unfinished head has drawn neither an answer nor a close up to here. The long limits
        // set in initTestCase keep a 408 from interfering.
        QVERIFY(!hostile.closed());
        QVERIFY(hostile.received().isEmpty());
        // Passes the bound many times over, still without an end to the head: the refusal must
        // come from the size alone.
        hostile.send(QByteArray(8 * 1024 * 1024, 'a'));
        QTRY_VERIFY_WITH_TIMEOUT(hostile.closed(), 60000);
        QCOMPARE(hostile.replies().size(), 1);
        QCOMPARE(hostile.replies().first().status, 431);
    }

    // A head must arrive whole within its time, however it trickles in; a connection with no
    // request under way is closed when idle. Short times on a server of its own.
    void timeOuts_data()
    {
        // Each row sets one limit to 200 ms and the other to ten minutes, so the close can be put
        // down to the short one.
        QTest::addColumn<int>("headMs");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("trickle"); // one more byte of a header field every few ms
        QTest::addColumn<QList<int>>("statuses");
        QTest::newRow("one byte, then silence") << 200 << 600000 << QByteArray("G") << false << QList<int>{408};
        // A byte comes every 10 ms, so a timer started anew by each byte would never reach 200 ms.
        // The 408 shows that the time counts for the head as a whole.
        QTest::newRow("a byte at a time") << 200 << 600000 << QByteArray("GET /docs/ HTTP/1.1\r\nX-Slow: ") << true
                                          << QList<int>{408};
        // An idle connection is closed without a 408: the answer to the one request is all that
        // was sent, and in the next row nothing at all.
        QTest::newRow("idle after an answer") << 600000 << 200 << QByteArray("GET /docs/ HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n")
                                              << false << QList<int>{200};
        QTest::newRow("never a request") << 600000 << 200 << QByteArray() << false << QList<int>{};
    }

    void timeOuts()
    {
        QFETCH(int, headMs);
        QFETCH(int, idleMs);
        QFETCH(QByteArray, sent);
        QFETCH(bool, trickle);
        QFETCH(QList<int>, statuses);
        serve::CopyServer server(m_site, "http://127.0.0.1:8080/docs/");
        serve::HttpLimits limits;
        limits.headMs = headMs;
        limits.idleMs = idleMs;
        server.setLimits(limits);
        QVERIFY(server.listenOnLoopback(0));
        RawConnection c(server.port());
        c.send(sent.replace("PORT", QByteArray::number(server.port())));
        QTimer dribble;
        // The timer is declared after the connection it writes to and is destroyed first.
        QObject::connect(&dribble, &QTimer::timeout, &c, [&] { c.send("a"); });
        if (trickle)
            dribble.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(c.closed(), 60000);
        dribble.stop();
        QList<int> got;
        for (const HttpReply &r : c.replies())
            got << r.status;
        // Compares the whole list, so an extra answer fails as much as a wrong status.
        QCOMPARE(got, statuses);
    }

    // An Update while the copy is served: the types it recorded apply from the next request.
    void recordedTypesFollowTheFile()
    {
        // Kept to put the file back at the end, since the server and its copy are shared with the
        // other tests.
        const QByteArray saved = readFile(crawl::ValidatorStore::filePath(m_site));
        crawl::ValidatorStore types;
        // Loading first keeps the other record, that of p.php?id=2, in the file saved below.
        types.load(m_site);
        // The new type is ten characters longer than application/json, which gives the file the
        // changed size the comment below counts on.
        types.set(crawl::ChannelOthers, "127.0.0.1:8080/data.bin", {"\"e\"", {}, "application/x-changed+json"});
        QVERIFY(types.save(m_site));
        // A file's time may not change within the same second; its size does. A read that
        // took long (a loaded machine, the sanitizer build) is repeated only after a pause,
        // so the new types are waited for.
        QTRY_COMPARE_WITH_TIMEOUT(httpGet(m_server->port(), "/data.bin").header("content-type"),
                                  QByteArray("application/x-changed+json"), 60000);
        // Without any records the type comes from the name again. This also shows that the server
        // does not hold on to what it had read.
        QVERIFY(QFile::remove(crawl::ValidatorStore::filePath(m_site)));
        QTRY_COMPARE_WITH_TIMEOUT(httpGet(m_server->port(), "/data.bin").header("content-type"),
                                  QByteArray("application/octet-stream"), 60000);
        writeFile(crawl::ValidatorStore::filePath(m_site), saved);
        QTRY_COMPARE_WITH_TIMEOUT(httpGet(m_server->port(), "/data.bin").header("content-type"),
                                  QByteArray("application/json"), 60000);
    }

    void takenPortIsReported()
    {
        serve::CopyServer second(m_site, "http://127.0.0.1:8080/docs/");
        QString error;
        // The shared server still listens on this port, so the second must fail, with a message
        // that names the port.
        QVERIFY(!second.listenOnLoopback(m_server->port(), &error));
        QVERIFY2(error.contains(QString::number(m_server->port())) && error.contains("in use"), qPrintable(error));
    }

    // Browse starts the server of the selected site's copy and opens its start page's
    // address; a browser that cannot be started leaves a message with that address.
    void browseOpensTheServedStartPage()
    {
        catalogue::makeDirs(catalogue::appDataFolder());
        catalogue::SiteCatalogue sites;
        sites.loadSites();
        // The same start URL as in makeCopy, so that the host folder and start page the engine
        // looks for are those in the copy.
        QVERIFY(sites.appendSite("served", "1", "http://127.0.0.1:8080/docs/"));
        sites.loadSites();
        const QString folder = catalogue::siteFolder("served");
        // The copy goes where the catalogue keeps this site, while the files meant to lie outside
        // it go under a root apart from the shared one.
        makeCopy(m_root.path() + "/browse", folder);
        QVERIFY(catalogue::saveSiteSettings(folder + "/data.dat", catalogue::SiteSettings()));
        engine::CrawlEngine engine(&sites);
        QVERIFY(engine.selectSite(sites.findByName("served")));
        // Gives the engine the start page as a finished entry, in place of a crawl.
        engine.queue(crawl::ChannelPages)->reset({{"127.0.0.1:8080/docs/", QString(), crawl::state::Yes, 1}});

        QStringList opened;
        int result = 42; // started
        // Stands in for starting a browser and records what would be opened. It reads result by
        // reference, so a later assignment decides the next call: 42 counts as started, 31 as
        // failed.
        const auto previous = desktop::setExecuteFunction(
            [&](const QString &verb, const QString &target, const QString &, const QString &) {
                opened << verb + ' ' + target;
                return result;
            });
        QStringList messages;
        const auto previousHandler = catalogue::setMessageHandler([&](const QString &t) { messages << t; });

        engine.browse();
        QCOMPARE(opened.size(), 1);
        // Anchored at both ends, so the whole call is checked: the verb, the loopback address and
        // the path. The port is captured because the system chose it.
        const QRegularExpressionMatch m =
            QRegularExpression("^open http://127\\.0\\.0\\.1:(\\d+)/docs/$").match(opened.first());
        QVERIFY2(m.hasMatch(), qPrintable(opened.first()));
        const quint16 port = quint16(m.captured(1).toUInt());
        // The address handed to the browser is fetched for real, which shows that the server
        // already listens when it is opened.
        const HttpReply page = httpGet(port, "/docs/");
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("docs start"));
        QVERIFY(messages.isEmpty());

        // The same server again, and the address in the message when no browser opens it.
        result = 31;
        engine.browse();
        QCOMPARE(opened.size(), 2);
        // The same address, port included: a second Browse uses the running server instead of
        // starting another.
        QCOMPARE(opened.last(), opened.first());
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(QStringLiteral("http://127.0.0.1:%1/docs/").arg(port)),
                 qPrintable(messages.first()));

        // A copy without its start page opens from disk as before, which names the file.
        result = 42;
        // The server from the calls above still runs, so the change of target below comes from the
        // missing start page alone.
        QVERIFY(QFile::remove(folder + "/127.0.0.1:8080/docs/index.htm"));
        engine.browse();
        QCOMPARE(opened.size(), 3);
        QVERIFY2(opened.last().contains(folder + "/127.0.0.1:8080/docs/index.htm"), qPrintable(opened.last()));

        // Both replacements refer to local variables of this function and must not stay in place
        // after it returns.
        desktop::setExecuteFunction(previous);
        catalogue::setMessageHandler(previousHandler);
    }
};

TB_TEST_MAIN(QCoreApplication, TestCopyServer)
#include "test_copyserver.moc"
