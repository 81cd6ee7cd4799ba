// Whole-resource fetches against scripted loopback peers: exact bytes, failures as empty
// results, no cache or proxy in the way, and a bounded wait.
#include "http/fetchurltext.h"
#include "scriptedserver.h"
#include "testsupport.h"

#include <QNetworkProxy>

// Runs the text fetch against small scripted servers on the loopback and checks what reaches its
// callback. Tests that share a server-side pattern create a ScriptedServer, put its authority into
// the URL, start the fetch and spin the event loop until the callback has filled an Outcome.
// Failures are expected to arrive as an empty result through that same callback, so the tests wait
// for completion first and compare the bytes afterwards. The exception is a destroyed context,
// after which the callback must stay silent.
Q_DECLARE_METATYPE(QList<Script>)

namespace
{
// Keeps completion apart from content, because an empty text is a valid result and can't show that
// the callback ran.
struct Outcome {
    bool done = false;
    int calls = 0;
    QByteArray text;
};

// Starts a fetch whose result is recorded in `out`.
void fetchInto(const QString &url, QObject *context, Outcome &out,
               int idleTimeoutMs = http::fetchIdleTimeoutMs)
{
    // The callback holds `out` by reference, so the Outcome has to stay alive until the callback
    // has run or the context is gone.
    http::fetchUrlText(
        url, context,
        [&out](QByteArray t) {
            out.done = true;
            ++out.calls;
            out.text = t;
        },
        idleTimeoutMs);
}
} // namespace

class TestFetchUrlText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fetch_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Script>("script");
        QTest::addColumn<QByteArray>("text");
        const QByteArray exact256 = ScriptedServer::filler(0, 256);
        QTest::newRow("short resource, nothing added")
            << "/s.css"
            << Script{"HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\nbody{margin}", "<close>"}
            << QByteArray("body{margin}");
        QTest::newRow("exactly 256 bytes")
            << "/s.css"
            << Script{"HTTP/1.0 200 OK\r\nContent-Length: 256\r\n\r\n" + exact256, "<close>"}
            << exact256;
        // With no Content-Length the body ends only when the peer closes, so the gap between the
        // two parts must not be taken for the end: "part one " and "part two" arrive as one text.
        QTest::newRow("no length, ends with the close")
            << "/s.css"
            << Script{"HTTP/1.0 200 OK\r\n\r\npart one ", "<pause>", "part two", "<close>"}
            << QByteArray("part one part two");
        // The 9-byte body of the 404 is complete and well formed, yet it must be dropped because
        // of the status.
        QTest::newRow("error status gives nothing")
            << "/missing.css"
            << Script{"HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", "<close>"}
            << QByteArray();
        QTest::newRow("garbage gives nothing")
            << "/s.css" << Script{"garbage", "<close>"} << QByteArray();
        QTest::newRow("silence gives nothing") << "/s.css" << Script{} << QByteArray();
        // Only 3 of the 100 promised bytes come and the script never closes, so the idle timeout
        // has to end the fetch, and the partial "abc" must not be delivered.
        QTest::newRow("stalls after some data gives nothing")
            << "/s.css" << Script{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"}
            << QByteArray();
    }

    void fetch()
    {
        QFETCH(QString, path);
        QFETCH(Script, script);
        QFETCH(QByteArray, text);
        ScriptedServer server({script});
        QObject context;
        Outcome out;
        // The 400 ms idle limit keeps the silent and stalled rows short, well inside the 5000 ms
        // wait below.
        fetchInto(QStringLiteral("http://%1%2").arg(server.authority(), path), &context, out, 400);
        QTRY_VERIFY_WITH_TIMEOUT(out.done, 5000);
        QCOMPARE(out.text, text);
        // Keeps the event loop running a little longer, so that a second, unwanted callback would
        // be counted before the check for exactly one call.
        QTest::qWait(50);
        QCOMPARE(out.calls, 1);
    }

    // With a judge a redirect is followed only when it lets the target through; the target
    // of a refused one is never asked and the fetch gives nothing.
    void redirectJudge_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("allowed") << true;
        QTest::newRow("refused") << false;
    }
    void redirectJudge()
    {
        QFETCH(bool, allowed);
        // The target server comes first because its authority is needed for the Location header of
        // the redirecting one.
        ScriptedServer other(QList<Script>{Script{"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", "<close>"}});
        // The redirect carries a body of its own, "old", so a refused redirect that handed over
        // this body would fail the comparison with an empty text.
        ScriptedServer server(QList<Script>{Script{
            "HTTP/1.0 302 Found\r\nLocation: http://" + other.authority().toLatin1() + "/b.css\r\n"
            "Content-Length: 3\r\n\r\nold", "<close>"}});
        QObject context;
        Outcome out;
        QStringList judged, froms;
        http::fetchUrlText(
            QStringLiteral("http://%1/a.css").arg(server.authority()), &context,
            [&out](QByteArray t) {
                out.done = true;
                out.text = t;
            },
            http::fetchIdleTimeoutMs,
            [&judged, &froms, allowed](const QString &from, const QString &target) {
                froms << from;
                judged << target;
                return allowed;
            });
        QTRY_VERIFY_WITH_TIMEOUT(out.done, 10000);
        // Comparing whole lists checks the number of calls as well as the addresses: the judge is
        // asked exactly once, with the absolute target.
        QCOMPARE(judged, QStringList{QStringLiteral("http://%1/b.css").arg(other.authority())});
        QCOMPARE(froms, QStringList{QStringLiteral("http://%1/a.css").arg(server.authority())});
        QCOMPARE(out.text, allowed ? QByteArray("body") : QByteArray());
        QCOMPARE(other.requests().size(), allowed ? 1 : 0);
    }

    void asksTheServerNotACache()
    {
        ScriptedServer server(QList<Script>{Script{"HTTP/1.0 200 OK\r\n\r\nx", "<close>"}});
        QObject context;
        Outcome out;
        fetchInto(QStringLiteral("http://%1/a.css").arg(server.authority()), &context, out);
        QTRY_VERIFY(out.done);
        // Lowercasing makes the header checks independent of case, which is why the expected
        // strings are lowercase too. If no request was recorded, value(0) gives an empty array and
        // the next check fails cleanly.
        const QByteArray request = server.requests().value(0).toLower();
        QVERIFY2(request.startsWith("get /a.css http/1.1\r\n"), request.constData());
        QVERIFY(request.contains("\r\npragma: no-cache\r\n"));
        QVERIFY(request.contains("\r\ncache-control: no-cache\r\n"));
    }

    void ignoresTheApplicationProxy()
    {
        // A proxy that does not exist: a fetch that went through it would fail.
        quint16 deadPort = 0;
        {
            // Listening on port 0 lets the system choose a free port; the probe closes at the end
            // of this block, leaving nothing listening there.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            deadPort = probe.serverPort();
        }
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), deadPort));
        ScriptedServer server(QList<Script>{Script{"HTTP/1.0 200 OK\r\n\r\ndirect", "<close>"}});
        QObject context;
        Outcome out;
        fetchInto(QStringLiteral("http://%1/a.css").arg(server.authority()), &context, out);
        QTRY_VERIFY(out.done);
        // The proxy is process-wide, so it is reset before the comparison, which returns from the
        // test on a mismatch.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QCOMPARE(out.text, QByteArray("direct"));
    }

    void unusableAddressesGiveNothing_data()
    {
        QTest::addColumn<QString>("url");
        // "refused" is a marker, not an address: the test swaps it for a URL whose port is known
        // only at run time.
        QTest::newRow("refused port") << "refused";
        QTest::newRow("empty") << "";
        QTest::newRow("no scheme") << "127.0.0.1/a.css";
        QTest::newRow("local file") << "file:///etc/hostname";
    }

    void unusableAddressesGiveNothing()
    {
        QFETCH(QString, url);
        if (url == QLatin1String("refused")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            // The port is read while the probe still listens; leaving this block closes it before
            // the fetch starts.
            url = QStringLiteral("http://127.0.0.1:%1/a.css").arg(probe.serverPort());
        }
        QObject context;
        Outcome out;
        // A non-empty start value proves that the callback itself delivered the empty text.
        out.text = "unset";
        fetchInto(url, &context, out);
        QTRY_VERIFY(out.done);
        QCOMPARE(out.text, QByteArray());
    }

    void goneContextDropsTheFetch()
    {
        ScriptedServer server({{"<pause>", "HTTP/1.0 200 OK\r\n\r\nlate", "<close>"}});
        // Allocated on the heap so that it can be destroyed while the fetch is still running.
        auto *context = new QObject;
        bool called = false;
        http::fetchUrlText(QStringLiteral("http://%1/a.css").arg(server.authority()), context,
                           [&called](QByteArray) { called = true; });
        // Waiting for the connection makes sure the fetch is under way when its context goes, not
        // merely queued.
        QTRY_COMPARE(server.connections(), 1);
        delete context;
        // Gives the delayed reply time to arrive, so that a callback that was still armed would
        // show up here.
        QTest::qWait(300);
        QVERIFY(!called);
    }
};

TB_TEST_MAIN(QCoreApplication, TestFetchUrlText)
#include "test_fetchurltext.moc"
