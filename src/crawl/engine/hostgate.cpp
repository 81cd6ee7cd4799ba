/*
 * Decides for each URL whether its host may be asked now, later or not at all. The first admit()
 * for a host starts its robots.txt fetch and answers Wait; the answer fills the host's rules and
 * emits ready(), on which the caller asks again. From then on the rules are checked first and the
 * time gap second. All waiting hosts share one timer, and reset() drops everything learned about
 * them.
 */
#include "crawl/engine/hostgate.h"

#include "http/downloadcontrol.h"
#include "http/fetchurltext.h"

namespace engine {

namespace {
// "host[:port]" of a scheme-less queue text, in lower case.
QString hostKey(const QString &url)
{
    const qsizetype slash = url.indexOf(QLatin1Char('/'));
    return (slash < 0 ? url : url.left(slash)).toLower();
}
// The path and query of a scheme-less queue text ("/" for a bare host).
QString pathOf(const QString &url)
{
    const qsizetype slash = url.indexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("/") : url.mid(slash);
}
// How long a host's robots.txt may take before it counts as unreachable.
constexpr int robotsIdleTimeoutMs = 10000;
} // namespace

HostGate::HostGate(QObject *parent) : QObject(parent)
{
    m_token = crawl::productTokenOf(http::DownloadControl::userAgent());
    m_clock.start();
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &HostGate::ready);
}

void HostGate::reset(bool honourRobots, int requestsPerSecond)
{
    // Fetches still under way carry the old number, so their late answers return before they touch
    // the new crawl's hosts or bring the zeroed m_fetching below zero.
    ++m_generation;
    m_honour = honourRobots;
    // Rounded up so that the limit is never exceeded: 3 per second gives 1002 / 3 = 334 ms, where
    // 333 would let slightly more through. Zero or less means no gap.
    m_minGapMs = requestsPerSecond > 0 ? (1000 + requestsPerSecond - 1) / requestsPerSecond : 0;
    m_hosts.clear();
    m_fetching = 0;
    m_refusingHosts = 0;
    m_wake.stop();
}

QString HostGate::robotsUrl(const QString &scheme, const QString &url)
{
    return scheme + hostKey(url) + QStringLiteral("/robots.txt");
}

HostGate::Host &HostGate::hostOf(const QString &url)
{
    return m_hosts[hostKey(url)];
}

HostGate::Verdict HostGate::admit(const QString &scheme, const QString &url, QString *reason)
{
    Host &host = hostOf(url);
    if (m_honour && !host.known) {
        // Further URLs of the host wait for the fetch under way instead of starting another.
        if (!host.fetching) {
            host.fetching = true;
            ++m_fetching;
            // The callback keeps the key, not the reference: adding other hosts meanwhile can move
            // the entries of a QHash.
            const QString key = hostKey(url);
            const quint64 generation = m_generation;
            http::fetchUrlAnswer(
                robotsUrl(scheme, url), this,
                [this, key, generation](const http::FetchAnswer &a) {
                    if (generation != m_generation)
                        return;
                    --m_fetching;
                    Host &h = m_hosts[key];
                    h.fetching = false;
                    h.known = true;
                    if (a.status >= 200 && a.status < 300) {
                        h.rules = crawl::RobotsRules::parse(a.body, m_token);
                        h.text = a.body;
                    }
                    else if (a.status >= 500)
                        h.rules = crawl::RobotsRules::disallowAll(
                            QStringLiteral("its robots.txt answered %1").arg(a.status));
                    else if (a.status == 0 && !a.noConnection)
                        h.rules = crawl::RobotsRules::disallowAll(
                            QStringLiteral("its robots.txt could not be read"));
                    // A host that takes no connection (or none we trust) gives nothing either
                    // way: its requests go and fail with their own reason.
                    else // 4xx: no rules; redirects that never ended the same
                        h.rules = crawl::RobotsRules::allowAll();
                    if (h.rules.refusesAnything())
                        ++m_refusingHosts;
                    Q_EMIT ready();
                },
                crawl::RobotsRules::maxBytes, robotsIdleTimeoutMs);
        }
        return Wait;
    }
    if (m_honour) {
        // Checked before the gap, so a refused URL does not use up the host's next turn.
        if (!host.rules.allows(pathOf(url))) {
            if (reason)
                *reason = host.rules.refusal().isEmpty()
                    ? QStringLiteral("robots.txt")
                    : QStringLiteral("robots.txt: ") + host.rules.refusal();
            return Refused;
        }
    }
    const qint64 now = m_clock.elapsed();
    if (now < host.nextAt) {
        wakeAt(host.nextAt);
        return Wait;
    }
    // The longer gap wins; they are not added. With 334 ms and no crawl delay, a Go at 1000 sets
    // nextAt to 1334, and a request at 1100 waits 234 ms.
    const int gap = qMax(m_minGapMs, m_honour ? host.rules.crawlDelayMs() : 0);
    host.nextAt = now + gap;
    return Go;
}

QHash<QString, QByteArray> HostGate::knownRobotsTexts() const
{
    QHash<QString, QByteArray> texts;
    if (!m_honour)
        return texts;
    for (auto it = m_hosts.cbegin(); it != m_hosts.cend(); ++it) {
        if (!it->known || !it->rules.refusesAnything())
            continue;
        // Rules that came from a failed fetch have no text, so a text refusing everything stands
        // in for them.
        texts.insert(it.key(), it->text.isEmpty() ? QByteArrayLiteral("User-agent: *\nDisallow: /\n") : it->text);
    }
    return texts;
}

bool HostGate::refusedByKnownRules(const QString &url) const
{
    if (!m_honour)
        return false;
    // A plain look-up: unlike hostOf(), it adds no entry for an unseen host.
    const auto it = m_hosts.constFind(hostKey(url));
    if (it == m_hosts.cend() || !it->known)
        return false;
    return !it->rules.allows(pathOf(url));
}

void HostGate::holdHost(const QString &url, qint64 ms)
{
    Host &host = hostOf(url);
    // A pause can only lengthen the wait already set, never shorten it.
    host.nextAt = qMax(host.nextAt, m_clock.elapsed() + ms);
    wakeAt(host.nextAt);
}

void HostGate::wakeAt(qint64 at)
{
    const qint64 in = qMax<qint64>(0, at - m_clock.elapsed());
    // The timer keeps the earliest wake; a host due later sets it again when its entry is asked
    // for and told to wait. The cap of a day keeps the value within int, and waking too early only
    // leads to another Wait.
    if (!m_wake.isActive() || m_wake.remainingTime() > in)
        m_wake.start(int(qMin<qint64>(in, 24LL * 3600 * 1000)));
}

} // namespace engine
