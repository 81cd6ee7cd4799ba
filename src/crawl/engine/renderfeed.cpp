#include "crawl/engine/renderfeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

#include <algorithm>

namespace engine {

namespace {

// The form the worker writes a page's URL back in.
QString pageKey(const QString &url)
{
    return QUrl::fromEncoded(url.toUtf8()).toString(QUrl::FullyEncoded);
}

} // namespace

RenderFeed::RenderFeed(const RenderConfig &config, Admit admit, QObject *parent)
    : QObject(parent), m_config(config), m_admit(std::move(admit))
{
    m_clock.start();
    m_hungTimer.setInterval(1000);
    connect(&m_hungTimer, &QTimer::timeout, this, &RenderFeed::checkHung);
}

RenderFeed::~RenderFeed()
{
    m_ended = true;
    if (m_process) {
        QProcess *p = m_process;
        p->disconnect(this);
        // Its input closed, the worker ends by itself; a blocking wait, not a loop.
        p->closeWriteChannel();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
        delete p;
    }
}

void RenderFeed::offer(const QString &url)
{
    if (m_gaveUp || m_ended)
        return;
    m_waiting.enqueue(pageKey(url));
    send();
}

void RenderFeed::send()
{
    while (!m_gaveUp && !m_waiting.isEmpty() && m_inFlight.size() < m_config.renderers) {
        const QString url = m_waiting.dequeue();
        if (m_inFlight.contains(url))
            continue;
        // The sampling is decided as the page goes out, by what the pages so far found.
        if (!m_config.everyPage && m_nothingStreak >= m_config.quietStreak
            && ++m_sampleCount % m_config.sampleEvery != 0) {
            ++m_passedOver;
            continue;
        }
        ensureWorker();
        if (!m_process)
            return;
        m_inFlight.insert(url, m_clock.elapsed());
        m_process->write(url.toUtf8() + '\n');
    }
    if (m_inFlight.isEmpty())
        m_hungTimer.stop();
    else if (!m_hungTimer.isActive())
        m_hungTimer.start();
}

void RenderFeed::ensureWorker()
{
    if (m_process || m_gaveUp)
        return;
    auto *p = new QProcess(this);
    p->setProgram(m_config.program);
    p->setArguments(QStringList{QStringLiteral("--worker"), QStringLiteral("--renderers"),
                                QString::number(m_config.renderers), QStringLiteral("--time-cap"),
                                QString::number(m_config.timeCapMs / 1000.0), QStringLiteral("--memory"),
                                QString::number(m_config.memoryMB)}
                    + m_config.arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The worker's views are never shown, whatever display the crawl's program has.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    // The engine's own chatter is not the crawl's.
    p->setStandardErrorFile(QProcess::nullDevice());
    connect(p, &QProcess::readyReadStandardOutput, this, &RenderFeed::readWorker);
    connect(p, &QProcess::finished, this, [this, p] { workerEnded(p, false); });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            workerEnded(p, true);
    });
    m_process = p;
    ++m_workersStarted;
    p->start();
    if (m_process == p && m_config.preamble) // not when it failed to start at once
        for (const QByteArray &line : m_config.preamble())
            p->write(line + '\n');
}

void RenderFeed::readWorker()
{
    QProcess *p = m_process;
    while (p && p->canReadLine()) {
        handleLine(p->readLine());
        p = m_process;
    }
}

void RenderFeed::handleLine(const QByteArray &line)
{
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.isEmpty())
        return;
    RenderReport r;
    r.page = o.value(QStringLiteral("page")).toString();
    r.failed = o.value(QStringLiteral("failed")).toBool();
    r.error = o.value(QStringLiteral("error")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("requests")).toArray()) {
        const QJsonArray pair = v.toArray();
        r.requests.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    for (const QJsonValue &v : o.value(QStringLiteral("links")).toArray())
        r.links << v.toString();
    for (const QJsonValue &v : o.value(QStringLiteral("addresses")).toArray())
        r.addresses << v.toString();
    // A page the worker names otherwise than it was given (it should not) still frees its
    // place: the one sent first.
    if (!m_inFlight.remove(r.page) && !m_inFlight.isEmpty()) {
        auto oldest = m_inFlight.begin();
        for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it)
            if (it.value() < oldest.value())
                oldest = it;
        m_inFlight.erase(oldest);
    }
    ++(r.failed ? m_failed : m_rendered);
    if (o.value(QStringLiteral("outcome")).toString() == QLatin1String("too-much-memory"))
        ++m_overMemory;
    const int gained = m_ended ? 0 : m_admit(r);
    m_found += gained;
    m_nothingStreak = gained > 0 ? 0 : m_nothingStreak + 1;
    if (gained > 0)
        m_sampleCount = 0;
    send();
}

void RenderFeed::workerEnded(QProcess *process, bool failedToStart)
{
    if (process != m_process)
        return;
    // What it wrote before it ended still counts.
    if (!failedToStart)
        readWorker();
    m_process = nullptr;
    process->deleteLater();
    if (m_ended)
        return;
    if (failedToStart) {
        giveUp(QStringLiteral("Rendering ended early: the browser engine program %1 could not be started.")
                   .arg(m_config.program));
        return;
    }
    // The pages it had fail; the next ones get a new worker.
    m_failed += int(m_inFlight.size());
    m_inFlight.clear();
    if (++m_restarts > m_config.maxRestarts) {
        giveUp(QStringLiteral("Rendering ended early: the browser engine program ended %1 times.").arg(m_restarts));
        return;
    }
    send();
}

void RenderFeed::giveUp(const QString &why)
{
    m_gaveUp = true;
    m_problem = why;
    // Pages never rendered, also those sent to a worker that never started.
    m_passedOver += int(m_waiting.size() + m_inFlight.size());
    m_waiting.clear();
    m_inFlight.clear();
    m_hungTimer.stop();
    stopWorker();
}

void RenderFeed::checkHung()
{
    const qint64 now = m_clock.elapsed();
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it) {
        // Pages wait in the worker for a free renderer: each of those ahead counts.
        if (now - it.value() > qint64(m_config.timeCapMs) * 2 + m_config.workerGraceMs) {
            // workerEnded() counts its pages failed and starts the next worker.
            if (m_process)
                m_process->kill();
            return;
        }
    }
}

void RenderFeed::stopWorker()
{
    if (!m_process)
        return;
    QProcess *p = m_process;
    // Its input closed, an idle worker ends by itself; one still rendering is stopped.
    p->closeWriteChannel();
    if (!m_inFlight.isEmpty() || m_gaveUp)
        p->kill();
}

QStringList RenderFeed::unfinished() const
{
    QList<QPair<qint64, QString>> sent;
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it)
        sent.append({it.value(), it.key()});
    std::sort(sent.begin(), sent.end());
    QStringList pages;
    for (const auto &[at, url] : sent)
        pages << url;
    for (const QString &url : m_waiting)
        if (!m_inFlight.contains(url))
            pages << url;
    return pages;
}

void RenderFeed::end()
{
    if (m_ended)
        return;
    m_passedOver += int(m_waiting.size());
    m_waiting.clear();
    const bool rendering = !m_inFlight.isEmpty();
    m_inFlight.clear();
    m_hungTimer.stop();
    m_ended = true;
    if (!m_process)
        return;
    QProcess *p = m_process;
    p->closeWriteChannel();
    if (rendering)
        p->kill();
    else
        QTimer::singleShot(10000, p, [p] { p->kill(); }); // an idle worker ends at once
}

} // namespace engine
