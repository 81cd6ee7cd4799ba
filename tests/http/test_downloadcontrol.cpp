// The transfer engine against scripted loopback peers: the requests, where the response
// breaks into chunks, redirects, kept connections, silence, failures and the end of every
// transfer. Hostile peers have their own suite (test_hostileserver.cpp).
#include "http/curlmulti.h"
#include "http/downloadcontrol.h"
#include "scriptedserver.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using http::DownloadControl;

// Lets QVariant carry a list of scripts, which addColumn and QFETCH need for the "scripts" columns
// below. Qt wants this macro at global scope, so it stands outside the namespace and ahead of the
// first use of the type.
Q_DECLARE_METATYPE(QList<Script>)

namespace
{
// The plainest whole answer, 43 bytes: 38 of head and 5 of body. It promises no keep-alive and is
// HTTP/1.0, so a client does not count on the connection after it. Many tests below compare
// against its head and its body "hello".
const QByteArray ok5 = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
// What the result text holds of a response: its status line and fields, and the blank line.
QByteArray headOf(const QByteArray &response)
{
    // The search finds the first blank line, and the 4 added bytes keep that blank line in the
    // result. For ok5 the match is at 34, so the head is the first 38 bytes. Text without a blank
    // line comes back whole.
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? response : response.left(end + 4);
}
// Built from ok5 when the program starts, so it must stay below it: globals of one source file are
// initialised in the order they are written.
const QByteArray ok5Head = headOf(ok5);

// Gives a missing or unreadable file a text of its own, so that a test can tell "nothing was
// saved" from "an empty file was saved".
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Drives one transfer engine, sometimes several, against small servers on loopback that play a
// fixed script. A test builds the server first, since its port is known only then, starts a
// transfer with downloadFile and lets the event loop run until transferEnded arrives. That signal
// carries the caller's number and the result text, while the body is looked for on disk or in
// memory. A transfer stays in state 1 after its end until closeState releases the control for the
// next one. Many tests then wait past the idle limit to prove that no second end follows.
class TestDownloadControl : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Counts up for the whole run and is never set back, so no two transfers share a file by
    // accident and a file left by one data row cannot satisfy the check of another.
    int m_fileNo = 0;
    // The number is raised before use, so the first name is f1.bin. Each call yields a new name; a
    // test that needs the path again must keep it in a variable.
    QString nextFile() { return m_dir.filePath(QStringLiteral("f%1.bin").arg(++m_fileNo)); }

    // A control with a short idle timer (50 ms x 16) so silence ends quickly.
    std::unique_ptr<DownloadControl> makeControl()
    {
        // 16 ticks of 50 ms make 800 ms of silence before a time-out. The waits of 900 to 1300 ms
        // further down are chosen to outlast it; whoever raises these numbers must raise those
        // waits too.
        auto c = std::make_unique<DownloadControl>();
        c->setIdleTimeout(50, 16);
        return c;
    }

private Q_SLOTS:
    // Each row gives a URL, one script per expected connection, and what must come out: result
    // text, saved body, request lines in order and the byte count. {host} stands for the server's
    // address, which transfer() fills in once the server has its port.
    void transfer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QList<Script>>("scripts");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArrayList>("requestLines");
        QTest::addColumn<int>("bytes");

        const QByteArray redirectAbs = "HTTP/1.0 302 Found\r\nContent-Length: 5\r\n"
                                       "Location: http://127.0.0.1:{port}/final.htm\r\n\r\nmoved";
        // No Content-Length here, so the body runs up to the close of the connection: 10 bytes.
        // The redirect rows expect exactly these 10, which shows that bodies of earlier hops are
        // neither saved nor counted.
        const QByteArray final = "HTTP/1.0 200 OK\r\n\r\nfinal body";
        const QByteArray finalHead = headOf(final);
        // Expected request lines are written as HTTP/1.1 throughout; transfer() brings a line sent
        // as HTTP/1.0 to the same form before it compares.
        auto line = [](const char *path) { return "GET " + QByteArray(path) + " HTTP/1.1"; };

        QTest::newRow("200, header and body in one chunk")
            << "http://{host}/page.htm" << QList<Script>{{ok5, "<close>"}} << ok5Head
            << QByteArray("hello") << QByteArrayList{line("/page.htm")} << 5;
        // The first cut falls inside the name Content-Length, so a parser that looked at each
        // chunk alone would lose the field. The result must equal that of the unsplit response.
        QTest::newRow("header split over two chunks before the body")
            << "http://{host}/page.htm"
            << QList<Script>{{"HTTP/1.0 200 OK\r\nCont", "<pause>", "ent-Length: 5\r\n\r\n",
                              "<pause>", "hello", "<close>"}}
            << ok5Head << QByteArray("hello") << QByteArrayList{line("/page.htm")} << 5;
        // The first chunk ends in CR LF CR and the next begins with the last LF, followed at once
        // by "hel". The end of the head has to be recognised across the cut, and the three bytes
        // behind it belong to the body.
        QTest::newRow("blank line split 3+1 across chunks")
            << "http://{host}/page.htm"
            << QList<Script>{{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r", "<pause>", "\nhel",
                              "<pause>", "lo", "<close>"}}
            << ok5Head << QByteArray("hello") << QByteArrayList{line("/page.htm")} << 5;
        // Here the first chunk ends after a complete field line, which looks like a finished line
        // but not yet a finished head. The second chunk opens with the empty line and carries the
        // whole body.
        QTest::newRow("blank line split 2+2 across chunks")
            << "http://{host}/page.htm"
            << QList<Script>{{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n", "<pause>", "\r\nhello",
                              "<close>"}}
            << ok5Head << QByteArray("hello") << QByteArrayList{line("/page.htm")} << 5;
        // Three pieces of 2 bytes add up to 6. With no declared length the close is the regular
        // end of the body, so the result bears no error mark.
        QTest::newRow("no Content-Length, body in pieces up to the close")
            << "http://{host}/p.htm"
            << QList<Script>{{"HTTP/1.0 200 OK\r\n\r\nab", "<pause>", "cd", "<pause>", "ef",
                              "<close>"}}
            << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << QByteArray("abcdef")
            << QByteArrayList{line("/p.htm")} << 6;
        // A status other than success puts a DLERROR line with its number before the head in the
        // result text, yet the 9 bytes of the page are still saved and counted. A conditional
        // request treats such a page differently, see conditionalRequestKeepsTheOldCopy.
        QTest::newRow("404 with a body keeps the body")
            << "http://{host}/gone.htm"
            << QList<Script>{{"HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
                              "<close>"}}
            << QByteArray("DLERROR 404\r\nHTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\n")
            << QByteArray("not found") << QByteArrayList{line("/gone.htm")} << 9;
        // The Location field alone does not make a redirect; the status has to be one that
        // redirects. One request goes out, and as a 304 has no body, no file appears.
        QTest::newRow("304 is not followed")
            << "http://{host}/c.css"
            << QList<Script>{{"HTTP/1.0 304 Not Modified\r\nLocation: /elsewhere\r\n\r\n",
                              "<close>"}}
            << QByteArray(
                   "DLERROR 304\r\nHTTP/1.0 304 Not Modified\r\nLocation: /elsewhere\r\n\r\n")
            << QByteArray("<missing>") << QByteArrayList{line("/c.css")} << 0;
        // The first connection gets the redirect and the second gets the final page, in the order
        // of the scripts. The 5 bytes "moved" must show up neither in the file nor in the count of
        // 10.
        QTest::newRow("302 to an absolute URL, its body dropped")
            << "http://{host}/start.htm"
            << QList<Script>{{redirectAbs, "<close>"}, {final, "<close>"}} << finalHead
            << QByteArray("final body")
            << QByteArrayList{line("/start.htm"), line("/final.htm")} << 10;
        QTest::newRow("302 relative Location resolves against the redirected URL")
            << "http://{host}/dir/start.htm"
            << QList<Script>{{"HTTP/1.0 302 Found\r\nLocation: next/page.htm\r\n\r\nold",
                              "<close>"},
                             {final, "<close>"}}
            << finalHead << QByteArray("final body")
            << QByteArrayList{line("/dir/start.htm"), line("/dir/next/page.htm")} << 10;
        // A leading slash starts again from the root of the same host, so /dir is gone from the
        // second request.
        QTest::newRow("302 root-relative Location")
            << "http://{host}/dir/start.htm"
            << QList<Script>{{"HTTP/1.0 302 Found\r\nLocation: /top.htm\r\n\r\n", "<close>"},
                             {final, "<close>"}}
            << finalHead << QByteArray("final body")
            << QByteArrayList{line("/dir/start.htm"), line("/top.htm")} << 10;
        // Four requests for one downloadFile and still one end. Three different redirect codes are
        // mixed, and the result text holds the head of the last response alone.
        QTest::newRow("a chain of redirects is followed to its end")
            << "http://{host}/a.htm"
            << QList<Script>{{"HTTP/1.0 302 Found\r\nLocation: /b.htm\r\n\r\nfirst", "<close>"},
                             {"HTTP/1.0 301 Moved\r\nLocation: /c.htm\r\n\r\nsecond", "<close>"},
                             {"HTTP/1.0 307 Temporary\r\nLocation: /d.htm\r\n\r\nthird", "<close>"},
                             {final, "<close>"}}
            << finalHead << QByteArray("final body")
            << QByteArrayList{line("/a.htm"), line("/b.htm"), line("/c.htm"), line("/d.htm")} << 10;
        QTest::newRow("spaces in the path")
            << "http://{host}/a dir/my page.htm" << QList<Script>{{ok5, "<close>"}} << ok5Head
            << QByteArray("hello") << QByteArrayList{line("/a%20dir/my%20page.htm")} << 5;
        // Runs of slashes are reduced to one before the request is made: //a//b.htm is asked for
        // as /a/b.htm.
        QTest::newRow("doubled slashes collapse")
            << "http://{host}//a//b.htm" << QList<Script>{{ok5, "<close>"}} << ok5Head
            << QByteArray("hello") << QByteArrayList{line("/a/b.htm")} << 5;
        // libcurl by default resolves /a/../b.htm to /b.htm before asking. This row holds the
        // engine to sending the path unchanged.
        QTest::newRow("dot segments go as written")
            << "http://{host}/a/../b.htm" << QList<Script>{{ok5, "<close>"}} << ok5Head
            << QByteArray("hello") << QByteArrayList{line("/a/../b.htm")} << 5;
        QTest::newRow("bare host asks for /")
            << "http://{host}" << QList<Script>{{ok5, "<close>"}} << ok5Head << QByteArray("hello")
            << QByteArrayList{line("/")} << 5;
        QTest::newRow("scheme in capitals")
            << "HTTP://{host}/x.htm" << QList<Script>{{ok5, "<close>"}} << ok5Head
            << QByteArray("hello") << QByteArrayList{line("/x.htm")} << 5;
        // The damaged scheme is taken as http and does not become part of the host name, so the
        // request is the same as for a well-formed URL.
        QTest::newRow("scheme missing its first letter")
            << "ttp://{host}/x.htm" << QList<Script>{{ok5, "<close>"}} << ok5Head
            << QByteArray("hello") << QByteArrayList{line("/x.htm")} << 5;
        QTest::newRow("no scheme")
            << "{host}/x.htm" << QList<Script>{{ok5, "<close>"}} << ok5Head << QByteArray("hello")
            << QByteArrayList{line("/x.htm")} << 5;
        // Sent raw, the CR LF would end the request line and turn the rest into a header field.
        // Escaped as %0D%0A it stays part of the path, and the space after the colon becomes %20.
        QTest::newRow("line breaks in the path cannot add request lines")
            << "http://{host}/a\r\nX-Extra: 1" << QList<Script>{{ok5, "<close>"}} << ok5Head
            << QByteArray("hello") << QByteArrayList{line("/a%0D%0AX-Extra:%201")} << 5;
        // A raw # would begin a fragment, which is not sent to a server, and cut the request down
        // to /a. As %23 it stays in the path, while ?, = and & keep their meaning in the query.
        QTest::newRow("query kept, a hash in the path escaped")
            << "http://{host}/a#b.htm?x=1&y=2" << QList<Script>{{ok5, "<close>"}} << ok5Head
            << QByteArray("hello") << QByteArrayList{line("/a%23b.htm?x=1&y=2")} << 5;
        // The letter U+00E9 is the two bytes C3 A9 in UTF-8, and each is escaped by itself, giving
        // caf%C3%A9.htm.
        QTest::newRow("characters beyond ASCII go as UTF-8")
            << QString::fromUtf8("http://{host}/caf\u00e9.htm") << QList<Script>{{ok5, "<close>"}}
            << ok5Head << QByteArray("hello") << QByteArrayList{line("/caf%C3%A9.htm")} << 5;
    }

    // Runs one row from start to release. The spy collects the ends, the server records the
    // requests, and both are compared after the one end has come.
    void transfer()
    {
        QFETCH(QString, url);
        QFETCH(QList<Script>, scripts);
        QFETCH(QByteArray, result);
        QFETCH(QByteArray, file);
        QFETCH(QByteArrayList, requestLines);
        QFETCH(int, bytes);

        ScriptedServer server(scripts);
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString saveFile = nextFile();
        control->downloadFile(url.replace(QLatin1String("{host}"), server.authority()), saveFile,
                              2);
        // Read before the event loop has run again, so downloadFile itself must mark the control
        // busy; it may not wait for the connection.
        QCOMPARE(control->State(), qint16(1));

        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        result.replace("{port}", QByteArray::number(server.port()));
        // The number handed to downloadFile as its last argument comes back with the end, so a
        // listener can tell whose transfer it was.
        QCOMPARE(ended.at(0).at(0).value<qint16>(), qint16(2));
        QCOMPARE(ended.at(0).at(1).toByteArray(), result);
        QCOMPARE(readFile(saveFile), file);
        QCOMPARE(control->getDownloadedBytes(), bytes);
        QCOMPARE(control->getSaveFile(), saveFile);
        // An ended transfer still holds its control: the phase says Ended but the state stays 1.
        // closeState below is what brings it to 0.
        QCOMPARE(control->State(), qint16(1));
        QCOMPARE(control->phase(), DownloadControl::Phase::Ended);

        QCOMPARE(server.requests().size(), requestLines.size());
        // A server that answered in HTTP/1.0 may be asked in HTTP/1.0 from then on.
        for (int i = 0; i < requestLines.size(); ++i) {
            // Cuts the recorded request at its first line break, leaving the request line. If it
            // ends in HTTP/1.0, the last character is turned from 0 into 1 so that one expected
            // text fits both forms.
            QByteArray got = server.requests().at(i).left(server.requests().at(i).indexOf("\r\n"));
            if (got.endsWith(" HTTP/1.0"))
                got.replace(got.size() - 1, 1, "1");
            QCOMPARE(got, requestLines.at(i));
        }

        control->closeState();
        QCOMPARE(control->State(), qint16(0));
        QTest::qWait(100);
        // Releasing the control must not send an end of its own, so the spy still holds the one
        // from before.
        QCOMPARE(ended.size(), 1);
    }

    // Update's request for a file the copy has: the validators go out as headers, and only a
    // whole 200 replaces the saved file; a 304, an error page or a value that would add a
    // header line of its own leave it (and the request) as they must be.
    void conditionalRequestKeepsTheOldCopy_data()
    {
        // The file already holds "old copy" when each row starts. The column "file" says what it
        // must hold afterwards, and an empty ifNoneMatch means that the header must be absent
        // altogether.
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("ifNoneMatch");

        QTest::newRow("304 keeps the file")
            << QByteArray("\"5f-1a\"") << QByteArray("HTTP/1.1 304 Not Modified\r\nETag: \"5f-1a\"\r\n\r\n")
            << QByteArray("old copy") << QByteArray("If-None-Match: \"5f-1a\"");
        // The server does send a 9-byte body here. It must leave neither a changed file nor a
        // .part file beside it.
        QTest::newRow("404 page is not saved over it")
            << QByteArray("\"5f-1a\"")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")
            << QByteArray("old copy") << QByteArray("If-None-Match: \"5f-1a\"");
        QTest::newRow("200 replaces it whole")
            << QByteArray("\"5f-1a\"") << ok5 << QByteArray("hello")
            << QByteArray("If-None-Match: \"5f-1a\"");
        // A validator with a line break is dropped as a whole, not cut at the break, so the
        // request has no If-None-Match line. The date is a separate value and still goes out.
        QTest::newRow("line break in a validator is not sent")
            << QByteArray("\"a\"\r\nX-Injected: 1") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n")
            << QByteArray("old copy") << QByteArray();
    }

    void conditionalRequestKeepsTheOldCopy()
    {
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, response);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, ifNoneMatch);
        const QString path = nextFile();
        {
            // The inner block closes the file before the transfer starts. Without it the old text
            // could still sit in the buffer and be written out over what the transfer saved.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old copy");
        }
        ScriptedServer server({{response, "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://%1/a.htm").arg(server.authority()), path, 2,
                              {etag, "Tue, 15 Dec 2026 10:00:00 GMT", true});
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(readFile(path), file);
        // In each row, whether the file was replaced or left alone, the working copy with the
        // .part suffix has to be gone by the time the end is reported.
        QVERIFY(!QFile::exists(path + ".part"));
        // Splitting at LF leaves a CR on every line; trimming removes it, so the lines can be
        // compared as whole texts.
        QByteArrayList got;
        for (const QByteArray &l : server.requests().value(0).split('\n'))
            got << l.trimmed();
        QVERIFY(got.contains("If-Modified-Since: Tue, 15 Dec 2026 10:00:00 GMT"));
        const bool sent = std::any_of(got.cbegin(), got.cend(),
                                      [](const QByteArray &l) { return l.startsWith("If-None-Match"); });
        // Presence is compared first, then the exact line. This way the row that expects no header
        // fails if one is sent in whatever form.
        QCOMPARE(sent, !ifNoneMatch.isEmpty());
        if (sent)
            QVERIFY(got.contains(ifNoneMatch));
        QVERIFY(!server.requests().value(0).contains("X-Injected"));
    }

    void requestCarriesTheProductHeaders()
    {
        ScriptedServer server({{ok5, "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://%1/dir/a.htm").arg(server.authority()),
                              nextFile(), 0);
        QTRY_COMPARE(ended.size(), 1);
        const QByteArrayList lines = server.requests().value(0).split('\n');
        QByteArrayList got;
        for (const QByteArray &l : lines)
            got << l.trimmed();
        QCOMPARE(got.value(0), QByteArray("GET /dir/a.htm HTTP/1.1"));
        // The Host line names the port; the rest are the program's own.
        const QByteArrayList expected = {
            "Host: 127.0.0.1:" + QByteArray::number(server.port()),
            "Accept: *.*, */*",
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR "
            "1.1.4322; .NET CLR 2.0.50727; Tollbrook Downloader)",
            "Referer: 127.0.0.1"};
        // Compares whole lines in no set order, so a field with extra text fails but a changed
        // sequence does not. The Host line has the port while the Referer has the bare address.
        for (const QByteArray &field : expected)
            QVERIFY2(got.contains(field), field.constData());
        // Compressed bodies are asked for, gzip among them.
        const auto encoding = std::find_if(got.cbegin(), got.cend(), [](const QByteArray &l) {
            return l.startsWith("Accept-Encoding: ");
        });
        // Checked before the iterator is used, since a request without this field would leave it
        // at the end of the list. Beyond gzip, the other encodings in the list may vary.
        QVERIFY(encoding != got.cend());
        QVERIFY2(encoding->contains("gzip"), encoding->constData());
        // A request ending in CR LF CR LF splits into a lone CR, empty once trimmed, and an empty
        // rest after the last LF. That makes 2; a third would mean a stray blank line.
        QCOMPARE(got.count(QByteArray()), 2); // the blank line, then nothing after it
    }

    // Transfers one after another on one control, each started from the end of the last
    // (as the crawl does), against servers that keep the connection or let it go.
    void keptConnections_data()
    {
        // "paths" are fetched in turn by one control. "connections" and "requests" are what the
        // server must have counted: fewer connections than requests means reuse, and more requests
        // than paths means a redirect or a repeat.
        QTest::addColumn<QList<Script>>("scripts");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QByteArrayList>("results");
        QTest::addColumn<QByteArrayList>("files");
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("requests");

        const QByteArray kept1 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst";
        // The field names are in lower case on purpose: HTTP names ignore case, so the length of 6
        // must be found here just as in kept1.
        const QByteArray kept2 =
            "HTTP/1.1 200 OK\r\nconnection: Keep-Alive\r\ncontent-length: 6\r\n\r\nsecond";
        // In a script, "<next>" separates the answers to successive requests on the same
        // connection. Both files arrive over one connection because the first body ends at its
        // declared 5 bytes, without a close.
        QTest::newRow("one connection serves both")
            << QList<Script>{{kept1, "<next>", kept2}} << QStringList{"/a", "/b"}
            << QByteArrayList{headOf(kept1), headOf(kept2)} << QByteArrayList{"first", "second"}
            << 1 << 2;
        // The body arrives in pieces; the response still ends at its declared length.
        const QByteArray split = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nse";
        // "se" and "cond" together reach the declared 6 bytes. Ending early would leave "cond" in
        // front of the next response; ending late would wait for bytes that never come.
        QTest::newRow("length reached over several chunks")
            << QList<Script>{{split, "<pause>", "cond", "<next>", kept1}} << QStringList{"/a", "/b"}
            << QByteArrayList{headOf(split), headOf(kept1)} << QByteArrayList{"second", "first"}
            << 1 << 2;
        const QByteArray chunked =
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
        // Only the payload "abc" is saved. The size lines and the closing zero chunk mark where
        // the body ends, which is what leaves the connection usable for /b.
        QTest::newRow("chunked response ends at its last chunk")
            << QList<Script>{{chunked, "<next>", kept1}} << QStringList{"/a", "/b"}
            << QByteArrayList{headOf(chunked), headOf(kept1)} << QByteArrayList{"abc", "first"}
            << 1 << 2;
        const QByteArray movedKept = "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: "
                                     "4\r\n\r\ngone";
        // One path, two requests, one connection. The 4 bytes "gone" have to be read off the
        // connection before the redirected request can use it, though they are saved nowhere.
        QTest::newRow("redirect followed over the same connection")
            << QList<Script>{{movedKept, "<next>", kept2}} << QStringList{"/a"}
            << QByteArrayList{headOf(kept2)} << QByteArrayList{"second"} << 1 << 2;
        // A status without a body needs no length to end.
        const QByteArray noContent = "HTTP/1.1 204 No Content\r\n\r\n";
        // The result bears the DLERROR mark although 204 is a success code, and no file is made.
        // The connection is free again straight after the blank line.
        QTest::newRow("204 without length")
            << QList<Script>{{noContent, "<next>", kept1}} << QStringList{"/a", "/b"}
            << QByteArrayList{"DLERROR 204\r\n" + noContent, headOf(kept1)}
            << QByteArrayList{"<missing>", "first"} << 1 << 2;
        // Without a length or chunks the body ends with the close: not used again.
        const QByteArray unframed = "HTTP/1.1 200 OK\r\n\r\nbody";
        // The pause shows that a quiet moment does not end the body: "more" still belongs to it.
        // As the close was the end mark, /b needs the second connection and the second script.
        QTest::newRow("no length reads to the close")
            << QList<Script>{{unframed, "<pause>", "more", "<close>"}, {kept1}}
            << QStringList{"/a", "/b"} << QByteArrayList{headOf(unframed), headOf(kept1)}
            << QByteArrayList{"bodymore", "first"} << 2 << 2;
        // An HTTP/1.0 server without keep-alive: every transfer has its own connection.
        QTest::newRow("server without keep-alive")
            << QList<Script>{{ok5, "<close>"}} << QStringList{"/a", "/b"}
            << QByteArrayList{ok5Head, ok5Head} << QByteArrayList{"hello", "hello"} << 2 << 2;
        // The server drops the kept connection once the next request is in: the request goes
        // again over a new connection and nothing of the loss shows.
        QTest::newRow("kept connection dropped before the answer")
            << QList<Script>{{kept1, "<next>", "<close>"}, {kept2}} << QStringList{"/a", "/b"}
            << QByteArrayList{headOf(kept1), headOf(kept2)} << QByteArrayList{"first", "second"}
            << 2 << 3;
        // More than the declared length: only the declared bytes are the body, and the
        // connection is not used again.
        const QByteArray overlong = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcdef";
        // Two bytes are declared, so the file is "ab". The leftover "cdef" would be taken for the
        // start of the next response if the connection were kept, so the second answer comes from
        // the second script.
        QTest::newRow("bytes past the declared length are dropped")
            << QList<Script>{{overlong, "<next>", kept1}, {kept1}} << QStringList{"/a", "/b"}
            << QByteArrayList{headOf(overlong), headOf(kept1)} << QByteArrayList{"ab", "first"}
            << 2 << 2;
    }

    void keptConnections()
    {
        QFETCH(QList<Script>, scripts);
        QFETCH(QStringList, paths);
        QFETCH(QByteArrayList, results);
        QFETCH(QByteArrayList, files);
        QFETCH(int, connections);
        QFETCH(int, requests);

        ScriptedServer server(scripts);
        auto control = makeControl();
        QByteArrayList got;
        QStringList saveFiles;
        int next = 0;
        // Used for the first transfer and again from inside the end handler. Raising next while
        // reading the path means the handler's test against paths.size() already sees the position
        // of the following one.
        auto startNext = [&] {
            saveFiles << nextFile();
            control->downloadFile(QStringLiteral("http://%1%2").arg(server.authority(),
                                                                    paths.at(next++)),
                                  saveFiles.last(), 1);
        };
        connect(control.get(), &DownloadControl::transferEnded, this,
                [&](qint16, const QByteArray &result) {
                    // The order matters: the result is stored, the control released, and only then
                    // is the next transfer begun on it. This is still inside the signal, so the
                    // engine must bear being started again from its own report.
                    got << result;
                    control->closeState();
                    if (next < paths.size())
                        startNext();
                });
        startNext();
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), paths.size(), 5000);
        QCOMPARE(got, results);
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(readFile(saveFiles.at(i)), files.at(i));
        // These two counts tell reuse from reconnection. For a kept connection that is dropped,
        // they are 2 and 3: /a, the lost /b and /b once more, while the caller saw two ends.
        QCOMPARE(server.connections(), connections);
        QCOMPARE(server.requests().size(), requests);
        // Nothing more: no late time-out or second end for any of them.
        QTest::qWait(1000);
        // One second is longer than the 800 ms idle limit, so a timer left running by any of the
        // transfers would have fired by now.
        QCOMPARE(got.size(), paths.size());
    }

    // One control fetching one file after another: each request names its own path, the
    // URL it reports is its own, whether or not the place is the same as the last one's.
    void successiveUrlsKeepTheirOwnPlace()
    {
        const QByteArray kept = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        // The first server answers three times on one connection, the second once. The list of
        // URLs changes server at its last entry, so both a repeated place and a new one are
        // covered.
        ScriptedServer first({{kept, "<next>", kept, "<next>", kept}});
        ScriptedServer second({{kept}});
        const QStringList urls{
            QStringLiteral("http://%1/a//b.htm").arg(first.authority()),
            QStringLiteral("http://%1/c d.htm").arg(first.authority()),
            QStringLiteral("HTTP://%1/e.htm").arg(first.authority()),
            QStringLiteral("http://%1/f.htm").arg(second.authority()),
        };
        auto control = makeControl();
        QStringList current;
        int next = 0;
        connect(control.get(), &DownloadControl::transferEnded, this, [&] {
            // Read inside the handler before closeState, while the control still reports on the
            // transfer that has just ended.
            current << control->currentUrl();
            control->closeState();
            if (next < urls.size())
                control->downloadFile(urls.at(next++), nextFile(), 1);
        });
        control->downloadFile(urls.at(next++), nextFile(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(current.size(), urls.size(), 5000);
        const QString a = first.authority(), b = second.authority();
        QCOMPARE(current, QStringList({"http://" + a + "/a/b.htm", "http://" + a + "/c d.htm",
                                       "http://" + a + "/e.htm", "http://" + b + "/f.htm"}));
        // Three files, one connection: differences in spelling, such as the scheme in capitals,
        // must not make the same server look like another place.
        QCOMPARE(first.connections(), 1);
        QCOMPARE(first.requests().size(), 3);
        QVERIFY(first.requests().at(0).startsWith("GET /a/b.htm HTTP/1.1\r\n"));
        QVERIFY(first.requests().at(1).startsWith("GET /c%20d.htm HTTP/1.1\r\n"));
        QVERIFY(first.requests().at(2).startsWith("GET /e.htm HTTP/1.1\r\n"));
        QVERIFY(second.requests().value(0).startsWith("GET /f.htm HTTP/1.1\r\n"));
        // The Host line must follow the change of server. A value carried over from the three
        // earlier requests would name the first port.
        QVERIFY(second.requests().value(0).contains("\r\nHost: " + b.toLatin1() + "\r\n"));
    }

    void connectionPerTransferWhenReuseIsOff()
    {
        // The server would gladly keep this connection, having a length and a second answer ready.
        // Two connections at the end can therefore be put down to the setting alone.
        const QByteArray kept = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        ScriptedServer server({{kept, "<next>", kept}});
        auto control = makeControl();
        control->setReuseConnections(false);
        int done = 0;
        connect(control.get(), &DownloadControl::transferEnded, this, [&] {
            control->closeState();
            // The first end starts the second transfer; the second raises done to 2 and starts
            // nothing, which ends the chain.
            if (++done == 1)
                control->downloadFile(QStringLiteral("http://%1/b").arg(server.authority()),
                                      nextFile(), 0);
        });
        control->downloadFile(QStringLiteral("http://%1/a").arg(server.authority()), nextFile(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(done, 2, 5000);
        QCOMPARE(server.connections(), 2);
    }

    // Transfers that run side by side, round after round, keep their connections: the
    // library's default room for idle connections, four per transfer then running, closed
    // some at the end of every round.
    void parallelTransfersKeepTheirConnections()
    {
        const QByteArray kept = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        // Each first answer waits, so all the transfers of the first round connect.
        ScriptedServer server({{"<pause>", kept, "<next>", kept, "<next>", kept}});
        // With 8 transfers and 3 rounds the server must see 24 requests over 8 connections. Any
        // extra connection means that an idle one was closed between two rounds.
        constexpr int parallel = 8;
        // Raises the number of connections to one host to the number of transfers, so that all 8
        // can run at once and each can open its own in the first round.
        http::setTransferHostConnections(parallel);
        std::vector<std::unique_ptr<DownloadControl>> controls;
        int done = 0;
        for (int i = 0; i < parallel; ++i) {
            controls.push_back(makeControl());
            DownloadControl *c = controls.back().get();
            connect(c, &DownloadControl::transferEnded, this, [&done, c](qint16, const QByteArray &result) {
                // On failure this macro returns from the lambda alone. done is then not raised,
                // and the round's wait below runs out and fails too.
                QVERIFY2(result.startsWith("HTTP/1.1 200"), result.constData());
                // Releases the control but starts nothing. The next round begins from the loop
                // below, once all 8 have ended, so every connection is idle at that moment.
                c->closeState();
                ++done;
            });
        }
        for (int round = 1; round <= 3; ++round) {
            for (auto &c : controls)
                c->downloadFile(QStringLiteral("http://%1/r%2").arg(server.authority()).arg(round), nextFile(), 1);
            // done is never set back: the targets are 8, 16 and 24.
            QTRY_COMPARE_WITH_TIMEOUT(done, round * parallel, 5000);
        }
        QCOMPARE(server.requests().size(), 3 * parallel);
        QCOMPARE(server.connections(), parallel);
    }

    // The limit is inclusive: 5000 bytes under a limit of 5000 stay in memory. Beyond it the body
    // is moved to disk whole, and nothing is left in memory.
    void bodyKeptInMemory_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("within the limit: in memory, no file") << qint64(1 << 20) << 5000 << false;
        QTest::newRow("exactly the limit") << qint64(5000) << 5000 << false;
        QTest::newRow("over the limit: saved as it came") << qint64(1000) << 5000 << true;
    }

    void bodyKeptInMemory()
    {
        QFETCH(qint64, limit);
        QFETCH(int, size);
        QFETCH(bool, tooLarge);
        // The filler depends on the position of each byte, so a lost, doubled or swapped piece
        // shows in the comparison, which a body of equal bytes would hide.
        const QByteArray body = ScriptedServer::filler(0, size);
        const QByteArray head = "HTTP/1.0 200 OK\r\n\r\n";
        // In pieces, so the limit is crossed between two of them.
        ScriptedServer server({{head + body.left(700), "<pause>", body.mid(700), "<close>"}});
        auto control = makeControl();
        http::TransferLimits limits;
        limits.maxPageBytesInMemory = limit;
        // Both settings are made before downloadFile, so they hold from the first byte of the
        // body.
        control->setLimits(limits);
        control->setKeepBodyInMemory(true);
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString file = nextFile();
        control->downloadFile(QStringLiteral("http://%1/a.htm").arg(server.authority()), file, 0);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(1).toByteArray(), head);
        // The count covers the whole body wherever it went, and the result text is the same head
        // in both cases; bodyTooLarge is what tells a caller where to look.
        QCOMPARE(control->getDownloadedBytes(), size);
        QCOMPARE(control->bodyTooLarge(), tooLarge);
        QCOMPARE(control->responseBody(), tooLarge ? QByteArray() : body);
        // With a limit of 1000 the first 700 bytes arrive while the body still fits, and the rest
        // crosses the limit. The file must begin with those 700 as well, so what was held in
        // memory has to be written out first.
        QCOMPARE(readFile(file), tooLarge ? body : QByteArray("<missing>"));
    }

    // The place a URL names, as it goes to the library and as the control reports it.
    void urlTakenApart_data()
    {
        // requestUrl is the escaped form for the library, currentUrl the readable one. The rows
        // agree on both except for the space.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("requestUrl");
        QTest::addColumn<QString>("currentUrl");
        QTest::newRow("default port") << "http://example.com/x"
                                      << QByteArray("http://example.com/x") << "http://example.com/x";
        // A port that is the scheme's default is left out, so that :80 and no port at all name the
        // same place.
        QTest::newRow("explicit 80") << "http://example.com:80/x"
                                     << QByteArray("http://example.com/x") << "http://example.com/x";
        QTest::newRow("other port")
            << "http://example.com:8080/x" << QByteArray("http://example.com:8080/x")
            << "http://example.com:8080/x";
        // The brackets have to survive in both forms, or the colons of the address could not be
        // told from the one before the port.
        QTest::newRow("bracketed address") << "http://[::1]:81/x" << QByteArray("http://[::1]:81/x")
                                           << "http://[::1]:81/x";
        QTest::newRow("https default port")
            << "https://example.com/x" << QByteArray("https://example.com/x") << "https://example.com/x";
        QTest::newRow("https explicit 443")
            << "HTTPS://example.com:443/x" << QByteArray("https://example.com/x")
            << "https://example.com/x";
        QTest::newRow("https other port")
            << "https://example.com:8443/x" << QByteArray("https://example.com:8443/x")
            << "https://example.com:8443/x";
        // Whether a port may be left out depends on the scheme: 443 is the default of https, so
        // plain http has to name it.
        QTest::newRow("plain http on 443 names the port")
            << "http://example.com:443/x" << QByteArray("http://example.com:443/x")
            << "http://example.com:443/x";
        // DNS names are sent in ASCII, so the umlaut becomes the xn-- form. It appears in the
        // reported URL too, unlike the escaped space below.
        QTest::newRow("international name in ACE form")
            << QString::fromUtf8("http://b\u00fccher.example/x")
            << QByteArray("http://xn--bcher-kva.example/x") << "http://xn--bcher-kva.example/x";
        QTest::newRow("space escaped on the wire only")
            << "http://example.com/a b" << QByteArray("http://example.com/a%20b")
            << "http://example.com/a b";
    }

    void urlTakenApart()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, requestUrl);
        QFETCH(QString, currentUrl);
        DownloadControl control;
        control.downloadFile(url, nextFile(), 0);
        QCOMPARE(control.requestUrl(), requestUrl);
        QCOMPARE(control.currentUrl(), currentUrl);
        // Nothing has run the event loop since downloadFile, so the URL is taken apart and the
        // phase set within that call. The transfer is then stopped rather than awaited.
        QCOMPARE(control.phase(), DownloadControl::Phase::Connecting);
        control.stopDownload();
    }

    // None of these URLs names a place that can be asked: ports are 16 bits, so 70000 and 99999
    // exceed the highest, 65535. All give the same BadURL result.
    void endsAtOnce_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("https port out of range")
            << "https://127.0.0.1:70000/x" << QByteArray("DLERROR BadURL\r\nError");
        QTest::newRow("empty URL") << "" << QByteArray("DLERROR BadURL\r\nError");
        QTest::newRow("port out of range")
            << "http://127.0.0.1:99999/x" << QByteArray("DLERROR BadURL\r\nError");
        QTest::newRow("port not a number")
            << "http://127.0.0.1:abc/x" << QByteArray("DLERROR BadURL\r\nError");
        QTest::newRow("no host") << "http:///x" << QByteArray("DLERROR BadURL\r\nError");
    }

    void endsAtOnce()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, result);
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(url, nextFile(), 1);
        // Reported from the event loop, never inside the caller's downloadFile.
        QCOMPARE(ended.size(), 0);
        // The end arrives once control returns to the event loop. A caller can thus finish its own
        // bookkeeping after downloadFile before its handler runs.
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).value<qint16>(), qint16(1));
        QCOMPARE(ended.at(0).at(1).toByteArray(), result);
        // Even a transfer that never opened a connection must be released with closeState like any
        // other.
        QCOMPARE(control->State(), qint16(1));
        control->closeState();
        QCOMPARE(control->State(), qint16(0));
        QTest::qWait(900);
        // 900 ms outlast the idle limit of 800 ms, so an idle timer started for the refused URL
        // would have shown itself as a second end.
        QCOMPARE(ended.size(), 1);
    }

    void connectionFailures()
    {
        // A refused port on loopback: nothing listens there any more.
        quint16 deadPort = 0;
        {
            // Port 0 lets the system choose a free port. The probe closes at the end of the block,
            // so the number is known but no longer listened on when the transfer tries it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            deadPort = probe.serverPort();
        }
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://127.0.0.1:%1/x.htm").arg(deadPort), nextFile(),
                              0);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(1).toByteArray(), QByteArray("DLERROR Refused\r\nError"));

        // A name no resolver knows.
        DownloadControl other;
        // This control keeps the default idle time, not the 800 ms of makeControl, because a
        // resolver may take longer to give up and the result would then be Timeout. The .invalid
        // ending is reserved and never resolves.
        QSignalSpy otherEnded(&other, &DownloadControl::transferEnded);
        other.downloadFile(QStringLiteral("http://no.such.host.invalid/x"), nextFile(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(otherEnded.size(), 1, 20000);
        QCOMPARE(otherEnded.at(0).at(1).toByteArray(), QByteArray("DLERROR HostNotFound\r\nError"));
    }

    // Silence is tried at three stages: before any byte, inside the head and inside the body. All
    // end alike, and the 5 of 10 body bytes that did arrive are not left behind as a file.
    void silenceTimesOutOnce_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("silent after connecting") << Script{} << QByteArray("<missing>");
        QTest::newRow("silent after part of the body")
            << Script{"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhello"}
            << QByteArray("<missing>");
        QTest::newRow("silent in the middle of the header")
            << Script{"HTTP/1.0 200 OK\r\nContent-"} << QByteArray("<missing>");
    }

    void silenceTimesOutOnce()
    {
        QFETCH(Script, script);
        QFETCH(QByteArray, file);
        ScriptedServer server({script});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString saveFile = nextFile();
        control->downloadFile(QStringLiteral("http://%1/slow.htm").arg(server.authority()),
                              saveFile, 0);
        // The end should come about 800 ms after the last byte; 5 seconds leave room for a slow
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QCOMPARE(ended.at(0).at(1).toByteArray(), QByteArray("DLERROR Timeout\r\nError"));
        QCOMPARE(readFile(saveFile), file);
        QCOMPARE(control->State(), qint16(1));
        QTest::qWait(1200);
        // The wait of 1200 ms is longer than another full idle period, so a timer still ticking
        // after the time-out would have reported again.
        QCOMPARE(ended.size(), 1);
    }

    void idleCountStartsFreshPerTransfer()
    {
        // An empty script accepts the connection and says nothing. The first transfer thereby uses
        // up its whole idle allowance, which is the state the second one must not inherit.
        ScriptedServer silent({Script{}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://%1/a").arg(silent.authority()), nextFile(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        control->closeState();

        // Answers after a few idle ticks, well within the limit.
        ScriptedServer slow({{"<pause>", "<pause>", ok5, "<close>"}});
        // The same control again. If the used-up count were carried over, the first quiet tick
        // would end this transfer with Timeout instead of the head of ok5.
        control->downloadFile(QStringLiteral("http://%1/b").arg(slow.authority()), nextFile(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 5000);
        QCOMPARE(ended.at(1).at(1).toByteArray(), ok5Head);
    }

    void stopAndResetEndSilently_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopDownload") << true;
        QTest::newRow("Reset") << false;
    }

    void stopAndResetEndSilently()
    {
        QFETCH(bool, stop);
        ScriptedServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        QSignalSpy display(control.get(), &DownloadControl::displayChanged);
        const QString saveFile = nextFile();
        control->downloadFile(QStringLiteral("http://%1/big.bin").arg(server.authority()), saveFile,
                              1);
        // Waits until the first 3 bytes are in, so the stop or reset below hits a transfer in the
        // middle of its body. 3 of 100 bytes make a progress of 3.0.
        QTRY_COMPARE(control->actionText(), QStringLiteral("Downloading"));
        QCOMPARE(control->downloadedText(), QStringLiteral("/big.bin (3 Bytes of 100 Bytes)"));
        QCOMPARE(control->progress(), 3.0);

        const int displayBefore = display.size();
        if (stop)
            control->stopDownload();
        else
            control->Reset();
        // Both calls free the control at once, without closeState, and are visible directly after
        // the call.
        QCOMPARE(control->State(), qint16(0));
        QCOMPARE(control->phase(), DownloadControl::Phase::Idle);
        // The two differ in what they show: stopDownload puts "Stopped" on the display, while
        // Reset sends no display report and leaves the last texts and progress standing.
        if (stop) {
            QCOMPARE(control->actionText(), QStringLiteral("Stopped"));
            QCOMPARE(control->progress(), 0.01);
        } else {
            QCOMPARE(display.size(), displayBefore);
            QCOMPARE(control->actionText(), QStringLiteral("Downloading"));
            QCOMPARE(control->progress(), 3.0);
        }
        // Well past the idle limit: no time-out and no callback follow.
        QTest::qWait(1300);
        // Whoever stops a transfer hears nothing from transferEnded and must do any follow-up work
        // at the place of the call.
        QCOMPARE(ended.size(), 0);
        // What the cut transfer wrote is gone: it is fetched whole on the next run.
        QCOMPARE(readFile(saveFile), QByteArray("<missing>"));
    }

    void newTransferReplacesBusyOne()
    {
        ScriptedServer silent({Script{}});
        ScriptedServer answering({{ok5, "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://%1/a").arg(silent.authority()), nextFile(), 0);
        // Makes sure that the first transfer is really connected before it is replaced; otherwise
        // the test might merely replace one that had not begun.
        QTRY_COMPARE(silent.connections(), 1);
        control->downloadFile(QStringLiteral("http://%1/b").arg(answering.authority()), nextFile(),
                              0);
        // The replaced transfer ends without a report, so the single end belongs to the second
        // URL, as the head of ok5 proves. The silent server could not have sent it.
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(1).toByteArray(), ok5Head);
        QTest::qWait(1200);
        QCOMPARE(ended.size(), 1);
    }

    void completionMayStartTheNextTransfer()
    {
        const QByteArray notFound = "HTTP/1.0 404 Not Found\r\n\r\nnope";
        ScriptedServer first({{notFound, "<close>"}});
        ScriptedServer second({{ok5, "<close>"}});
        auto control = makeControl();
        QList<QByteArray> results;
        connect(control.get(), &DownloadControl::transferEnded, this,
                [&](qint16, const QByteArray &result) {
                    // Only the first end starts another transfer; with one result already stored,
                    // the second end just adds its own.
                    if (results.isEmpty()) {
                        control->closeState();
                        control->downloadFile(
                            QStringLiteral("http://%1/next").arg(second.authority()), nextFile(),
                            0);
                    }
                    // Read after the next transfer has begun: still this transfer's text.
                    results << result;
                });
        control->downloadFile(QStringLiteral("http://%1/first").arg(first.authority()), nextFile(),
                              0);
        QTRY_COMPARE(results.size(), 2);
        // The first result must still be the 404 text although a new transfer began before it was
        // stored. The signal's reference may therefore not point at text that downloadFile clears.
        QCOMPARE(results.at(0), "DLERROR 404\r\n" + headOf(notFound));
        QCOMPARE(results.at(1), ok5Head);
    }

    // The pauses keep the pieces apart so that each arrives, and is reported, by itself. The
    // expected lists are exact: one entry for every report made while downloading.
    void displayFollowsProgress_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<QList<double>>("bars");
        QTest::newRow("no Content-Length counts bytes, bar climbs by 10")
            << Script{"HTTP/1.0 200 OK\r\n\r\nab", "<pause>", "cd", "<pause>", "ef", "<close>"}
            << QStringList{"2 bytes", "4 bytes", "6 bytes"} << QList<double>{10, 20, 30};
        // The count is of decoded bytes: 2 and 4, without the chunk sizes around them. As the
        // total is unknown, the bar climbs by steps as in the row above.
        QTest::newRow("chunked, no length, counts bytes too")
            << Script{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
                      "<pause>", "2\r\ncd\r\n0\r\n\r\n", "<close>"}
            << QStringList{"2 bytes", "4 bytes"} << QList<double>{10, 20};
        // The head arrives alone, which gives a first report of 0 of 2 KB. After 1024 of 2048
        // bytes the bar stands at 50.
        QTest::newRow("Content-Length gives share and sizes")
            << Script{"HTTP/1.0 200 OK\r\nContent-Length: 2048\r\n\r\n",
                      "<pause>",
                      QByteArray(1024, 'x'),
                      "<pause>",
                      QByteArray(1024, 'y'),
                      "<close>"}
            << QStringList{"/p.htm (0 Bytes of 2 KB)", "/p.htm (1 KB of 2 KB)",
                           "/p.htm (2 KB of 2 KB)"}
            << QList<double>{0, 50, 100};
    }

    void displayFollowsProgress()
    {
        QFETCH(Script, script);
        QFETCH(QStringList, downloaded);
        QFETCH(QList<double>, bars);
        ScriptedServer server({script});
        auto control = makeControl();
        QStringList seenText;
        QList<double> seenBars;
        QStringList files;
        connect(control.get(), &DownloadControl::displayChanged, this,
                [&](double bar, const QString &file, const QString &action, const QString &text) {
                    files << file;
                    // Reports with other actions are left out here; the closing "Finished", "100%"
                    // and 100 are checked on the control after the end.
                    if (action == QLatin1String("Downloading")) {
                        seenText << text;
                        seenBars << bar;
                    }
                });
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://%1/p.htm").arg(server.authority()), nextFile(),
                              0);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(seenText, downloaded);
        QCOMPARE(seenBars, bars);
        QCOMPARE(control->fileText(), server.authority() + QStringLiteral("/p.htm"));
        QCOMPARE(control->actionText(), QStringLiteral("Finished"));
        QCOMPARE(control->downloadedText(), QStringLiteral("100%"));
        QCOMPARE(control->progress(), 100.0);
    }

    void largeBodyIsStreamedToDisk()
    {
        // 104857600 bytes, enough that the body arrives in very many pieces and passes through any
        // buffer many times over.
        const qint64 size = 100LL * 1024 * 1024;
        const QByteArray header =
            "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
        ScriptedServer server({{header, "<stream:" + QByteArray::number(size) + ">", "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString saveFile = nextFile();
        control->downloadFile(QStringLiteral("http://%1/big.bin").arg(server.authority()), saveFile,
                              2);
        // The generous two minutes are for slow disks and machines. The idle limit still applies
        // meanwhile, as it measures silence and not the total time.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 120000);
        QCOMPARE(ended.at(0).at(1).toByteArray(), header);
        QCOMPARE(QFileInfo(saveFile).size(), size);
        QCOMPARE(qint64(control->getDownloadedBytes()), size);
        QFile f(saveFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Comparing 40 bytes at each end, together with the exact size, shows a shifted or
        // truncated file without reading all of it back. The filler for the tail is asked for at
        // its own offset.
        QCOMPARE(f.read(40), ScriptedServer::filler(0, 40));
        f.seek(size - 40);
        QCOMPARE(f.read(40), ScriptedServer::filler(size - 40, 40));
        QCOMPARE(control->downloadedText(), QStringLiteral("100%"));
    }

    // With a judge every hop is judged before it is asked, its target made absolute (a
    // relative Location against the URL redirected); a refused one ends the transfer with
    // nothing saved, and its target is never asked.
    void redirectJudge_data()
    {
        QTest::addColumn<int>("refuseAt"); // the judged hop that is refused (from 1); 0: none
        QTest::newRow("every hop allowed") << 0;
        QTest::newRow("the first hop refused") << 1;
        QTest::newRow("the hop to another host refused") << 2;
    }
    void redirectJudge()
    {
        QFETCH(int, refuseAt);
        // A second server on another port stands for the other host. It is built first because its
        // address has to go into the first server's redirect.
        ScriptedServer other({{ok5, "<close>"}});
        const QByteArray toOther = "HTTP/1.1 301 Moved\r\nLocation: http://" + other.authority().toLatin1()
            + "/c.htm\r\nContent-Length: 3\r\n\r\nold";
        ScriptedServer server(
            {{"HTTP/1.1 302 Found\r\nLocation: next/b.htm\r\nContent-Length: 3\r\n\r\nold", "<close>"},
             {toOther, "<close>"}});
        auto control = makeControl();
        QStringList judged, froms;
        // Called with the URL that redirects and the absolute target; returning false refuses the
        // hop. The target is added before the test, so size() is the hop's number from 1, and a
        // refuseAt of 0 matches none.
        control->setRedirectJudge([&judged, &froms, refuseAt](const QString &from, const QString &target) {
            froms << from;
            judged << target;
            return judged.size() != refuseAt;
        });
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString saveFile = nextFile();
        control->downloadFile(QStringLiteral("http://%1/dir/a.htm").arg(server.authority()), saveFile, 2);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        const QStringList hops = {QStringLiteral("http://%1/dir/next/b.htm").arg(server.authority()),
                                  QStringLiteral("http://%1/c.htm").arg(other.authority())};
        // Judging stops at the refusal: refuseAt 1 leaves one judged hop, 2 leaves two, and with
        // none refused both are there.
        QCOMPARE(judged, hops.first(refuseAt ? refuseAt : 2));
        const QString start = QStringLiteral("http://%1/dir/a.htm").arg(server.authority());
        // The second hop starts from the target of the first, not from the URL given to
        // downloadFile.
        QCOMPARE(froms, (QStringList{start, hops.at(0)}).first(judged.size()));
        const QByteArray result = ended.at(0).at(1).toByteArray();
        if (refuseAt) {
            QCOMPARE(result, QByteArray("DLERROR RedirectRefused\r\nError"));
            QCOMPARE(readFile(saveFile), QByteArray("<missing>"));
            QVERIFY(!QFile::exists(saveFile + ".part"));
            // The refused hop's target is not asked, so the first server saw the start page for
            // refuseAt 1, and the start page and next/b.htm for 2.
            QCOMPARE(server.requests().size(), refuseAt);
            QCOMPARE(other.requests().size(), 0);
        } else {
            QCOMPARE(result, ok5Head);
            QCOMPARE(readFile(saveFile), QByteArray("hello"));
            QCOMPARE(other.requests().size(), 1);
            QVERIFY(control->followedRedirect());
            // After redirects the control reports the URL the body came from, here on the other
            // server.
            QCOMPARE(control->currentUrl(), hops.at(1));
        }
    }

    // A body goes to disk under a name of its own and takes the file's name once whole: a
    // transfer cut off mid-body (or a process killed there) leaves nothing under that name,
    // and what a killed run left beside it is written over by the next transfer.
    void bodyTakesItsNameOnlyWhenWhole()
    {
        const QByteArray header = "HTTP/1.0 200 OK\r\nContent-Length: 200000\r\n\r\n";
        // The first connection sends half of the promised 200000 bytes and falls silent without
        // closing; the second sends all of them. Both transfers use the same URL and the same
        // file.
        ScriptedServer server({{header, "<stream:100000>"}, {header, "<stream:200000>", "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString saveFile = nextFile();
        const QString url = QStringLiteral("http://%1/searchindex.js").arg(server.authority());
        control->downloadFile(url, saveFile, 2);
        // Catches the half-written body during the silence, before the idle limit ends the
        // transfer and removes the .part file. It also requires the received bytes to have reached
        // the disk by then.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(saveFile + ".part").size(), 100000, 20000);
        QVERIFY(!QFile::exists(saveFile));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QVERIFY(ended.at(0).at(1).toByteArray().startsWith("DLERROR Timeout"));
        QVERIFY(!QFile::exists(saveFile));
        QVERIFY(!QFile::exists(saveFile + ".part"));

        // Plays the leftover of a killed run. It is longer than the new body, 300000 against
        // 200000 bytes, so if the old content were not cut off, the comparison below would find a
        // tail of x.
        QFile stale(saveFile + ".part");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(300000, 'x'));
        stale.close();
        control->downloadFile(url, saveFile, 2);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 20000);
        QCOMPARE(ended.at(1).at(1).toByteArray(), header);
        QCOMPARE(readFile(saveFile), ScriptedServer::filler(0, 200000));
        QVERIFY(!QFile::exists(saveFile + ".part"));
    }

    void headerFields_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("dataHead");
        // The last line has no line break after it, so the value of Location has to end with the
        // text itself, its space included.
        const QByteArray h = "HTTP/1.0 302 Found\r\nServer: test\r\nLocation: http://h/a b.htm";
        QTest::newRow("last line, whole value")
            << h << QByteArray("Location") << QByteArray("http://h/a b.htm")
            << QByteArray("http://h/a b.htm");
        QTest::newRow("middle line")
            << h << QByteArray("Server") << QByteArray("test") << QByteArray("test");
        QTest::newRow("absent") << h << QByteArray("Content-Length") << QByteArray()
                                << QByteArray();
        // Unlike the reading of live responses above, this lookup wants the exact spelling of the
        // name.
        QTest::newRow("case matters")
            << h << QByteArray("location") << QByteArray() << QByteArray();
        // headerValue skips the first line, as that is where the status stands, and finds nothing.
        // GETDATAHEAD has no such rule and returns "x" from the very same text.
        QTest::newRow("status line never matches a field")
            << QByteArray("Location: x\r\nA: b") << QByteArray("Location") << QByteArray()
            << QByteArray("x");
        QTest::newRow("empty header")
            << QByteArray() << QByteArray("Server") << QByteArray() << QByteArray();
    }

    void headerFields()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, dataHead);
        // Both lookups run on each row to pin down where they agree and differ. GETDATAHEAD is
        // given the name with its colon; headerValue takes the name alone.
        QCOMPARE(DownloadControl::headerValue(header, name), value);
        QCOMPARE(DownloadControl::GETDATAHEAD(header, name + ":"), dataHead);
    }
};

// A QCoreApplication is enough: it provides the event loop that the waits above turn, and no test
// in this class shows a window.
TB_TEST_MAIN(QCoreApplication, TestDownloadControl)
#include "test_downloadcontrol.moc"
