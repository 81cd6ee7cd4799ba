#pragma once
// libcurl's multi interface driven from the Qt event loop of the thread that uses it: a
// socket notifier per socket curl watches and one timer for curl's time-outs. The download
// controls' transfers run on the transfer thread (onTransferThread), whose multi keeps their
// connections; the whole-resource fetches run on the multi of the thread that asks. The
// DNS cache, TLS sessions and the site's cookies are shared by every multi of the process.
#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <functional>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace http
{

// The owner of one easy handle on the multi: told once when its transfer is over.
class CurlClient
{
public:
    virtual void curlFinished(CURLcode code) = 0;

protected:
    ~CurlClient() = default;
};

class CurlMulti : public QObject
{
    Q_OBJECT
public:
    // The multi of the calling thread, made on first use.
    static CurlMulti &instance();
    // Frees the calling thread's multi (and every transfer still on it); before the thread ends.
    static void destroyInstance();
    ~CurlMulti() override;

    // Starts `easy`; `client` hears of its end, from the event loop, unless it is removed first.
    bool add(CURL *easy, CurlClient *client);
    // Stops `easy` at once (its connection is closed if it was mid-transfer); no end is
    // reported for it. Safe to call from inside one of curl's callbacks for that handle.
    void remove(CURL *easy);
    // Removes `easy` and frees it, once curl no longer uses it.
    void release(CURL *easy);
    static CURLSH *share();
    // At most this many connections to one host (0: no bound). An HTTP/2 server gets one,
    // its transfers multiplexed over it.
    void setMaxHostConnections(int count);

    // The process-wide handle setup: global init once, and the options every transfer has.
    static void applyCommonOptions(CURL *easy);

private:
    CurlMulti();
    static int socketCallback(CURL *easy, curl_socket_t fd, int what, void *self, void *);
    static int timerCallback(CURLM *, long timeoutMs, void *self);
    void watch(curl_socket_t fd, int what);
    void act(curl_socket_t fd, int events);
    void collectFinished();
    void flushRemovals();

    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, Watch> m_watches;
    std::unordered_map<CURL *, CurlClient *> m_clients;
    int m_depth = 0; // inside curl_multi_socket_action
    std::vector<CURL *> m_pendingRemovals;
    std::vector<CURL *> m_pendingCleanups;
};

// Runs `work` on the transfer thread, from its event loop, after what was asked before.
// What is asked before the thread gets to it goes over in one event. The thread starts on
// first use and stops when the application object goes.
void onTransferThread(std::function<void()> work);
// The calling thread's receiver of work sent back from the transfer thread.
QObject *transferReplyHub();
// On the transfer thread: runs `work` on the thread of `hub`, after what was sent before.
// What one pass of the transfer thread's event loop sends to a thread goes in one event.
void replyFromTransferThread(QObject *hub, std::function<void()> work);
// At most this many connections to one host for the transfer thread's transfers.
void setTransferHostConnections(int count);

// Whether a transfer that got no answer at all may have been sent over a kept connection the
// server had already given up (an HTTP/2 server's GOAWAY, which the library may keep
// choosing until it gives up): such a request is worth one more try on a new connection.
bool diedBeforeAnswer(CURLcode code);

// Whether a transfer ended because the secure connection could not be made or trusted.
bool isTlsFailure(CURLcode code);

// Why a transfer the library ended went wrong, as the one word of a transfer's result text
// ("Refused", "TooSlow", "TooManyRedirects" ...); `status` is the last response's.
QByteArray failureWord(CURLcode code, int status);

} // namespace http
