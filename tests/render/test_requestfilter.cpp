// The browser engine's way out, spoken to as the engine speaks to it (an HTTP proxy), in
// front of nginx: what it lets through reaches the server as a plain request, what it
// refuses (a method that writes, a URL or host the admission refuses) is answered by it and
// never reaches the server; a tunnel (https) opens only to an admitted host.
#include "e2e/nginxserver.h"
#include "render/requestfilter.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 60000;

// Sends `request` to the filter and reads until the filter closes: the answer, whole. The
// filter works in this thread's event loop, which runs meanwhile.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket.write(request);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMs))
        return "no end";
    return answer + socket.readAll();
}

} // namespace

class TestRequestFilter : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::NginxServer> m_server;
    render::RequestFilter *m_filter = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<testsupport::NginxServer>(qEnvironmentVariable("TB_SOURCE_DIR")
                                                              + QStringLiteral("/tests/render/hostile"));
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        m_filter = render::RequestFilter::start();
        QVERIFY(m_filter);
        const QString site = m_server->hostAndPort();
        m_filter->add(
            this, [site](const QUrl &url) { return url.authority() == site && !url.path().startsWith(QLatin1String("/write/")); },
            [this](const QString &host, int port) { return host == QLatin1String("127.0.0.1") && port == m_server->port(); });
    }

    void judgesEachRequest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");   // how the answer starts
        QTest::addColumn<QByteArray>("reached");  // what the server's log then holds ("" nothing)
        const QByteArray site = m_server->hostAndPort().toLatin1();
        QTest::newRow("GET") << "GET http://" + site + "/calm.html HTTP/1.1\r\nHost: " + site
                + "\r\nProxy-Connection: keep-alive\r\n\r\n"
                             << QByteArray("HTTP/1.1 200") << QByteArray("\"GET /calm.html HTTP/1.1\" 200");
        QTest::newRow("HEAD with a query") << "HEAD http://" + site + "/calm.html?a=1 HTTP/1.1\r\nHost: " + site + "\r\n\r\n"
                                           << QByteArray("HTTP/1.1 200")
                                           << QByteArray("\"HEAD /calm.html?a=1 HTTP/1.1\" 200");
        QTest::newRow("POST") << "POST http://" + site + "/calm.html?post HTTP/1.1\r\nHost: " + site
                + "\r\nContent-Length: 3\r\n\r\na=1"
                              << QByteArray("HTTP/1.1 403") << QByteArray();
        QTest::newRow("DELETE") << "DELETE http://" + site + "/calm.html?delete HTTP/1.1\r\nHost: " + site + "\r\n\r\n"
                                << QByteArray("HTTP/1.1 403") << QByteArray();
        QTest::newRow("refused URL") << "GET http://" + site + "/write/x HTTP/1.1\r\nHost: " + site + "\r\n\r\n"
                                     << QByteArray("HTTP/1.1 403") << QByteArray();
        QTest::newRow("refused host") << QByteArray("GET http://127.0.0.2:9/ HTTP/1.1\r\nHost: 127.0.0.2:9\r\n\r\n")
                                      << QByteArray("HTTP/1.1 403") << QByteArray();
        QTest::newRow("not a request") << QByteArray("hello\r\n\r\n") << QByteArray("HTTP/1.1 400") << QByteArray();
        // A tunnel carries what the engine sends through it as it is (TLS, there).
        QTest::newRow("tunnel") << "CONNECT " + site + " HTTP/1.1\r\nHost: " + site + "\r\n\r\nGET /calm.html?tunnel HTTP/1.1\r\nHost: "
                + site + "\r\nConnection: close\r\n\r\n"
                                << QByteArray("HTTP/1.1 200 Connection Established\r\n\r\nHTTP/1.1 200")
                                << QByteArray("\"GET /calm.html?tunnel HTTP/1.1\" 200");
        QTest::newRow("tunnel to a refused host") << QByteArray("CONNECT 127.0.0.2:443 HTTP/1.1\r\nHost: 127.0.0.2:443\r\n\r\n")
                                                  << QByteArray("HTTP/1.1 403") << QByteArray();
    }

    void judgesEachRequest()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, reached);
        const qsizetype before = m_server->accessLog().size();
        const QByteArray got = exchange(m_filter->port(), request);
        QVERIFY2(got.startsWith(answer), got.constData());
        if (!reached.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(m_server->accessLog().mid(before).contains(reached), kWaitMs);
            // The engine does not send a second request down a connection that ends.
            if (!request.startsWith("CONNECT"))
                QVERIFY2(got.contains("\r\nProxy-Connection: close\r\n"), got.constData());
        } else {
            QCOMPARE(m_server->accessLog().mid(before), QByteArray());
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestRequestFilter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_requestfilter.moc"
