#pragma once
// What stands between the scheduler and a host: its robots.txt (fetched once per host and
// crawl, before the host's first request) and the gap between two requests to it (its
// Crawl-delay, the site's requests-per-second limit, a Retry-After the host asked for).
// The scheduler asks before every transfer; a host not ready yet makes the entry wait, not
// fail, and `ready` tells when to ask again.
#include "crawl/robots.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

namespace engine {

class HostGate : public QObject {
    Q_OBJECT
public:
    enum Verdict { Go, Wait, Refused };

    explicit HostGate(QObject *parent = nullptr);

    // A new crawl: robots.txt is read again, the delays start afresh.
    void reset(bool honourRobots, int requestsPerSecond);
    // Whether `url` (scheme-less "host[:port]/path?query") may be fetched now from
    // `scheme` ("http://" or "https://"). Go counts as a request to its host. Refused sets
    // `reason` to the text the queue row shows.
    Verdict admit(const QString &scheme, const QString &url, QString *reason);
    // Whether the host's robots.txt, already read, refuses `url` (false while unknown).
    bool refusedByKnownRules(const QString &url) const;
    // False while no host read so far refuses anything (nothing to look up).
    bool mayRefuse() const { return m_honour && m_refusingHosts > 0; }
    // The host asked for a pause (429/503 with Retry-After): no request before `ms` from now.
    void holdHost(const QString &url, qint64 ms);
    // The robots.txt of every host read so far, by lower-case "host[:port]", as rules for
    // our product token (productToken()) read it: the text the host gave, or one refusing
    // everything where the host failed to say; hosts without rules are left out. For the
    // render worker, which must keep to them too.
    QHash<QString, QByteArray> knownRobotsTexts() const;
    const QString &productToken() const { return m_token; }
    // How many robots.txt fetches are under way.
    int pendingFetches() const { return m_fetching; }

    // Where the robots.txt of the host of `url` is, with `scheme`.
    static QString robotsUrl(const QString &scheme, const QString &url);

Q_SIGNALS:
    // A robots.txt came in or a host's pause ended: waiting entries may go now.
    void ready();

private:
    struct Host {
        bool known = false;
        bool fetching = false;
        crawl::RobotsRules rules;
        QByteArray text; // what the rules were read from (see knownRobotsTexts)
        qint64 nextAt = 0; // on m_clock
    };
    Host &hostOf(const QString &url);
    void wakeAt(qint64 at);

    bool m_honour = true;
    int m_minGapMs = 0;
    QString m_token;
    QHash<QString, Host> m_hosts; // by lower-case "host[:port]"
    int m_fetching = 0;
    int m_refusingHosts = 0;
    QElapsedTimer m_clock;
    QTimer m_wake;
    quint64 m_generation = 0;
};

} // namespace engine
