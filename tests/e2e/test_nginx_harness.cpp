// The nginx harness serves the fixture site the way the end-to-end crawls expect it:
// files as they are, queries ignored, folders redirected, missing files answered 404.
#include "nginxserver.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// The fixture root comes from the TB_SOURCE_DIR environment variable. With it unset the path
// starts at "/tests/e2e/site", so it must be set before the tests run.
QString siteFolder()
{
    return qEnvironmentVariable("TB_SOURCE_DIR") + QStringLiteral("/tests/e2e/site");
}

// One plain HTTP/1.0 request; the whole response (head and body) as it arrived.
QByteArray httpGet(quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    // HTTP/1.0 with "Connection: close" makes nginx end the response by closing the connection and
    // keeps chunked framing out of the body, so the body can be compared byte for byte with a
    // file.
    socket.write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray response;
    // Reads until the server closes or stays silent for 5 seconds; the limit applies to each wait,
    // not to the whole response.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        response += socket.readAll();
    // Takes what is still buffered once the loop has ended, such as bytes that came in together
    // with the close.
    response += socket.readAll();
    return response;
}

// An empty response has no line end, so indexOf gives -1 and left(-1) an empty array: a failed
// connection shows up as a status mismatch in the callers.
QByteArray statusLine(const QByteArray &response)
{
    return response.left(response.indexOf("\r\n"));
}

QByteArray body(const QByteArray &response)
{
    // The first blank line ends the head. In "HTTP/1.1 200 OK\r\n\r\nabc" it is found at 15, so
    // the body starts at 19.
    const int split = response.indexOf("\r\n\r\n");
    return split < 0 ? QByteArray() : response.mid(split + 4);
}

// A file that can't be opened gives the same empty array as an empty file, so callers have to rule
// out empty before they compare.
QByteArray fileBytes(const QString &relative)
{
    QFile f(siteFolder() + QLatin1Char('/') + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestNginxHarness : public QObject {
    Q_OBJECT
private slots:
    void servesFixtureFiles_data();
    void servesFixtureFiles();
    void redirectsFolderWithoutSlash();
    void answersMissingFileWith404();
    void stopsWithItsOwner();
    void portTakenBeforeTheBindIsPassedOver();
};

// The path column is sent as it stands, blanks already escaped as %20; the file column is the name
// on disk below the fixture folder.
void TestNginxHarness::servesFixtureFiles_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("file");
    QTest::newRow("start page") << QByteArray("/index.htm") << QStringLiteral("index.htm");
    QTest::newRow("folder gives its index") << QByteArray("/guide/")
                                            << QStringLiteral("guide/index.htm");
    QTest::newRow("query is ignored") << QByteArray("/products.php?id=2")
                                      << QStringLiteral("products.php");
    QTest::newRow("escaped blanks in the name")
        << QByteArray("/Mixed%20Case/Read%20Me.htm") << QStringLiteral("Mixed Case/Read Me.htm");
    QTest::newRow("binary file") << QByteArray("/img/Team%20Photo.jpg")
                                 << QStringLiteral("img/Team Photo.jpg");
}

void TestNginxHarness::servesFixtureFiles()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, file);
    testsupport::NginxServer server(siteFolder());
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    const QByteArray response = httpGet(server.port(), path);
    QCOMPARE(statusLine(response), QByteArray("HTTP/1.1 200 OK"));
    const QByteArray expected = fileBytes(file);
    // Without this a misspelt fixture name would match a response that has no body.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(body(response), expected);
}

void TestNginxHarness::redirectsFolderWithoutSlash()
{
    testsupport::NginxServer server(siteFolder());
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    const QByteArray response = httpGet(server.port(), "/about");
    QCOMPARE(statusLine(response), QByteArray("HTTP/1.1 301 Moved Permanently"));
    // The line ends on both sides pin the whole header: the target is a bare path, without scheme,
    // host or port.
    QVERIFY2(response.contains("\r\nLocation: /about/\r\n"), response.constData());
}

void TestNginxHarness::answersMissingFileWith404()
{
    testsupport::NginxServer server(siteFolder());
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    QCOMPARE(statusLine(httpGet(server.port(), "/gone.htm")),
             QByteArray("HTTP/1.1 404 Not Found"));
    QVERIFY(server.accessLog().contains("/gone.htm"));
}

void TestNginxHarness::stopsWithItsOwner()
{
    // Declared outside the block because the port is needed after the server has been destroyed at
    // its closing brace.
    quint16 port = 0;
    {
        testsupport::NginxServer server(siteFolder());
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        port = server.port();
        // Shows that the port did answer while the server lived; otherwise the refused connection
        // below would prove nothing.
        QVERIFY(!httpGet(port, "/index.htm").isEmpty());
    }
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(1000));
}

// Another program listens on the port picked for nginx before nginx binds it (tests run side
// by side): the server moves to another port instead of taking the other program's answers
// for its own.
void TestNginxHarness::portTakenBeforeTheBindIsPassedOver()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    // Has to be set before the server is constructed, which is when the port is chosen. The
    // listener stays in scope to the end of the test, so its port remains taken throughout.
    testsupport::NginxServer::portsToTryFirst() = {other.serverPort()};
    testsupport::NginxServer server(siteFolder());
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    QVERIFY(server.port() != other.serverPort());
    QCOMPARE(body(httpGet(server.port(), "/index.htm")), fileBytes(QStringLiteral("index.htm")));
}

TB_TEST_MAIN(QCoreApplication, TestNginxHarness)
#include "test_nginx_harness.moc"
