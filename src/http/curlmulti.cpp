#include "http/curlmulti.h"

#include "http/tlsconfig.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <mutex>

namespace http
{

namespace
{
// Hands over what the transfer thread gathered for other threads (see replyFromTransferThread).
void sendReplies();

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Loopback never goes through a proxy, whatever the environment says: besides the hosts
// the user lists in no_proxy, local addresses are always reached directly.
QByteArray noProxyList()
{
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty())
        list = qgetenv("NO_PROXY");
    if (list.trimmed() == "*")
        return list;
    if (!list.isEmpty())
        list += ',';
    list += "localhost,127.0.0.0/8,::1";
    return list;
}

thread_local CurlMulti *threadMulti = nullptr;

// The share is used from the transfer thread and from any thread that fetches, so each
// kind of data it holds has a lock.
std::mutex shareLocks[CURL_LOCK_DATA_LAST];
void lockShare(CURL *, curl_lock_data data, curl_lock_access, void *)
{
    shareLocks[data].lock();
}
void unlockShare(CURL *, curl_lock_data data, void *)
{
    shareLocks[data].unlock();
}
} // namespace

CurlMulti &CurlMulti::instance()
{
    // One per thread, kept for the thread's life: connections outlive any one transfer, and
    // the handle is never torn down under a running event loop.
    if (!threadMulti)
        threadMulti = new CurlMulti;
    return *threadMulti;
}

void CurlMulti::destroyInstance()
{
    delete std::exchange(threadMulti, nullptr);
}

CURLSH *CurlMulti::share()
{
    static CURLSH *const shared = [] {
        globalInit();
        CURLSH *sh = curl_share_init();
        curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &lockShare);
        curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &unlockShare);
        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return sh;
    }();
    return shared;
}

CurlMulti::CurlMulti()
{
    globalInit();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // Several transfers to one HTTP/2 server share its connection.
    curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    for (auto &[easy, client] : m_clients)
        curl_multi_remove_handle(m_multi, easy);
    m_clients.clear();
    for (auto &[fd, w] : m_watches) {
        delete w.read;
        delete w.write;
    }
    curl_multi_cleanup(m_multi);
}

void CurlMulti::applyCommonOptions(CURL *easy)
{
    static const QByteArray noProxy = noProxyList();
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The library's own account of every transfer on stderr, when looking into a site.
    if (qEnvironmentVariableIsSet("TB_CURL_VERBOSE"))
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // Every encoding the library can decode is asked for; bodies arrive decoded.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // The cookie engine, in memory only: what a site sets is sent back for the crawl.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.constData());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray bundle = caBundlePem();
    if (!bundle.isEmpty()) {
        curl_blob blob{const_cast<char *>(bundle.constData()), size_t(bundle.size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
}

void CurlMulti::setMaxHostConnections(int count)
{
    curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(qMax(0, count)));
    // Connections kept between transfers: by default the library keeps four per transfer
    // on the multi at that moment, which between two transfers is fewer than the crawl
    // uses, so connections were closed and opened again all through a crawl. Room for
    // every transfer's connection, and as many again for the crawl's other hosts.
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, long(qMax(8, 2 * count)));
}

bool CurlMulti::add(CURL *easy, CurlClient *client)
{
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK)
        return false;
    m_clients[easy] = client;
    return true;
}

void CurlMulti::remove(CURL *easy)
{
    if (m_clients.erase(easy) == 0)
        return;
    if (m_depth > 0) {
        // curl is inside a callback of this transfer: it goes once curl has returned.
        m_pendingRemovals.push_back(easy);
        return;
    }
    curl_multi_remove_handle(m_multi, easy);
}

void CurlMulti::release(CURL *easy)
{
    remove(easy);
    if (m_depth > 0) {
        m_pendingCleanups.push_back(easy);
        return;
    }
    curl_multi_remove_handle(m_multi, easy); // harmless when it is not on the multi
    curl_easy_cleanup(easy);
}

void CurlMulti::flushRemovals()
{
    const std::vector<CURL *> removals = std::exchange(m_pendingRemovals, {});
    for (CURL *easy : removals) {
        // Added again meanwhile (a new transfer on the same handle): it stays.
        if (m_clients.count(easy) == 0)
            curl_multi_remove_handle(m_multi, easy);
    }
    for (CURL *easy : std::exchange(m_pendingCleanups, {})) {
        curl_multi_remove_handle(m_multi, easy);
        curl_easy_cleanup(easy);
    }
}

int CurlMulti::socketCallback(CURL *, curl_socket_t fd, int what, void *self, void *)
{
    static_cast<CurlMulti *>(self)->watch(fd, what);
    return 0;
}

int CurlMulti::timerCallback(CURLM *, long timeoutMs, void *self)
{
    auto *multi = static_cast<CurlMulti *>(self);
    if (timeoutMs < 0)
        multi->m_timer.stop();
    else
        multi->m_timer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlMulti::watch(curl_socket_t fd, int what)
{
    if (what == CURL_POLL_REMOVE) {
        // A kept connection between two transfers, or a socket about to be closed: its
        // notifiers stand idle and serve the next socket with this number, instead of being
        // made anew for every transfer.
        auto it = m_watches.find(fd);
        if (it == m_watches.end())
            return;
        for (QSocketNotifier *n : {it->second.read, it->second.write}) {
            if (n)
                n->setEnabled(false);
        }
        return;
    }
    Watch &w = m_watches[fd];
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !w.read) {
        w.read = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(w.read, &QSocketNotifier::activated, this,
                [this, fd] { act(fd, CURL_CSELECT_IN); });
    }
    if (wantWrite && !w.write) {
        w.write = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
        connect(w.write, &QSocketNotifier::activated, this,
                [this, fd] { act(fd, CURL_CSELECT_OUT); });
    }
    if (w.read)
        w.read->setEnabled(wantRead);
    if (w.write)
        w.write->setEnabled(wantWrite);
}

void CurlMulti::act(curl_socket_t fd, int events)
{
    int running = 0;
    ++m_depth;
    curl_multi_socket_action(m_multi, fd, events, &running);
    --m_depth;
    flushRemovals();
    collectFinished();
    sendReplies();
}

void CurlMulti::collectFinished()
{
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURL *easy = msg->easy_handle;
        const CURLcode code = msg->data.result;
        auto it = m_clients.find(easy);
        if (it == m_clients.end()) {
            curl_multi_remove_handle(m_multi, easy);
            continue;
        }
        CurlClient *client = it->second;
        m_clients.erase(it);
        curl_multi_remove_handle(m_multi, easy);
        // The client may start its next transfer (or drop others) from here.
        client->curlFinished(code);
    }
}

namespace
{
// The transfer thread's event loop; `context` lives on it. Both are kept for the process's
// life.
struct TransferThread {
    QThread *thread = nullptr;
    QObject *context = nullptr;
};
std::mutex transferThreadMutex;
TransferThread *transferThread = nullptr;
bool transferThreadStopped = false; // the application is gone: no thread is started again

// Work asked of the transfer thread, not yet taken.
std::mutex askedMutex;
std::vector<std::function<void()>> asked;
bool takeAsked = false; // an event that takes it is on its way

// Work the transfer thread sends back, gathered until its current event has been handled.
struct Outbox {
    QObject *hub;
    std::vector<std::function<void()>> work;
};
thread_local std::vector<Outbox> outboxes;

void sendReplies()
{
    for (Outbox &box : std::exchange(outboxes, {})) {
        QMetaObject::invokeMethod(
            box.hub,
            [work = std::move(box.work)] {
                for (const auto &w : work)
                    w();
            },
            Qt::QueuedConnection);
    }
}

void runAsked()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(askedMutex);
        work.swap(asked);
        takeAsked = false;
    }
    for (const auto &w : work)
        w();
    sendReplies();
}

void stopTransferThread()
{
    TransferThread *t = nullptr;
    {
        std::lock_guard lock(transferThreadMutex);
        if (transferThreadStopped)
            return;
        t = transferThread;
        transferThreadStopped = true;
    }
    if (!t)
        return;
    // The thread's multi goes on the thread: its connections close and nothing of it can
    // wake the thread again. The thread itself stays, idle, until the process ends: what
    // the libraries keep per thread (OpenSSL's error state) is freed with the process, not
    // lost with a thread that ended.
    QMetaObject::invokeMethod(t->context, [] { CurlMulti::destroyInstance(); },
                              Qt::BlockingQueuedConnection);
}

QObject *transferContext()
{
    std::lock_guard lock(transferThreadMutex);
    if (!transferThread && !transferThreadStopped) {
        auto *t = new TransferThread;
        t->thread = new QThread;
        t->thread->setObjectName(QStringLiteral("transfers"));
        t->context = new QObject;
        t->context->moveToThread(t->thread);
        t->thread->start();
        transferThread = t;
        qAddPostRoutine(&stopTransferThread);
    }
    return transferThreadStopped ? nullptr : transferThread->context;
}
} // namespace

void onTransferThread(std::function<void()> work)
{
    // After the application has gone nothing runs any more; the work is dropped.
    QObject *context = transferContext();
    if (!context)
        return;
    std::lock_guard lock(askedMutex);
    asked.push_back(std::move(work));
    if (!std::exchange(takeAsked, true))
        QMetaObject::invokeMethod(context, &runAsked, Qt::QueuedConnection);
}

QObject *transferReplyHub()
{
    // One per thread, kept for the process's life like the transfer thread.
    thread_local QObject *hub = new QObject;
    return hub;
}

void replyFromTransferThread(QObject *hub, std::function<void()> work)
{
    for (Outbox &box : outboxes) {
        if (box.hub == hub) {
            box.work.push_back(std::move(work));
            return;
        }
    }
    outboxes.push_back({hub, {}});
    outboxes.back().work.push_back(std::move(work));
}

void setTransferHostConnections(int count)
{
    onTransferThread([count] { CurlMulti::instance().setMaxHostConnections(count); });
}

bool diedBeforeAnswer(CURLcode code)
{
    return code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR;
}

bool isTlsFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace http
