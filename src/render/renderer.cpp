#include "render/renderer.h"
#include "render/requestfilter.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QLoggingCategory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcRender, "tollbrook.render")

namespace render {

namespace {

bool g_sandboxDisabled = false;

// Counts the page's fetch() and XMLHttpRequest calls still waiting for their answer: the
// network is not quiet while a script waits for data it will act on. Runs in the page's own
// world, before its scripts.
const char kPendingCounter[] = R"JS(
(function () {
  if (Object.getOwnPropertyDescriptor(window, '__tollbrookPending')) return;
  var pending = 0;
  var done = function () { pending--; };
  Object.defineProperty(window, '__tollbrookPending', { get: function () { return pending; } });
  if (window.fetch) {
    var originalFetch = window.fetch;
    window.fetch = function () {
      pending++;
      var answer;
      try { answer = originalFetch.apply(this, arguments); } catch (e) { pending--; throw e; }
      answer.then(done, done);
      return answer;
    };
  }
  if (window.XMLHttpRequest) {
    var originalSend = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function () {
      pending++;
      this.addEventListener('loadend', done, { once: true });
      try { return originalSend.apply(this, arguments); } catch (e) { pending--; throw e; }
    };
  }
})();
)JS";

const char kPendingQuery[] = "(window.__tollbrookPending || 0)";

// Answers [loaded, at the bottom], then scrolls one screen further down when asked to.
// "Loaded": the document is the one this render started (not the blank page between pages,
// nor the previous page while the new one is on its way: it began after `started`, in ms
// since the epoch) and its load event has passed. Once loaded, the page's search boxes are
// told they have the focus, as when a reader clicks into one: many sites load their search
// scripts and index only then.
const char kScrollStep[] = R"JS(
(function (scroll, started) {
  var loaded = location.href !== 'about:blank' && performance.timeOrigin >= started
               && document.readyState === 'complete';
  var se = document.scrollingElement || document.documentElement;
  if (!loaded || !se) return [loaded, false];
  if (!window.__tollbrookFocused) {
    window.__tollbrookFocused = true;
    var boxes = document.querySelectorAll('input[type=search], input[name*=search i], input[id*=search i],'
      + ' input[class*=search i], input[placeholder*=search i], input[aria-label*=search i]');
    for (var i = 0; i < boxes.length; i++) {
      try {
        boxes[i].dispatchEvent(new FocusEvent('focus'));
        boxes[i].dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
      } catch (e) {}
    }
  }
  var before = se.scrollTop;
  if (before + window.innerHeight >= se.scrollHeight - 1 || !scroll) return [true, true];
  window.scrollBy({ top: Math.max(1, Math.floor(window.innerHeight * 0.9)), behavior: 'instant' });
  return [true, se.scrollTop <= before];
})(%1, %2)
)JS";

// Every link of the final document: a and area elements (SVG ones too), in same-origin
// frames and open shadow trees, as absolute URLs.
const char kLinks[] = R"JS(
(function () {
  var out = [];
  var visit = function (root, base) {
    var anchors = root.querySelectorAll('a[href], area[href], a[*|href]');
    for (var i = 0; i < anchors.length; i++) {
      var a = anchors[i], h = a.href;
      if (h && typeof h === 'object' && 'baseVal' in h) {
        try { h = new URL(h.baseVal, base).href; } catch (e) { h = null; }
      }
      if (typeof h === 'string' && h) out.push(h);
    }
    var all = root.querySelectorAll('*');
    for (var j = 0; j < all.length; j++) {
      if (all[j].shadowRoot) visit(all[j].shadowRoot, base);
      var tag = all[j].localName;
      if (tag === 'iframe' || tag === 'frame') {
        try {
          var d = all[j].contentDocument;
          if (d) visit(d, d.baseURI);
        } catch (e) {}
      }
    }
  };
  visit(document, document.baseURI);
  return out;
})()
)JS";

bool isReadingMethod(const QByteArray &method)
{
    return method == "GET" || method == "HEAD";
}

bool isWebUrl(const QUrl &url)
{
    const QString s = url.scheme();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// The memory a process holds, in bytes: its share of what it shares with the engine's other
// processes (they share much) and what it holds alone; its resident memory where the share
// cannot be read; 0 when unknown.
qint64 processMemory(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                return line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    QFile f(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The memory of this program and of every process under it (the engine's browser-side,
// graphics, network and page processes), in bytes. Read at most every 200 ms: the
// renderers of a pool ask together.
qint64 treeMemory()
{
    static QElapsedTimer age;
    static qint64 total = 0;
    if (age.isValid() && age.elapsed() < 200)
        return total;
    age.start();
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1)
            children[after[1].toLongLong()].append(pid);
    }
    total = 0;
    QList<qint64> todo{qint64(::getpid())};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        total += processMemory(pid);
        todo += children.value(pid);
    }
    return total;
}

// The renderers of this program: the one whose page holds the most is stopped when all
// together hold too much.
QList<Renderer *> &liveRenderers()
{
    static QList<Renderer *> renderers;
    return renderers;
}

} // namespace

void prepareApplication()
{
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine will not start as root with its sandbox on; anyone else keeps it.
    if (::geteuid() == 0 && !g_sandboxDisabled) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        g_sandboxDisabled = true;
        qCInfo(lcRender, "Running as root: page scripts run without the browser engine's sandbox");
    }
}

bool sandboxDisabled()
{
    return g_sandboxDisabled;
}

// Sees every request of the profile, workers' and service workers' included.
class RequestGate : public QWebEngineUrlRequestInterceptor {
public:
    explicit RequestGate(Renderer *owner) : m_owner(owner) {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { m_owner->interceptRequest(info); }

private:
    Renderer *m_owner;
};

// The page without any of a browser's dialogs: nobody is there to answer them, and a
// modal dialog would stop the program.
class RenderPage : public QWebEnginePage {
public:
    // `window`: a window a script of the page opened, which only names its address.
    RenderPage(QWebEngineProfile *profile, Renderer *owner, QObject *parent, bool window = false)
        : QWebEnginePage(profile, parent), m_owner(owner), m_window(window)
    {
    }

protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }

    // The page stays the one being rendered: a script that navigates elsewhere (a redirect
    // in a script, a click it makes) names a link, not a new page here.
    // A redirect of the page or of a frame is judged here, before it is followed: the
    // request gate sees redirects only once they were sent.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeRedirect)
            return m_owner->admitRedirect(url, isMainFrame);
        if (m_window) {
            // Its first navigation says what it would have shown; nothing is loaded.
            if (isMainFrame && type != NavigationTypeFormSubmitted)
                m_owner->addLink(url);
            deleteLater();
            return false;
        }
        if (!isMainFrame || type == NavigationTypeTyped)
            return true;
        // A form sent is what a reader typed, often a post: not a link of the page.
        if (type != NavigationTypeFormSubmitted)
            m_owner->addLink(url);
        return false;
    }

private:
    Renderer *m_owner;
    bool m_window = false;
};

Renderer::Renderer(Admission admission, const RenderOptions &options, QObject *parent)
    : QObject(parent), m_admission(std::move(admission)), m_options(options)
{
    prepareApplication();
    // Before the engine's first profile: it takes its way out once.
    if (RequestFilter *filter = RequestFilter::start())
        filter->add(this, m_admission, m_options.tunnelHosts);
    liveRenderers().append(this);
    // A private profile of its own: nothing is kept on disk, and every request the gate
    // sees belongs to this renderer's page.
    m_profile = std::make_unique<QWebEngineProfile>();
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_gate = std::make_unique<RequestGate>(this);
    m_profile->setUrlRequestInterceptor(m_gate.get());

    QWebEngineScript counter;
    counter.setName(QStringLiteral("tollbrook-pending"));
    counter.setSourceCode(QString::fromLatin1(kPendingCounter));
    counter.setInjectionPoint(QWebEngineScript::DocumentCreation);
    counter.setWorldId(QWebEngineScript::MainWorld);
    counter.setRunsOnSubFrames(false);
    m_profile->scripts()->insert(counter);

    QWebEngineSettings *s = m_profile->settings();
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // Windows a script opens are asked of the page (newWindowRequested), which notes their
    // URL as a link and loads nothing.
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    // A view the page can lay itself out in (a page without one has no viewport and slowed
    // timers), shown to Qt but never on a screen.
    m_view = std::make_unique<QWebEngineView>();
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_page = new RenderPage(m_profile.get(), this, m_view.get());
    m_view->setPage(m_page);
    m_view->resize(m_options.viewport);
    m_view->show();

    // When the page itself has loaded is told by the page (see step()); the engine's report
    // serves to learn that it failed.
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.url().scheme() != QLatin1String("about"))
            onLoadFailed(info.errorString().isEmpty() ? QStringLiteral("error %1").arg(info.errorCode())
                                                      : info.errorString());
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, &Renderer::onUrlChanged);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                onProcessTerminated(int(status), exitCode);
            });
    // A window a script opens is a page of its own that only tells how it would be filled:
    // a link, or a form sent into it (not a link). It goes with the view.
    connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        auto *window = new RenderPage(m_profile.get(), this, m_view.get(), true);
        request.openIn(window);
        // One that never navigates (an empty window) goes too.
        QTimer::singleShot(m_options.answerGraceMs, window, &QObject::deleteLater);
    });
    // What the page would download is not ours to save here: the request stays unanswered
    // and is cancelled.
    connect(m_profile.get(), &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest *) {});

    m_capTimer.setSingleShot(true);
    connect(&m_capTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Settling)
            collect(RenderResult::Outcome::TimeCap);
    });
    m_stepTimer.setInterval(m_options.stepMs);
    connect(&m_stepTimer, &QTimer::timeout, this, &Renderer::step);
    m_memoryTimer.setInterval(500);
    connect(&m_memoryTimer, &QTimer::timeout, this, &Renderer::checkMemory);
    m_graceTimer.setSingleShot(true);
    connect(&m_graceTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Collecting)
            stopProcess(RenderResult::Outcome::Hung,
                        QStringLiteral("The page did not answer for %1 s after the time cap; its renderer was stopped")
                            .arg(m_options.answerGraceMs / 1000.0));
        else if (m_phase == Phase::Ending) // the process did not report its end
            finish(m_stopOutcome, m_stopError);
    });
}

Renderer::~Renderer()
{
    // Answers still on their way find no page to belong to.
    ++m_generation;
    m_phase = Phase::Idle;
    m_busy = false;
    if (RequestFilter *filter = RequestFilter::start())
        filter->remove(this);
    liveRenderers().removeOne(this);
    // The page goes before its profile.
    m_view.reset();
    m_profile.reset();
}

qint64 Renderer::renderProcessId() const
{
    return m_page ? m_page->renderProcessPid() : 0;
}

void Renderer::render(const QUrl &url)
{
    Q_ASSERT(!m_busy);
    ++m_generation;
    m_busy = true;
    m_phase = Phase::Settling;
    m_result = RenderResult();
    m_result.pageUrl = url;
    m_seenRequests.clear();
    m_seenLinks.clear();
    m_scrollSteps = 0;
    m_atBottom = false;
    m_stepRunning = false;
    m_loaded = false;
    m_clock.start();
    m_startedEpochMs = QDateTime::currentMSecsSinceEpoch();
    m_lastRequestMs = 0;
    m_capTimer.start(m_options.timeCapMs);
    m_stepTimer.start();
    m_memoryTimer.start();
    if (!isWebUrl(url)) {
        // Reported after render() returns, as every other page is.
        QTimer::singleShot(0, this, [this, generation = m_generation] {
            if (generation == m_generation)
                finish(RenderResult::Outcome::LoadFailed, QStringLiteral("Only http and https pages are rendered"));
        });
        return;
    }
    m_page->load(url);
}

void Renderer::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    qCDebug(lcRender) << "request" << info.requestMethod() << resourceTypeName(info.resourceType()) << url;
    // Local to the engine, never on the network.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("about"))
        return;
    // A reader's requests only: what would post, change or delete something on the server (a
    // form sent, a vote, a beacon) never leaves the engine, and is no address to copy.
    if (!isReadingMethod(info.requestMethod())) {
        info.block(true);
        return;
    }
    const bool admitted = isWebUrl(url) && m_admission && m_admission(url);
    if (!admitted)
        info.block(true);
    record(url, info.resourceType(), !admitted);
}

void Renderer::record(const QUrl &url, ResourceType type, bool refused)
{
    if (!m_busy || m_phase == Phase::Ending)
        return;
    m_lastRequestMs = m_clock.elapsed();
    const QString key = QString::number(int(type)) + QLatin1Char(' ') + url.toString();
    if (m_seenRequests.contains(key))
        return;
    m_seenRequests.insert(key);
    m_result.requests.append({url, type, refused});
}

bool Renderer::admitRedirect(const QUrl &url, bool isMainFrame)
{
    if (isWebUrl(url) && m_admission && m_admission(url))
        return true;
    record(url, isMainFrame ? QWebEngineUrlRequestInfo::ResourceTypeMainFrame : QWebEngineUrlRequestInfo::ResourceTypeSubFrame,
           true);
    return false;
}

void Renderer::onLoadFailed(const QString &error)
{
    if (m_phase == Phase::Settling && !m_loaded)
        finish(RenderResult::Outcome::LoadFailed, QStringLiteral("The page did not load: ") + error);
}

void Renderer::onUrlChanged(const QUrl &url)
{
    if (!m_busy || url.scheme() == QLatin1String("about") || m_result.addresses.size() >= m_options.maxAddresses)
        return;
    const QUrl address = url.adjusted(QUrl::RemoveFragment);
    if (address == m_result.pageUrl.adjusted(QUrl::RemoveFragment) || m_result.addresses.contains(address))
        return;
    m_result.addresses.append(address);
}

void Renderer::addLink(const QUrl &url)
{
    if (!m_busy || !isWebUrl(url) || m_seenLinks.contains(url))
        return;
    m_seenLinks.insert(url);
    m_result.links.append(url);
}

void Renderer::step()
{
    if (m_phase != Phase::Settling || m_stepRunning)
        return;
    m_stepRunning = true;
    const quint64 generation = m_generation;
    const bool scroll = m_scrollSteps < m_options.maxScrollSteps;
    // A little before the load started: the page's clock and ours may differ by a few ms.
    const qint64 started = m_startedEpochMs - 100;
    m_page->runJavaScript(
        QString::fromLatin1(kScrollStep).arg(scroll ? QLatin1String("true") : QLatin1String("false")).arg(started),
        QWebEngineScript::ApplicationWorld, [this, generation, scroll](const QVariant &answer) {
            if (generation != m_generation || m_phase != Phase::Settling)
                return;
            const QVariantList state = answer.toList();
            const bool ready = state.value(0).toBool();
            if (ready && !m_loaded) {
                m_loaded = true;
                m_lastRequestMs = std::max(m_lastRequestMs, m_clock.elapsed());
            }
            m_atBottom = state.value(1).toBool() || m_scrollSteps >= m_options.maxScrollSteps;
            if (scroll && ready && !m_atBottom)
                ++m_scrollSteps;
            m_page->runJavaScript(QString::fromLatin1(kPendingQuery), QWebEngineScript::MainWorld,
                                  [this, generation, ready](const QVariant &pending) {
                                      if (generation != m_generation || m_phase != Phase::Settling)
                                          return;
                                      m_stepRunning = false;
                                      const bool quiet = m_clock.elapsed() - m_lastRequestMs >= m_options.quietMs;
                                      if (m_loaded && ready && m_atBottom && pending.toInt() <= 0 && quiet)
                                          collect(RenderResult::Outcome::Quiet);
                                  });
        });
}

void Renderer::checkMemory()
{
    if (!m_busy)
        return;
    m_pageMemory = processMemory(renderProcessId());
    m_result.peakMemory = std::max(m_result.peakMemory, m_pageMemory);
    const qint64 tree = treeMemory();
    qCDebug(lcRender, "memory: %lld MB in all, %lld MB for the page", tree >> 20, m_pageMemory >> 20);
    if (m_options.memoryCapBytes <= 0 || m_phase == Phase::Ending || tree <= m_options.memoryCapBytes)
        return;
    // Over the bound: the page that holds the most goes, the others stay.
    for (const Renderer *other : std::as_const(liveRenderers()))
        if (other != this && other->m_busy && other->m_phase != Phase::Ending && other->m_pageMemory > m_pageMemory)
            return;
    stopProcess(RenderResult::Outcome::TooMuchMemory,
                QStringLiteral("The page took the rendering past its memory bound of %1 MB; it was stopped")
                    .arg(m_options.memoryCapBytes / (1024 * 1024)));
}

void Renderer::collect(RenderResult::Outcome outcome)
{
    m_phase = Phase::Collecting;
    m_stepTimer.stop();
    m_capTimer.stop();
    m_graceTimer.start(m_options.answerGraceMs);
    const quint64 generation = m_generation;
    m_page->runJavaScript(QString::fromLatin1(kLinks), QWebEngineScript::ApplicationWorld,
                          [this, generation, outcome](const QVariant &answer) {
                              if (generation != m_generation || m_phase != Phase::Collecting)
                                  return;
                              for (const QVariant &v : answer.toList())
                                  addLink(QUrl(v.toString()));
                              finish(outcome);
                          });
}

void Renderer::stopProcess(RenderResult::Outcome outcome, const QString &error)
{
    m_phase = Phase::Ending;
    m_stopOutcome = outcome;
    m_stopError = error;
    m_stepTimer.stop();
    m_capTimer.stop();
    const qint64 pid = renderProcessId();
    if (pid <= 0) {
        finish(outcome, error);
        return;
    }
    // renderProcessTerminated() ends the page; should it not come, the grace timer does.
    m_graceTimer.start(m_options.answerGraceMs);
    ::kill(pid_t(pid), SIGKILL);
}

void Renderer::onProcessTerminated(int status, int exitCode)
{
    if (!m_busy)
        return;
    if (m_phase == Phase::Ending) {
        finish(m_stopOutcome, m_stopError);
        return;
    }
    finish(RenderResult::Outcome::Crashed,
           QStringLiteral("The page's renderer ended (%1, exit code %2)")
               .arg(status == QWebEnginePage::CrashedTerminationStatus  ? QStringLiteral("crashed")
                    : status == QWebEnginePage::KilledTerminationStatus ? QStringLiteral("killed")
                                                                         : QStringLiteral("abnormal end"))
               .arg(exitCode));
}

void Renderer::finish(RenderResult::Outcome outcome, const QString &error)
{
    m_capTimer.stop();
    m_stepTimer.stop();
    m_memoryTimer.stop();
    m_graceTimer.stop();
    m_result.outcome = outcome;
    m_result.error = error;
    m_result.elapsedMs = m_clock.elapsed();
    m_busy = false;
    m_phase = Phase::Idle;
    ++m_generation;
    ++m_pagesRendered;
    // The page's scripts stop with it rather than run on until the next page.
    blank();
    const RenderResult result = std::move(m_result);
    m_result = RenderResult();
    emit finished(result);
}

void Renderer::blank()
{
    m_page->load(QUrl(QStringLiteral("about:blank")));
}

QString outcomeName(RenderResult::Outcome outcome)
{
    using O = RenderResult::Outcome;
    switch (outcome) {
    case O::Quiet: return QStringLiteral("quiet");
    case O::TimeCap: return QStringLiteral("time-cap");
    case O::LoadFailed: return QStringLiteral("load-failed");
    case O::Crashed: return QStringLiteral("crashed");
    case O::Hung: return QStringLiteral("hung");
    case O::TooMuchMemory: return QStringLiteral("too-much-memory");
    }
    return QStringLiteral("failed");
}

QString resourceTypeName(ResourceType type)
{
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame: return QStringLiteral("page");
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame: return QStringLiteral("frame");
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet: return QStringLiteral("stylesheet");
    case QWebEngineUrlRequestInfo::ResourceTypeScript: return QStringLiteral("script");
    case QWebEngineUrlRequestInfo::ResourceTypeImage: return QStringLiteral("image");
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource: return QStringLiteral("font");
    case QWebEngineUrlRequestInfo::ResourceTypeSubResource: return QStringLiteral("other");
    case QWebEngineUrlRequestInfo::ResourceTypeObject: return QStringLiteral("object");
    case QWebEngineUrlRequestInfo::ResourceTypeMedia: return QStringLiteral("media");
    case QWebEngineUrlRequestInfo::ResourceTypeWorker: return QStringLiteral("worker");
    case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker: return QStringLiteral("shared-worker");
    case QWebEngineUrlRequestInfo::ResourceTypePrefetch: return QStringLiteral("prefetch");
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon: return QStringLiteral("favicon");
    case QWebEngineUrlRequestInfo::ResourceTypeXhr: return QStringLiteral("xhr");
    case QWebEngineUrlRequestInfo::ResourceTypePing: return QStringLiteral("ping");
    case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker: return QStringLiteral("service-worker");
    case QWebEngineUrlRequestInfo::ResourceTypeCspReport: return QStringLiteral("csp-report");
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource: return QStringLiteral("plugin");
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame: return QStringLiteral("preload");
    case QWebEngineUrlRequestInfo::ResourceTypeWebSocket: return QStringLiteral("websocket");
    default: return QStringLiteral("unknown");
    }
}

QList<QUrl> RenderResult::requestedUrls(bool includeRefused) const
{
    QList<QUrl> urls;
    QSet<QUrl> seen;
    for (const RequestRecord &r : requests)
        if ((includeRefused || !r.refused) && !seen.contains(r.url)) {
            seen.insert(r.url);
            urls.append(r.url);
        }
    return urls;
}

} // namespace render
