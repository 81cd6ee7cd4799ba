#pragma once
// Runs a crawl's fetched pages in the browser engine, in a worker process of its own
// (tollbrook-render-probe --worker): the crawl's program never loads the engine. Pages go to
// the worker a line at a time, a few at once; what each page's scripts asked for and linked
// comes back as a JSON line and is handed to the crawl's admission. A page that crashes,
// hangs or overruns its time fails alone; a worker that dies is started again a few times,
// then rendering ends with a message, and the crawl goes on either way.
//
// Not every page is run: every page until a number of pages in a row found nothing new,
// then a sample (every tenth); a sampled page that finds something goes back to every page.
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <functional>

class QProcess;

namespace engine {

// What one rendered page reported: its requests as (type, URL) pairs ("xhr", "image",
// "script", "worker" ... as the worker names them), the links of its final document and the
// addresses it showed itself under (history.pushState). Absolute URLs.
struct RenderReport {
    QString page;
    bool failed = false;
    QString error;
    QList<QPair<QString, QString>> requests;
    QStringList links;
    QStringList addresses;
};

struct RenderConfig {
    QString program;         // the worker program
    QStringList arguments;   // its arguments after --worker (hosts and rules)
    int renderers = 2;       // pages rendered at once
    int timeCapMs = 20000;   // the most time a page may take in the worker
    int memoryMB = 1536;     // the most the worker and the engine's processes hold together
    bool everyPage = false;  // no sampling
    int quietStreak = 10;    // pages in a row that found nothing before sampling starts
    int sampleEvery = 10;    // then one page in this many is rendered
    int maxRestarts = 3;     // workers that died before rendering gives up
    // A page the worker has not answered for this long past its time cap counts as hung
    // with its worker, which is stopped.
    int workerGraceMs = 60000;
    // Lines each worker is given before its first page (what it must know of the hosts:
    // their robots.txt); asked for whenever a worker starts.
    std::function<QList<QByteArray>()> preamble;
};

class RenderFeed : public QObject {
    Q_OBJECT
public:
    // Admits what a page reported and returns how many entries the lists gained by it.
    using Admit = std::function<int(const RenderReport &)>;
    RenderFeed(const RenderConfig &config, Admit admit, QObject *parent = nullptr);
    ~RenderFeed() override;

    // A page was fetched: `url` (absolute) is rendered now or later, or passed over by the
    // sampling. The worker starts with the first page.
    void offer(const QString &url);
    // Pages waiting or being rendered: the crawl does not end while there are.
    bool busy() const { return !m_waiting.isEmpty() || !m_inFlight.isEmpty(); }
    // The pages not rendered yet that are to be: those being rendered, in the order they
    // were sent, then those waiting. A stopped crawl keeps them for Resume.
    QStringList unfinished() const;
    // The crawl is over or stopped: waiting pages are forgotten and the worker ends.
    void end();
    bool workerStarted() const { return m_workersStarted > 0; }

    int pagesRendered() const { return m_rendered; }
    int pagesFailed() const { return m_failed; }
    int pagesPassedOver() const { return m_passedOver; }
    // Failed pages stopped for going past the memory bound.
    int pagesOverMemory() const { return m_overMemory; }
    int memoryMB() const { return m_config.memoryMB; }
    // Entries the lists gained from what the rendered pages reported.
    int entriesFound() const { return m_found; }
    // Why rendering ended before the crawl did, a sentence; empty when it did not.
    QString problem() const { return m_problem; }

private:
    void send();
    void ensureWorker();
    void readWorker();
    void workerEnded(QProcess *process, bool failedToStart);
    void giveUp(const QString &why);
    void checkHung();
    void handleLine(const QByteArray &line);
    void stopWorker();

    RenderConfig m_config;
    Admit m_admit;
    QPointer<QProcess> m_process;
    QQueue<QString> m_waiting;
    // Pages sent to the worker, by URL, with the time they were sent.
    QHash<QString, qint64> m_inFlight;
    QElapsedTimer m_clock;
    QTimer m_hungTimer;
    int m_rendered = 0;
    int m_failed = 0;
    int m_passedOver = 0;
    int m_overMemory = 0;
    int m_found = 0;
    int m_nothingStreak = 0;
    int m_sampleCount = 0;
    int m_workersStarted = 0;
    int m_restarts = 0;
    bool m_gaveUp = false;
    bool m_ended = false;
    QString m_problem;
};

} // namespace engine
