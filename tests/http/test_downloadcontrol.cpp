// The transfer engine against scripted loopback peers: byte-exact requests, where the
// response breaks into chunks, redirects, silence, failures and the end of every transfer.
#include "http/downloadcontrol.h"
#include "scriptedserver.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using http::DownloadControl;

Q_DECLARE_METATYPE(QList<Script>)

namespace
{
const QByteArray ok5 = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Stands in for the network: records what the control asks of it.
class FakeSocket : public http::TransferSocket
{
public:
    QString host;
    quint16 port = 0;
    QByteArray sent;
    bool connectOk = true;
    QByteArray failReason;
    void connectToHost(const QString &h, quint16 p) override
    {
        host = h;
        port = p;
        QTimer::singleShot(0, this, [this] {
            if (connectOk)
                Q_EMIT connected();
            else
                Q_EMIT failed(failReason);
        });
    }
    void send(const QByteArray &bytes) override { sent += bytes; }
    QByteArray takeAll() override { return {}; }
    void close() override {}
};
} // namespace

class TestDownloadControl : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_fileNo = 0;
    QString nextFile() { return m_dir.filePath(QStringLiteral("f%1.bin").arg(++m_fileNo)); }

    // A control with a short idle timer (50 ms x 16) so silence ends quickly.
    std::unique_ptr<DownloadControl> makeControl()
    {
        auto c = std::make_unique<DownloadControl>();
        c->setIdleTimeout(50, 16);
        return c;
    }

private Q_SLOTS:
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
        const QByteArray final = "HTTP/1.0 200 OK\r\n\r\nfinal body";
        const QByteArray second = "HTTP/1.0 301 Moved\r\nLocation: /c.htm\r\n\r\nsecond";

        QTest::newRow("200, header and body in one chunk")
            << "http://{host}/page.htm" << QList<Script>{{ok5, "<close>"}} << ok5
            << QByteArray("hello") << QByteArrayList{"GET /page.htm HTTP/1.0"} << 5;
        QTest::newRow("header split over two chunks before the body")
            << "http://{host}/page.htm"
            << QList<Script>{{"HTTP/1.0 200 OK\r\nCont", "<pause>", "ent-Length: 5\r\n\r\n",
                              "<pause>", "hello", "<close>"}}
            << ok5 << QByteArray("hello") << QByteArrayList{"GET /page.htm HTTP/1.0"} << 5;
        QTest::newRow("blank line split 3+1 across chunks")
            << "http://{host}/page.htm"
            << QList<Script>{{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r", "<pause>", "\nhel",
                              "<pause>", "lo", "<close>"}}
            << ok5 << QByteArray("hello") << QByteArrayList{"GET /page.htm HTTP/1.0"} << 5;
        QTest::newRow("blank line split 2+2 across chunks")
            << "http://{host}/page.htm"
            << QList<Script>{{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n", "<pause>", "\r\nhello",
                              "<close>"}}
            << ok5 << QByteArray("hello") << QByteArrayList{"GET /page.htm HTTP/1.0"} << 5;
        QTest::newRow("no Content-Length, body in pieces")
            << "http://{host}/p.htm"
            << QList<Script>{{"HTTP/1.0 200 OK\r\n\r\nab", "<pause>", "cd", "<pause>", "ef",
                              "<close>"}}
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nabcdef") << QByteArray("abcdef")
            << QByteArrayList{"GET /p.htm HTTP/1.0"} << 6;
        QTest::newRow("404 with a body")
            << "http://{host}/gone.htm"
            << QList<Script>{{"HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
                              "<close>"}}
            << QByteArray(
                   "DLERROR 404\r\nHTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")
            << QByteArray("not found") << QByteArrayList{"GET /gone.htm HTTP/1.0"} << 9;
        QTest::newRow("304 is not followed")
            << "http://{host}/c.css"
            << QList<Script>{{"HTTP/1.0 304 Not Modified\r\nLocation: /elsewhere\r\n\r\n",
                              "<close>"}}
            << QByteArray(
                   "DLERROR 304\r\nHTTP/1.0 304 Not Modified\r\nLocation: /elsewhere\r\n\r\n")
            << QByteArray("<missing>") << QByteArrayList{"GET /c.css HTTP/1.0"} << 0;
        QTest::newRow("302 to an absolute URL, followed once")
            << "http://{host}/start.htm"
            << QList<Script>{{redirectAbs, "<close>"}, {final, "<close>"}} << final
            << QByteArray("final body")
            << QByteArrayList{"GET /start.htm HTTP/1.0", "GET /final.htm HTTP/1.0"} << 10;
        QTest::newRow("302 relative Location resolves against the redirected URL")
            << "http://{host}/dir/start.htm"
            << QList<Script>{{"HTTP/1.0 302 Found\r\nLocation: next/page.htm\r\n\r\nold",
                              "<close>"},
                             {final, "<close>"}}
            << final << QByteArray("final body")
            << QByteArrayList{"GET /dir/start.htm HTTP/1.0", "GET /dir/next/page.htm HTTP/1.0"}
            << 10;
        QTest::newRow("302 root-relative Location")
            << "http://{host}/dir/start.htm"
            << QList<Script>{{"HTTP/1.0 302 Found\r\nLocation: /top.htm\r\n\r\n", "<close>"},
                             {final, "<close>"}}
            << final << QByteArray("final body")
            << QByteArrayList{"GET /dir/start.htm HTTP/1.0", "GET /top.htm HTTP/1.0"} << 10;
        QTest::newRow("a second redirect is the final response")
            << "http://{host}/a.htm"
            << QList<Script>{{"HTTP/1.0 302 Found\r\nLocation: /b.htm\r\n\r\nfirst", "<close>"},
                             {second, "<close>"}}
            << second << QByteArray("second")
            << QByteArrayList{"GET /a.htm HTTP/1.0", "GET /b.htm HTTP/1.0"} << 6;
        QTest::newRow("redirect without Location is final")
            << "http://{host}/a.htm"
            << QList<Script>{{"HTTP/1.0 302 Found\r\nServer: x\r\n\r\nbody", "<close>"}}
            << QByteArray("HTTP/1.0 302 Found\r\nServer: x\r\n\r\nbody") << QByteArray("body")
            << QByteArrayList{"GET /a.htm HTTP/1.0"} << 4;
        QTest::newRow("close without data")
            << "http://{host}/x.htm" << QList<Script>{{"<close>"}} << QByteArray("DLERROR 0\r\n")
            << QByteArray("<missing>") << QByteArrayList{"GET /x.htm HTTP/1.0"} << 0;
        QTest::newRow("garbage without a header")
            << "http://{host}/x.htm" << QList<Script>{{"garbage without any header", "<close>"}}
            << QByteArray("DLERROR 0\r\ngarbage without any header") << QByteArray("<missing>")
            << QByteArrayList{"GET /x.htm HTTP/1.0"} << 26;
        QTest::newRow("spaces in the path")
            << "http://{host}/a dir/my page.htm" << QList<Script>{{ok5, "<close>"}} << ok5
            << QByteArray("hello") << QByteArrayList{"GET /a%20dir/my%20page.htm HTTP/1.0"} << 5;
        QTest::newRow("doubled slashes collapse")
            << "http://{host}//a//b.htm" << QList<Script>{{ok5, "<close>"}} << ok5
            << QByteArray("hello") << QByteArrayList{"GET /a/b.htm HTTP/1.0"} << 5;
        QTest::newRow("bare host asks for /")
            << "http://{host}" << QList<Script>{{ok5, "<close>"}} << ok5 << QByteArray("hello")
            << QByteArrayList{"GET / HTTP/1.0"} << 5;
        QTest::newRow("scheme in capitals")
            << "HTTP://{host}/x.htm" << QList<Script>{{ok5, "<close>"}} << ok5
            << QByteArray("hello") << QByteArrayList{"GET /x.htm HTTP/1.0"} << 5;
        QTest::newRow("scheme missing its first letter")
            << "ttp://{host}/x.htm" << QList<Script>{{ok5, "<close>"}} << ok5 << QByteArray("hello")
            << QByteArrayList{"GET /x.htm HTTP/1.0"} << 5;
        QTest::newRow("no scheme")
            << "{host}/x.htm" << QList<Script>{{ok5, "<close>"}} << ok5 << QByteArray("hello")
            << QByteArrayList{"GET /x.htm HTTP/1.0"} << 5;
        QTest::newRow("line breaks in the path cannot add request lines")
            << "http://{host}/a\r\nX-Extra: 1" << QList<Script>{{ok5, "<close>"}} << ok5
            << QByteArray("hello") << QByteArrayList{"GET /a%0D%0AX-Extra:%201 HTTP/1.0"} << 5;
    }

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
        QCOMPARE(control->State(), qint16(1));

        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        result.replace("{port}", QByteArray::number(server.port()));
        QCOMPARE(ended.at(0).at(0).value<qint16>(), qint16(2));
        QCOMPARE(ended.at(0).at(1).toByteArray(), result);
        QCOMPARE(readFile(saveFile), file);
        QCOMPARE(control->getDownloadedBytes(), bytes);
        QCOMPARE(control->getSaveFile(), saveFile);
        QCOMPARE(control->State(), qint16(1));
        QCOMPARE(control->phase(), DownloadControl::Phase::Ended);

        QCOMPARE(server.requests().size(), requestLines.size());
        for (int i = 0; i < requestLines.size(); ++i)
            QCOMPARE(server.requests().at(i).left(server.requests().at(i).indexOf("\r\n")),
                     requestLines.at(i));

        control->closeState();
        QCOMPARE(control->State(), qint16(0));
        QTest::qWait(100);
        QCOMPARE(ended.size(), 1);
    }

    void requestIsByteExact_data()
    {
        QTest::addColumn<bool>("reuse");
        QTest::addColumn<QByteArray>("extra");
        QTest::newRow("asks to keep the connection") << true << QByteArray("Connection: keep-alive\r\n");
        QTest::newRow("connection per transfer") << false << QByteArray();
    }

    void requestIsByteExact()
    {
        QFETCH(bool, reuse);
        QFETCH(QByteArray, extra);
        ScriptedServer server({{ok5, "<close>"}});
        auto control = makeControl();
        control->setReuseConnections(reuse);
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://%1/dir/a.htm").arg(server.authority()),
                              nextFile(), 0);
        QTRY_COMPARE(ended.size(), 1);
        const QByteArray expected =
            "GET /dir/a.htm HTTP/1.0\r\n"
            "Accept: *.*, */*\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR "
            "1.1.4322; .NET CLR 2.0.50727; Tollbrook Downloader)\r\n"
            "Referer: 127.0.0.1\r\n"
            "Host: 127.0.0.1:" +
            QByteArray::number(server.port()) + "\r\n" + extra + "\r\n";
        QCOMPARE(server.requests().value(0), expected);
    }

    // Transfers one after another on one control, each started from the end of the last
    // (as the crawl does), against servers that keep the connection or let it go.
    void keptConnections_data()
    {
        QTest::addColumn<QList<Script>>("scripts");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QByteArrayList>("results");
        QTest::addColumn<QByteArrayList>("files");
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("requests");

        const QByteArray kept1 =
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nfirst";
        const QByteArray kept2 =
            "HTTP/1.1 200 OK\r\nconnection: Keep-Alive\r\ncontent-length: 6\r\n\r\nsecond";
        QTest::newRow("one connection serves both")
            << QList<Script>{{kept1, "<next>", kept2}} << QStringList{"/a", "/b"}
            << QByteArrayList{kept1, kept2} << QByteArrayList{"first", "second"} << 1 << 2;
        // The body arrives in pieces; the response still ends at its declared length.
        QTest::newRow("length reached over several chunks")
            << QList<Script>{{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: keep-alive\r\n\r\nse",
                              "<pause>", "cond", "<next>", kept1}}
            << QStringList{"/a", "/b"}
            << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: keep-alive\r\n\r\nsecond",
                              kept1}
            << QByteArrayList{"second", "first"} << 1 << 2;
        const QByteArray movedKept = "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: "
                                     "0\r\nConnection: keep-alive\r\n\r\n";
        QTest::newRow("redirect followed over the same connection")
            << QList<Script>{{movedKept, "<next>", kept2}} << QStringList{"/a"}
            << QByteArrayList{kept2} << QByteArrayList{"second"} << 1 << 2;
        // A status without a body needs no length to end.
        const QByteArray noContent =
            "HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n";
        QTest::newRow("204 without length")
            << QList<Script>{{noContent, "<next>", kept1}} << QStringList{"/a", "/b"}
            << QByteArrayList{"DLERROR 204\r\n" + noContent, kept1}
            << QByteArrayList{"<missing>", "first"} << 1 << 2;
        // Keep-alive without a length cannot be framed: read to the close, and not reused.
        const QByteArray unframed = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\nbody";
        QTest::newRow("keep-alive without length reads to the close")
            << QList<Script>{{unframed, "<pause>", "more", "<close>"}, {kept1}}
            << QStringList{"/a", "/b"} << QByteArrayList{unframed + "more", kept1}
            << QByteArrayList{"bodymore", "first"} << 2 << 2;
        // Without keep-alive from the server every transfer has its own connection.
        QTest::newRow("server without keep-alive")
            << QList<Script>{{ok5, "<close>"}} << QStringList{"/a", "/b"}
            << QByteArrayList{ok5, ok5} << QByteArrayList{"hello", "hello"} << 2 << 2;
        // The server drops the kept connection once the next request is in: the request goes
        // again over a new connection and nothing of the loss shows.
        QTest::newRow("kept connection dropped before the answer")
            << QList<Script>{{kept1, "<next>", "<close>"}, {kept2}} << QStringList{"/a", "/b"}
            << QByteArrayList{kept1, kept2} << QByteArrayList{"first", "second"} << 2 << 3;
        // More than the declared length: the response is read to the close, as HTTP/1.0 has
        // it, and the connection is not used again.
        const QByteArray overlong =
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nabcdef";
        QTest::newRow("body longer than declared")
            << QList<Script>{{overlong, "<close>"}, {kept1}} << QStringList{"/a", "/b"}
            << QByteArrayList{overlong, kept1} << QByteArrayList{"abcdef", "first"} << 2 << 2;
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
        auto startNext = [&] {
            saveFiles << nextFile();
            control->downloadFile(QStringLiteral("http://%1%2").arg(server.authority(),
                                                                    paths.at(next++)),
                                  saveFiles.last(), 1);
        };
        connect(control.get(), &DownloadControl::transferEnded, this,
                [&](qint16, const QByteArray &result) {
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
        QCOMPARE(server.connections(), connections);
        QCOMPARE(server.requests().size(), requests);
        // Nothing more: no late time-out or second end for any of them.
        QTest::qWait(1000);
        QCOMPARE(got.size(), paths.size());
    }

    // One control fetching one file after another: each request names its own path, the
    // URL it reports is its own, whether or not the place is the same as the last one's.
    void successiveUrlsKeepTheirOwnPlace()
    {
        const QByteArray kept = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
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
        QCOMPARE(first.connections(), 1);
        QCOMPARE(first.requests().size(), 3);
        QVERIFY(first.requests().at(0).startsWith("GET /a/b.htm HTTP/1.0\r\n"));
        QVERIFY(first.requests().at(1).startsWith("GET /c%20d.htm HTTP/1.0\r\n"));
        QVERIFY(first.requests().at(2).startsWith("GET /e.htm HTTP/1.0\r\n"));
        QVERIFY(second.requests().value(0).startsWith("GET /f.htm HTTP/1.0\r\n"));
        QVERIFY(second.requests().value(0).contains("\r\nHost: " + b.toLatin1() + "\r\n"));
    }

    void bodyKeptInMemory()
    {
        ScriptedServer server({{ok5, "<close>"}});
        auto control = makeControl();
        control->setKeepBodyInMemory(true);
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString file = nextFile();
        control->downloadFile(QStringLiteral("http://%1/a.htm").arg(server.authority()), file, 0);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(1).toByteArray(), ok5);
        QCOMPARE(control->responseBody(), QByteArray("hello"));
        QCOMPARE(control->getDownloadedBytes(), 5);
        QVERIFY(!QFile::exists(file));
    }

    void portFromUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("hostLine");
        QTest::newRow("default port") << "http://example.com/x"
                                      << "example.com" << 80 << QByteArray("Host: example.com\r\n");
        QTest::newRow("explicit 80") << "http://example.com:80/x"
                                     << "example.com" << 80 << QByteArray("Host: example.com\r\n");
        QTest::newRow("other port")
            << "http://example.com:8080/x"
            << "example.com" << 8080 << QByteArray("Host: example.com:8080\r\n");
        QTest::newRow("bracketed address") << "http://[::1]:81/x"
                                           << "::1" << 81 << QByteArray("Host: [::1]:81\r\n");
        QTest::newRow("https default port")
            << "https://example.com/x" << "example.com" << 443 << QByteArray("Host: example.com\r\n");
        QTest::newRow("https explicit 443")
            << "HTTPS://example.com:443/x" << "example.com" << 443 << QByteArray("Host: example.com\r\n");
        QTest::newRow("https other port")
            << "https://example.com:8443/x" << "example.com" << 8443
            << QByteArray("Host: example.com:8443\r\n");
        QTest::newRow("plain http on 443 names the port")
            << "http://example.com:443/x" << "example.com" << 443
            << QByteArray("Host: example.com:443\r\n");
    }

    void portFromUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QByteArray, hostLine);
        DownloadControl control;
        FakeSocket *fake = nullptr;
        FakeSocket *secureFake = nullptr;
        control.setSocketFactory([&fake] { return fake = new FakeSocket; });
        control.setTlsSocketFactory([&secureFake] { return secureFake = new FakeSocket; });
        control.downloadFile(url, nextFile(), 0);
        // "https://" goes over the TLS socket only, plain http never does.
        const bool secure = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
        QCOMPARE(secureFake != nullptr, secure);
        if (secure)
            std::swap(fake, secureFake);
        QVERIFY(!secureFake);
        QVERIFY(fake);
        QTRY_VERIFY(!fake->sent.isEmpty());
        QCOMPARE(fake->host, host);
        QCOMPARE(int(fake->port), port);
        QVERIFY2(fake->sent.contains("\r\n" + hostLine), fake->sent.constData());
        QVERIFY(fake->sent.startsWith("GET /x HTTP/1.0\r\n"));
        QCOMPARE(control.phase(), DownloadControl::Phase::Receiving);
    }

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
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).value<qint16>(), qint16(1));
        QCOMPARE(ended.at(0).at(1).toByteArray(), result);
        QCOMPARE(control->State(), qint16(1));
        control->closeState();
        QCOMPARE(control->State(), qint16(0));
        QTest::qWait(900);
        QCOMPARE(ended.size(), 1);
    }

    void connectionFailures()
    {
        // A refused port on loopback: nothing listens there any more.
        quint16 deadPort = 0;
        {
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

        // Name resolution failing, as the socket reports it.
        DownloadControl other;
        other.setSocketFactory([] {
            auto *fake = new FakeSocket;
            fake->connectOk = false;
            fake->failReason = "HostNotFound";
            return fake;
        });
        QSignalSpy otherEnded(&other, &DownloadControl::transferEnded);
        other.downloadFile(QStringLiteral("http://no.such.host/x"), nextFile(), 2);
        QTRY_COMPARE(otherEnded.size(), 1);
        QCOMPARE(otherEnded.at(0).at(1).toByteArray(), QByteArray("DLERROR HostNotFound\r\nError"));
    }

    void silenceTimesOutOnce_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("silent after connecting") << Script{} << QByteArray("<missing>");
        QTest::newRow("never closes after the response") << Script{ok5} << QByteArray("hello");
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
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QCOMPARE(ended.at(0).at(1).toByteArray(), QByteArray("DLERROR Timeout\r\nError"));
        QCOMPARE(readFile(saveFile), file);
        QCOMPARE(control->State(), qint16(1));
        QTest::qWait(1200);
        QCOMPARE(ended.size(), 1);
    }

    void idleCountStartsFreshPerTransfer()
    {
        ScriptedServer silent({Script{}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://%1/a").arg(silent.authority()), nextFile(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        control->closeState();

        // Answers after a few idle ticks, well within the limit.
        ScriptedServer slow({{"<pause>", "<pause>", ok5, "<close>"}});
        control->downloadFile(QStringLiteral("http://%1/b").arg(slow.authority()), nextFile(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 5000);
        QCOMPARE(ended.at(1).at(1).toByteArray(), ok5);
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
        QTRY_COMPARE(control->actionText(), QStringLiteral("Downloading"));
        QCOMPARE(control->downloadedText(), QStringLiteral("/big.bin (3 Bytes of 100 Bytes)"));
        QCOMPARE(control->progress(), 3.0);

        const int displayBefore = display.size();
        if (stop)
            control->stopDownload();
        else
            control->Reset();
        QCOMPARE(control->State(), qint16(0));
        QCOMPARE(control->phase(), DownloadControl::Phase::Idle);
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
        QCOMPARE(ended.size(), 0);
        QCOMPARE(readFile(saveFile), QByteArray("abc"));
    }

    void newTransferReplacesBusyOne()
    {
        ScriptedServer silent({Script{}});
        ScriptedServer answering({{ok5, "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("http://%1/a").arg(silent.authority()), nextFile(), 0);
        QTRY_COMPARE(silent.connections(), 1);
        control->downloadFile(QStringLiteral("http://%1/b").arg(answering.authority()), nextFile(),
                              0);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(1).toByteArray(), ok5);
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
        QCOMPARE(results.at(0), "DLERROR 404\r\n" + notFound);
        QCOMPARE(results.at(1), ok5);
    }

    void displayFollowsProgress_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<QList<double>>("bars");
        QTest::newRow("no Content-Length counts bytes, bar climbs by 10")
            << Script{"HTTP/1.0 200 OK\r\n\r\nab", "<pause>", "cd", "<pause>", "ef", "<close>"}
            << QStringList{"2 bytes", "4 bytes", "6 bytes"} << QList<double>{10, 20, 30};
        QTest::newRow("Content-Length 0 behaves the same")
            << Script{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nab", "<pause>", "cd", "<close>"}
            << QStringList{"2 bytes", "4 bytes"} << QList<double>{10, 20};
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
        const qint64 size = 100LL * 1024 * 1024;
        const QByteArray header =
            "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
        ScriptedServer server({{header, "<stream:" + QByteArray::number(size) + ">", "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString saveFile = nextFile();
        control->downloadFile(QStringLiteral("http://%1/big.bin").arg(server.authority()), saveFile,
                              2);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 120000);
        const QByteArray result = ended.at(0).at(1).toByteArray();
        QCOMPARE(result.size(), header.size() + size);
        QVERIFY(result.startsWith(header));
        QCOMPARE(QFileInfo(saveFile).size(), size);
        QCOMPARE(qint64(control->getDownloadedBytes()), size);
        QFile f(saveFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(40), ScriptedServer::filler(0, 40));
        f.seek(size - 40);
        QCOMPARE(f.read(40), ScriptedServer::filler(size - 40, 40));
        QCOMPARE(control->downloadedText(), QStringLiteral("100%"));
    }

    void headerFields_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("dataHead");
        const QByteArray h = "HTTP/1.0 302 Found\r\nServer: test\r\nLocation: http://h/a b.htm";
        QTest::newRow("last line, whole value")
            << h << QByteArray("Location") << QByteArray("http://h/a b.htm")
            << QByteArray("http://h/a b.htm");
        QTest::newRow("middle line")
            << h << QByteArray("Server") << QByteArray("test") << QByteArray("test");
        QTest::newRow("absent") << h << QByteArray("Content-Length") << QByteArray()
                                << QByteArray();
        QTest::newRow("case matters")
            << h << QByteArray("location") << QByteArray() << QByteArray();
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
        QCOMPARE(DownloadControl::headerValue(header, name), value);
        QCOMPARE(DownloadControl::GETDATAHEAD(header, name + ":"), dataHead);
    }
};

TB_TEST_MAIN(QCoreApplication, TestDownloadControl)
#include "test_downloadcontrol.moc"
