#pragma once
// One HTTP transfer at a time on libcurl: GET, redirects followed (a bounded number), the
// body streamed to a local file (or, for pages, held in memory up to a limit), the result
// text handed to the channel's completion. The transfer itself runs on the transfer thread
// (http/curlmulti.h), whose connections stay open between transfers; the control, its
// signals and its panels belong to the thread that made it.
#include "http/curlmulti.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

namespace http
{

// The save file of one response, written with plain system calls: a crawl writes thousands
// of them and every call saved counts. The body goes to "NAME.part" beside it and takes its
// place once whole (commit), so the file's name never holds half a body, even after the
// process is killed, nor two bodies; a NAME.part left by a killed run is written over.
class SaveFile
{
public:
    SaveFile() = default;
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;
    ~SaveFile() { close(); }

    // Opens NAME.part beside `path` for this response's body (a copy at `path` stays until
    // commit).
    bool open(const QString &path);
    bool append(QByteArrayView bytes);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Whether open() has been called since the last discard or commit.
    bool started() const { return !m_path.isEmpty(); }
    // Closes the file and puts the whole body in its place, in one rename.
    bool commit();
    // Closes the file and removes what this response wrote.
    void discard();

private:
    int m_fd = -1;
    QString m_path;    // the save file; the body is in m_path + ".part"
};

// The bounds one transfer keeps to, whatever the server sends.
struct TransferLimits {
    qint64 maxHeaderBytes = 256 * 1024;    // all header lines of all responses of a transfer
    int maxRedirects = 10;                  // more (or a loop) ends the transfer
    qint64 lowSpeedBytesPerSecond = 1024;   // slower than this ...
    int lowSpeedSeconds = 30;               // ... for this long ends the transfer
    qint64 maxPageBytesInMemory = 32LL * 1024 * 1024; // a larger page goes to disk as it is
    qint64 maxRecvBytesPerSecond = 0;       // the site's bandwidth setting; 0 for no limit
};

// How Update asks again for a file the copy already has. The values go out as request
// headers (If-None-Match, If-Modified-Since) only when they are safe header text.
struct ConditionalRequest {
    QByteArray etag;
    QByteArray lastModified;
    // The saved file stays as it is unless the final answer is 200: the body then goes to
    // "NAME.part" and replaces the file once it is whole (a 304, an error page or a broken
    // transfer never touch it).
    bool keepOldCopy = false;
};

class DownloadControl : public QObject
{
    Q_OBJECT
public:
    // Where a busy transfer stands. `State()` is 1 in every phase but Idle.
    enum class Phase { Idle, Connecting, Receiving, Ended };

    explicit DownloadControl(QObject *parent = nullptr);
    ~DownloadControl() override;

    void downloadFile(const QString &url, const QString &localPath, qint16 channel,
                      const ConditionalRequest &conditional = {});
    qint16 State() const;
    void stopDownload();
    void Reset();
    void closeState();
    QString getSaveFile() const;
    qint32 getDownloadedBytes() const;
    static QByteArray GETDATAHEAD(const QByteArray &header, const QByteArray &field);

    // Value of a header field: the text after CR LF + name + ": " up to the next CR LF or the
    // end of the header; empty when the field is absent.
    static QByteArray headerValue(const QByteArray &header, const QByteArray &name);

    Phase phase() const { return m_phase; }
    // The URL of the last request ("http[s]://host[:port]/path") and whether it was reached
    // through a followed redirect: a page's relative links resolve against it.
    QString currentUrl() const { return m_currentUrl; }
    bool followedRedirect() const { return m_redirected; }
    qint64 downloadedBytes() const;
    // The URL as it goes to the library (escaped path, explicit port), for the last transfer.
    QByteArray requestUrl() const { return m_requestUrl; }

    // What the progress strip shows: bar position 0..100 and the three panels.
    double progress() const { return m_progress; }
    QString fileText() const { return m_panels[0]; }
    QString actionText() const { return m_panels[1]; }
    QString downloadedText() const { return m_panels[2]; }

    // Idle timer: `ticks` ticks of `intervalMs` without data end a transfer (1000 ms x 16).
    void setIdleTimeout(int intervalMs, int ticks);
    void setLimits(const TransferLimits &limits) { m_limits = limits; }
    const TransferLimits &limits() const { return m_limits; }

    static QByteArray userAgent();

    // Whether a connection stays open for the next transfer; on by default.
    void setReuseConnections(bool reuse);
    // Whether the body stays in memory only (responseBody()) instead of going to the save
    // file as it arrives; for pages, whose completion writes the rewritten text itself.
    // A body over the limits' maxPageBytesInMemory goes to the save file after all.
    void setKeepBodyInMemory(bool keep);
    // Asked on this control's thread before a redirect is followed, with the URL redirected
    // and the absolute URL it leads to: false ends the transfer as "DLERROR RedirectRefused"
    // and that URL is never asked. Without a judge every redirect within the hop limit is
    // followed.
    using RedirectJudge = std::function<bool(const QString &from, const QString &target)>;
    void setRedirectJudge(RedirectJudge judge) { m_judge = std::move(judge); }

    // The body of the last response held in memory (decoded); empty when it went to disk.
    QByteArray responseBody() const;
    // Whether the last body was to be held in memory but outgrew the limit: it is in the
    // save file, as received, and was never held whole.
    bool bodyTooLarge() const;

Q_SIGNALS:
    // The end of a transfer: the completion of its channel (doClosePage, doCloseImage or
    // doCloseOther) is connected here. `result` is the final response's status line and
    // header lines followed by a blank line, or "DLERROR ...".
    void transferEnded(qint16 channel, const QByteArray &result);
    // `State()` changed: a transfer began (1) or its channel was freed (0).
    void stateChanged(qint16 state);
    // The bar or a panel changed.
    void displayChanged(double progress, const QString &file, const QString &action,
                        const QString &downloaded);

private:
    struct Job;
    void onJobProgress(const std::shared_ptr<Job> &job);
    void onJobRedirected(const std::shared_ptr<Job> &job, const QByteArray &url);
    void judgeRedirect(const std::shared_ptr<Job> &job, const QByteArray &from, const QByteArray &url);
    void onJobEnded(const std::shared_ptr<Job> &job);
    bool openUrl(const QString &url);
    QString hostText() const;
    void endLater(const QByteArray &result);
    void endTransfer(const QByteArray &result);
    void fail(const QByteArray &result);
    // Lets go of the running transfer, if any: it stops on the transfer thread, and what it
    // wrote goes.
    void detach();
    void onTick();
    void setState(qint16 state);
    void setDisplay(double progress, const QString &file, const QString &action,
                    const QString &downloaded);

    std::shared_ptr<Job> m_job; // the transfer under way, until its end is taken
    TransferLimits m_limits;
    QTimer m_timer;
    int m_idleLimit = 16;

    qint16 m_channel = 0;
    qint16 m_state = 0;
    Phase m_phase = Phase::Idle;
    quint64 m_generation = 0;
    QString m_saveFile;
    bool m_holdBody = false;
    bool m_reuse = true;
    RedirectJudge m_judge;

    QString m_host;
    quint16 m_port = 80;
    bool m_secure = false;
    QString m_path;
    QString m_currentUrl;
    QByteArray m_requestUrl;
    QString m_displayHost;

    QByteArray m_body;
    bool m_spilled = false;
    qint64 m_bodyBytes = 0;
    bool m_redirected = false;

    double m_progress = 0;
    std::array<QString, 3> m_panels;
};

} // namespace http
