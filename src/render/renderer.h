#pragma once
// One browser-engine renderer: a hidden view with a private profile of its own, rendering
// one page at a time. It loads the page, tells its search boxes they have the focus (search
// scripts and indexes loaded on a click into the box are asked for), scrolls it to the bottom
// a screen at a time (so pictures loaded on scrolling are asked for), waits for the network to go quiet (or the
// time cap), then hands over what the page requested and the links of its final document.
//
// Every request of the profile — the page's, its frames', its workers' and service
// workers' — passes the admission first, and only GET and HEAD leave (a redirect's every hop
// is judged again on its way out, requestfilter.h); what is refused is blocked. A renderer that
// crashes or hangs fails the page it was on, and so does the page that holds the most when
// the program and the engine's processes together hold more than the memory bound; the
// next page starts a fresh renderer process.
//
// Needs a QApplication (the view is a widget) and prepareApplication() before it.
#include "render/renderresult.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>

class QWebEngineProfile;
class QWebEngineView;
class QWebEngineUrlRequestInfo;

namespace render {

class RenderPage;
class RequestGate;

// Call before the QApplication is made: the engine's shared graphics context, and its
// sandbox turned off when (and only when) the program runs as root, where the engine
// refuses to start with it. Safe to call more than once.
void prepareApplication();
// True when prepareApplication() turned the sandbox off.
bool sandboxDisabled();

class Renderer : public QObject {
    Q_OBJECT
public:
    explicit Renderer(Admission admission, const RenderOptions &options = RenderOptions(),
                      QObject *parent = nullptr);
    ~Renderer() override;

    bool isBusy() const { return m_busy; }
    // Starts rendering `url` (http or https); finished() follows, once. Not while busy.
    void render(const QUrl &url);
    // The process running the page, 0 while there is none.
    qint64 renderProcessId() const;
    int pagesRendered() const { return m_pagesRendered; }

signals:
    void finished(const render::RenderResult &result);

private:
    enum class Phase { Idle, Loading, Settling, Collecting, Ending };

    void interceptRequest(QWebEngineUrlRequestInfo &info);
    void onLoadFailed(const QString &error);
    void onUrlChanged(const QUrl &url);
    void onProcessTerminated(int status, int exitCode);
    void addLink(const QUrl &url);
    void record(const QUrl &url, ResourceType type, bool refused);
    bool admitRedirect(const QUrl &url, bool isMainFrame);
    void step();
    void checkMemory();
    void collect(RenderResult::Outcome outcome);
    void stopProcess(RenderResult::Outcome outcome, const QString &error);
    void finish(RenderResult::Outcome outcome, const QString &error = QString());
    void blank();

    Admission m_admission;
    RenderOptions m_options;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<RequestGate> m_gate;
    std::unique_ptr<QWebEngineView> m_view;
    QPointer<RenderPage> m_page;

    bool m_busy = false;
    Phase m_phase = Phase::Idle;
    // Tells answers of the page's scripts from those of an earlier page.
    quint64 m_generation = 0;
    RenderResult m_result;
    QSet<QString> m_seenRequests;
    QSet<QUrl> m_seenLinks;
    QElapsedTimer m_clock;
    qint64 m_startedEpochMs = 0;
    qint64 m_lastRequestMs = 0;
    int m_scrollSteps = 0;
    bool m_atBottom = false;
    bool m_stepRunning = false;
    bool m_loaded = false; // the page itself finished loading
    RenderResult::Outcome m_stopOutcome = RenderResult::Outcome::Hung;
    QString m_stopError;
    QTimer m_capTimer;
    QTimer m_stepTimer;
    QTimer m_memoryTimer;
    QTimer m_graceTimer;
    int m_pagesRendered = 0;
    qint64 m_pageMemory = 0; // what the page's process held when last read

    friend class RenderPage;
    friend class RequestGate;
};

} // namespace render
