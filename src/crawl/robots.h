#pragma once
// A host's robots.txt (RFC 9309): the group for our product token (or "*"), its allow and
// disallow rules and its crawl delay. Pure: parses bytes, answers for paths.
//
// Matching: a rule matches when its pattern matches the start of the URL's path and query,
// "*" standing for any run of characters and a final "$" for the end. The longest matching
// pattern (in bytes) decides; between an allow and a disallow of the same length the allow
// wins. Both sides are compared with the same percent-encoding: escapes of unreserved
// characters decoded, other escapes in upper case, bytes beyond ASCII escaped. "/robots.txt"
// is always allowed. Groups naming our token are merged; without one, the "*" groups are.
#include <QByteArray>
#include <QList>
#include <QString>

namespace crawl {

class RobotsRules {
public:
    // The most of a robots.txt that is read; the rest is ignored (RFC 9309 asks for at
    // least 500 KiB).
    static constexpr qsizetype maxBytes = 512 * 1024;
    // A crawl delay beyond this is taken as this: a copy must still end.
    static constexpr int maxCrawlDelayMs = 60 * 1000;

    // Every path allowed (no robots.txt, or its absence answered 4xx).
    static RobotsRules allowAll() { return RobotsRules(); }
    // Every path refused (the server failed to say: RFC 9309's 5xx / unreachable case).
    static RobotsRules disallowAll(const QString &reason);
    // The rules of `text` for the crawler whose product token is `productToken`.
    static RobotsRules parse(QByteArrayView text, const QString &productToken);

    // Whether `pathAndQuery` ("/dir/page.htm?x=1"; "" counts as "/") may be fetched.
    bool allows(const QString &pathAndQuery) const;
    // Whether any path at all can be refused.
    bool refusesAnything() const;
    // The minimum gap between two requests to the host, 0 when none is asked.
    int crawlDelayMs() const { return m_crawlDelayMs; }
    // Why everything is refused, for disallowAll.
    QString refusal() const { return m_refusal; }

private:
    struct Rule {
        QByteArray pattern; // normalised
        bool allow = false;
    };
    QList<Rule> m_rules;
    int m_crawlDelayMs = 0;
    bool m_refuseAll = false;
    QString m_refusal;
};

// The product token a robots.txt names us by, from our User-Agent text: the first word of
// the last item of its comment ("Tollbrook" of "Mozilla/4.0 (compatible; ...; Tollbrook
// Downloader)"), or of a text without a comment the product up to "/".
QString productTokenOf(const QByteArray &userAgent);

} // namespace crawl
