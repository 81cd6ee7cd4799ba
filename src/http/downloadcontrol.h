#pragma once
// One HTTP transfer at a time: GET, body appended to a local file, at most one redirect
// followed, result text handed to the channel's completion. A server that agrees to keep
// the connection open (and gives the response's length) serves the next transfer of the
// same control over the same connection.
#include "http/transfersocket.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QFile>
#include <QTimer>

#include <array>
#include <memory>

namespace http
{

// The save file of one response, open for appending with plain system calls: a crawl
// writes thousands of them and every call saved counts.
class AppendedFile
{
public:
    AppendedFile() = default;
    AppendedFile(const AppendedFile &) = delete;
    AppendedFile &operator=(const AppendedFile &) = delete;
    ~AppendedFile() { close(); }

    // Opens `path` for appending, creating it when missing; *sizeBefore gets its length.
    bool open(const QString &path, qint64 *sizeBefore);
    bool append(QByteArrayView bytes);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString &name() const { return m_name; }

private:
    int m_fd = -1;
    QString m_name;
};

class DownloadControl : public QObject
{
    Q_OBJECT
public:
    // Where a busy transfer stands. `State()` is 1 in every phase but Idle.
    enum class Phase { Idle, Connecting, Receiving, Ended };

    explicit DownloadControl(QObject *parent = nullptr);
    ~DownloadControl() override;

    void downloadFile(const QString &url, const QString &localPath, qint16 channel);
    qint16 State() const;
    void stopDownload();
    void Reset();
    void closeState();
    QString getSaveFile() const;
    qint32 getDownloadedBytes() const;
    static QByteArray GETDATAHEAD(const QByteArray &header, const QByteArray &field);

    // Value of a header field as the redirect reads it: the text after CR LF + name + ": " up
    // to the next CR LF or the end of the header; empty when the field is absent.
    static QByteArray headerValue(const QByteArray &header, const QByteArray &name);

    Phase phase() const { return m_phase; }
    // The URL of the last request ("http[s]://host[:port]/path") and whether it was reached
    // through a followed redirect: a page's relative links resolve against it.
    QString currentUrl() const { return m_currentUrl; }
    bool followedRedirect() const { return m_redirected; }
    qint64 downloadedBytes() const { return m_bodyBytes; }

    // What the progress strip shows: bar position 0..100 and the three panels.
    double progress() const { return m_progress; }
    QString fileText() const { return m_panels[0]; }
    QString actionText() const { return m_panels[1]; }
    QString downloadedText() const { return m_panels[2]; }

    // Idle timer: `ticks` ticks of `intervalMs` without data end a transfer (1000 ms x 16).
    void setIdleTimeout(int intervalMs, int ticks);
    // Sockets for new connections; the default makes plain TCP ones.
    void setSocketFactory(SocketFactory factory);
    // Sockets for "https://" URLs; the default makes verifying TLS ones (SslTransferSocket).
    void setTlsSocketFactory(SocketFactory factory);

    static QByteArray userAgent();

    // Whether requests ask the server to keep the connection for the next transfer
    // ("Connection: keep-alive"); on by default.
    void setReuseConnections(bool reuse);
    // Whether the body stays in memory only (responseBody()) instead of going to the save
    // file as it arrives; for pages, whose completion writes the rewritten text itself.
    void setKeepBodyInMemory(bool keep);
    // The body of the last response (without its header), as received.
    QByteArray responseBody() const;

Q_SIGNALS:
    // The end of a transfer: the completion of its channel (doClosePage, doCloseImage or
    // doCloseOther) is connected here. `result` is the whole response or "DLERROR ...".
    void transferEnded(qint16 channel, const QByteArray &result);
    // The bar or a panel changed.
    void displayChanged(double progress, const QString &file, const QString &action,
                        const QString &downloaded);

private:
    void openUrl(const QString &url);
    QString hostText() const;
    void endLater(const QByteArray &result);
    void endTransfer(const QByteArray &result, bool reusable = false);
    void dropSocket();
    void onConnected();
    void onData();
    void onClosed();
    void onFailed(const QByteArray &reason);
    void onTlsFailed(const QByteArray &reason);
    void onTick();
    void connectSocket();
    void connectOrReuse();
    bool retryOnFreshConnection();
    void finishResponse(bool reusable);
    void parkSocket();
    void progressUpdate(qint64 received, qint64 total);
    void appendToFile(const QByteArray &bytes);
    void truncateFile();
    void setDisplay(double progress, const QString &file, const QString &action,
                    const QString &downloaded);

    SocketFactory m_factory;
    SocketFactory m_tlsFactory;
    TransferSocket *m_socket = nullptr;
    QTimer m_timer;
    int m_idleLimit = 16;

    qint16 m_channel = 0;
    qint16 m_state = 0;
    Phase m_phase = Phase::Idle;
    quint64 m_generation = 0;
    QString m_saveFile;
    AppendedFile m_file;
    qint64 m_fileStart = -1; // the save file's size before this response, once opened
    bool m_holdBody = false;
    bool m_reuse = true;
    // The socket's connection, and whether it waits idle for the next request.
    QString m_connOrigin; // "scheme://host[:port]" the socket is connected to
    bool m_socketIdle = false;
    bool m_reusedConnection = false; // request sent over a kept connection, nothing back yet
    bool m_peerClosed = false;
    bool m_keepAlive = false; // this response ends at its length and leaves the connection

    QString m_host;
    quint16 m_port = 80;
    bool m_secure = false;
    QString m_path;
    QString m_currentUrl;
    // The last URL's "scheme://authority" as written and as taken apart ("http://host:port").
    QString m_openedPrefix;
    QString m_openedOrigin;
    // The request's lines after the first and the host as panel 1 shows it, for the place
    // last taken apart; emptied when the place or the keep-alive choice changes.
    QByteArray m_requestTail;
    QString m_displayHost;

    QByteArray m_received;
    QByteArray m_headerText;
    bool m_headerSeen = false;
    qint64 m_contentLength = 0;
    qint64 m_framedLength = -1; // the length the server declared, when it is well formed
    qsizetype m_bodyOffset = -1;
    qint64 m_bodyBytes = 0;
    bool m_redirected = false;
    int m_progressCalls = 0;
    int m_idleTicks = 0;

    double m_progress = 0;
    std::array<QString, 3> m_panels;
};

} // namespace http
