#pragma once
// A throw-away nginx serving one folder on 127.0.0.1, for tests that need a real HTTP
// server. Everything nginx writes (pid, logs, temp files) stays in its own temporary
// folder; it runs as a single foreground process, so it behaves the same for root and
// for ordinary users. Stopped when the object is destroyed.
//
//     NginxServer server(QStringLiteral(TB_SOURCE_DIR "/tests/e2e/site"));
//     QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
//     QString url = server.baseUrl() + "index.htm";   // http://127.0.0.1:PORT/index.htm
//
// With TLS options it also listens with TLS on a second port (secureBaseUrl()), serving the
// same folder; the plain port can instead send every request there with a 301.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace testsupport {

struct NginxTls {
    QString certificate; // PEM certificate (chain) for the TLS listener
    QString key;         // its PEM private key
    // The plain listener answers every request with a 301 to the same path over TLS.
    bool redirectPlainToTls = false;
    // The loopback address both listeners take: another address is another host
    // ("127.0.0.2" for a second site or a CDN beside the one on 127.0.0.1).
    QString address = QStringLiteral("127.0.0.1");
    // The TLS listener offers HTTP/2 (ALPN "h2") beside HTTP/1.1.
    bool http2 = false;
};

class NginxServer {
public:
    // Serves `rootFolder` (every file as it is; a query in the URL is ignored, so
    // p.php?id=1 and p.php?id=2 both get the file p.php). A folder URL without its
    // trailing "/" gets nginx's usual 301 redirect to the folder.
    // `serverExtra` is added to the server block as it stands (e.g. "limit_rate 2k;").
    explicit NginxServer(const QString &rootFolder,
                         const QString &binary = QStringLiteral("/usr/sbin/nginx"),
                         const QString &serverExtra = QString())
        : NginxServer(rootFolder, NginxTls(), binary, serverExtra)
    {
    }

    NginxServer(const QString &rootFolder, const NginxTls &tls,
                const QString &binary = QStringLiteral("/usr/sbin/nginx"),
                const QString &serverExtra = QString())
        : m_serverExtra(serverExtra), m_tls(tls)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        if (!QFile::exists(binary)) {
            m_error = binary + QStringLiteral(" not found");
            return;
        }
        // A port picked by the kernel can be taken by someone else before nginx binds it;
        // try a few.
        for (int attempt = 0; attempt < 5 && !isRunning(); ++attempt)
            tryStart(rootFolder, binary);
    }

    ~NginxServer() { stop(); }

    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running && m_port != 0; }
    quint16 port() const { return m_port; }
    // "127.0.0.1:PORT" (the address NginxTls::address names)
    QString hostAndPort() const { return QStringLiteral("%1:%2").arg(m_tls.address).arg(m_port); }
    // "http://127.0.0.1:PORT/"
    QString baseUrl() const { return QStringLiteral("http://%1/").arg(hostAndPort()); }
    // The TLS listener (0 / empty without TLS options): "127.0.0.1:TLSPORT",
    // "https://127.0.0.1:TLSPORT/".
    quint16 tlsPort() const { return m_tlsPort; }
    QString secureHostAndPort() const { return QStringLiteral("%1:%2").arg(m_tls.address).arg(m_tlsPort); }
    QString secureBaseUrl() const
    {
        return QStringLiteral("https://%1/").arg(secureHostAndPort());
    }
    QString errorText() const { return m_error; }
    // Ports the next servers try before any the kernel picks (the harness's own test: a port
    // someone else took between the pick and nginx's bind).
    static QList<quint16> &portsToTryFirst()
    {
        static QList<quint16> ports;
        return ports;
    }
    // What nginx logged about each request, for failure messages.
    QByteArray accessLog() const { return readFile(m_dir.filePath(QStringLiteral("access.log"))); }
    QByteArray errorLog() const { return readFile(m_dir.filePath(QStringLiteral("error.log"))); }

    // Starts the server again after stop(), on the same port (a server that went away and
    // came back), with `serverExtra` in place of the first one. False when it does not
    // accept connections.
    bool restart(const QString &serverExtra = QString())
    {
        stop();
        const quint16 port = m_port;
        const quint16 tlsPort = m_tlsPort;
        m_serverExtra = serverExtra;
        const QString confPath = m_dir.filePath(QStringLiteral("nginx.conf"));
        QFile conf(confPath);
        if (port == 0 || !conf.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || conf.write(config(m_root, port, tlsPort)) < 0)
            return false;
        conf.close();
        if (!launch(m_binary, confPath))
            return false;
        if (waitForPort(port)) {
            m_tlsPort = tlsPort;
            return true;
        }
        m_port = 0;
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate(); // SIGTERM: fast shutdown
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A port no earlier server of this test process had: sites are told apart by their
    // URL, so a later server on a reused port would name an earlier test's site.
    static quint16 freePort()
    {
        static QSet<quint16> handedOut;
        if (!portsToTryFirst().isEmpty()) {
            const quint16 port = portsToTryFirst().takeFirst();
            handedOut.insert(port);
            return port;
        }
        for (int attempt = 0; attempt < 50; ++attempt) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::Any, 0))
                return 0;
            const quint16 port = probe.serverPort();
            probe.close();
            if (!handedOut.contains(port)) {
                handedOut.insert(port);
                return port;
            }
        }
        return 0;
    }

    // Whether this nginx holds the socket listening on `port`: the listener's inode in the
    // kernel's table of IPv4 sockets is one of the process's open files.
    bool holdsListener(quint16 port) const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        QSet<QByteArray> inodes;
        const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray &line : table.readAll().split('\n')) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 9 && f.at(1).endsWith(':' + portHex) && f.at(3) == "0A")
                inodes.insert(f.at(9));
        }
        const QString fds = QStringLiteral("/proc/%1/fd").arg(m_process.processId());
        for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const QByteArray link = QFile::encodeName(fds + QLatin1Char('/') + fd);
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            const QByteArray t(target, n > 0 ? n : 0);
            if (t.startsWith("socket:[") && t.endsWith(']') && inodes.contains(t.mid(8).chopped(1)))
                return true;
        }
        return false;
    }

    bool hasTls() const { return !m_tls.certificate.isEmpty(); }
    QHostAddress address() const { return QHostAddress(m_tls.address); }

    static QString quoted(QString path)
    {
        path.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + path + QLatin1Char('"');
    }

    QByteArray config(const QString &rootFolder, quint16 port, quint16 tlsPort) const
    {
        const QString tmp = m_dir.path();
        QString root = QDir(rootFolder).absolutePath();
        root.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        QString c = QStringLiteral(R"(worker_processes 1;
master_process off;
pid "%1/nginx.pid";
error_log "%1/error.log" info;
events { worker_connections 64; }
http {
    access_log "%1/access.log";
    client_body_temp_path "%1/client_body";
    proxy_temp_path "%1/proxy";
    fastcgi_temp_path "%1/fastcgi";
    uwsgi_temp_path "%1/uwsgi";
    scgi_temp_path "%1/scgi";
    types {
        text/html htm html php;
        text/css css;
        application/javascript js;
        image/gif gif GIF;
        image/png png PNG;
        image/jpeg jpg jpeg JPG;
        application/pdf pdf;
        application/zip zip;
    }
    default_type application/octet-stream;
    sendfile off;
    keepalive_timeout 0;
    absolute_redirect off;
    server {
        listen %6:%2;
        server_name localhost;
        root "%3";
        index index.htm index.html;
        location / { }
        %4
    }
%5}
)");
        QString plainExtra = m_serverExtra;
        QString secureBlock;
        if (hasTls()) {
            if (m_tls.redirectPlainToTls)
                plainExtra += QStringLiteral("\n        return 301 https://%1:%2$request_uri;")
                                  .arg(m_tls.address)
                                  .arg(tlsPort);
            secureBlock = QStringLiteral(R"(    server {
        listen %7:%1 ssl%6;
        server_name localhost;
        ssl_certificate %2;
        ssl_certificate_key %3;
        root "%4";
        index index.htm index.html;
        location / { }
        %5
    }
)")
                              .arg(tlsPort)
                              .arg(quoted(m_tls.certificate), quoted(m_tls.key), root,
                                   m_serverExtra)
                              .arg(m_tls.http2 ? QStringLiteral(" http2") : QString())
                              .arg(m_tls.address);
        }
        return c.arg(tmp).arg(port).arg(root).arg(plainExtra).arg(secureBlock).arg(m_tls.address).toUtf8();
    }

    bool launch(const QString &binary, const QString &confPath)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // -e: the error log before the configuration is read, so nginx never touches
        // the system's log folder.
        m_process.start(binary, {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"),
                                 confPath, QStringLiteral("-e"),
                                 m_dir.filePath(QStringLiteral("error.log")),
                                 QStringLiteral("-g"), QStringLiteral("daemon off;")});
        if (!m_process.waitForStarted(5000)) {
            m_error = QStringLiteral("nginx did not start: ") + m_process.errorString();
            return false;
        }
        return true;
    }

    // Ready once it accepts a connection; gone early means the port was taken or the
    // configuration was refused.
    bool waitForPort(quint16 port)
    {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (m_process.state() != QProcess::Running)
                break;
            QTcpSocket probe;
            probe.connectToHost(address(), port);
            // Whoever took the port first answers too, while this nginx still retries its
            // bind: only its own listening socket counts.
            if (probe.waitForConnected(200) && holdsListener(port)) {
                probe.disconnectFromHost();
                m_port = port;
                m_error.clear();
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

    void tryStart(const QString &rootFolder, const QString &binary)
    {
        const quint16 port = freePort();
        quint16 tlsPort = 0;
        if (hasTls()) {
            do
                tlsPort = freePort();
            while (tlsPort == port && tlsPort != 0);
        }
        if (port == 0 || (hasTls() && tlsPort == 0)) {
            m_error = QStringLiteral("no free port on ") + m_tls.address;
            return;
        }
        const QString confPath = m_dir.filePath(QStringLiteral("nginx.conf"));
        QFile conf(confPath);
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || conf.write(config(rootFolder, port, tlsPort)) < 0) {
            m_error = QStringLiteral("cannot write ") + confPath;
            return;
        }
        conf.close();

        m_binary = binary;
        m_root = rootFolder;
        if (!launch(binary, confPath))
            return;
        if (waitForPort(port)) {
            m_tlsPort = tlsPort;
            return;
        }
        m_process.waitForFinished(100);
        m_error = QStringLiteral("nginx did not accept connections on port %1: %2 %3")
                      .arg(port)
                      .arg(QString::fromLocal8Bit(m_process.readAll()))
                      .arg(QString::fromLocal8Bit(errorLog()));
        stop();
    }

    QString m_binary;
    QString m_root;
    QString m_serverExtra;
    NginxTls m_tls;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_error;
};

} // namespace testsupport
