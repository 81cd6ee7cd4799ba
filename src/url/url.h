#pragma once
// A URL parsed once: the crawl's key for a resource and the parts its tests look at.
//
// The text is taken apart by QUrl and kept in the form a browser would request: scheme and
// host in lower case, the scheme's own port left out, "." and ".." segments resolved, an
// empty path of a web URL written "/", characters outside URLs percent-encoded. The
// fragment is held apart: two URLs that differ only after "#" name the same resource and
// compare equal. The parts are views into one encoded text, so a value is small to copy
// and cheap to hash.
#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QUrl>

namespace url {

class Url {
public:
    Url() = default;

    // An absolute URL ("http://www.example.com/a.htm"); invalid when `text` has no scheme,
    // a web URL has no host, or QUrl refuses it. Blanks around it and tabs or line breaks
    // inside it are dropped, and "\" counts as "/" before the query of a web URL, as in a
    // browser's address bar.
    static Url parse(QStringView text);
    static Url fromQUrl(const QUrl &url);
    // The URL `reference` (as written in a page: relative, scheme-relative or absolute)
    // leads to from this one, as a browser resolves it (RFC 3986 with the browsers'
    // allowances: "http:x" on an http page is relative, extra slashes after a web scheme
    // are ignored).
    Url resolved(QStringView reference) const;

    // The scheme-less form the crawl's queues and resume file write: "host[:port]/path?query",
    // with the port only when it is not the scheme's own. No fragment.
    QString toQueueText() const;
    // The URL a queue text names; the scheme is not in the text, so the caller says it
    // (the crawl remembers which hosts answer over TLS). A leading "http://" or "https://"
    // in the text is taken as written.
    static Url fromQueueText(QStringView text, bool https = false);
    // The key a queue text's host is remembered under: "host[:port]" in lower case.
    static QString hostKeyOfQueueText(QStringView text);

    bool isValid() const { return !m_text.isEmpty(); }
    // http or https: a URL the crawl can fetch.
    bool isWeb() const;
    bool isHttps() const { return scheme() == QLatin1StringView("https"); }

    // The whole text with the fragment, for files and the screen.
    QString toString() const { return QString::fromLatin1(m_text); }
    const QByteArray &toEncoded() const { return m_text; }
    QUrl toQUrl() const { return QUrl::fromEncoded(m_text, QUrl::StrictMode); }

    QLatin1StringView scheme() const { return part(0, m_schemeEnd); }
    // "host[:port]" (with the user information when the URL carries one).
    QLatin1StringView authority() const;
    // The host in lower case; an IPv6 address in its brackets.
    QLatin1StringView host() const { return part(m_hostBegin, m_hostEnd); }
    // The port written in the URL, or -1 when none or the scheme's own.
    int port() const { return m_port; }
    // The port a connection goes to (80 for http, 443 for https when none is written).
    int effectivePort() const;
    // The path, percent-encoded as in the text; "/" at least for a web URL.
    QLatin1StringView path() const { return part(m_pathBegin, m_queryBegin); }
    // The path's last segment ("" for a path ending in "/").
    QLatin1StringView lastSegment() const;
    bool hasQuery() const { return m_queryBegin < m_fragmentBegin; }
    // Without the "?".
    QLatin1StringView query() const;
    bool hasFragment() const { return m_fragmentBegin < m_text.size(); }
    // Without the "#".
    QLatin1StringView fragment() const;
    // The same resource without a fragment.
    Url withoutFragment() const;
    Url withFragment(QStringView fragment) const;

    // Whether the host is `domain` or one of its subdomains ("a.example.com" is within
    // "example.com"; "badexample.com" is not). Letter case of `domain` does not matter.
    bool hostIsWithin(QStringView domain) const;

    // Equality and hashing name the resource: the fragment is left out.
    QByteArrayView resource() const { return QByteArrayView(m_text.constData(), m_fragmentBegin); }
    friend bool operator==(const Url &a, const Url &b) { return a.resource() == b.resource(); }
    friend bool operator!=(const Url &a, const Url &b) { return !(a == b); }
    friend size_t qHash(const Url &u, size_t seed = 0) { return qHash(u.resource(), seed); }

    // A text this type wrote (toEncoded()), taken apart again without QUrl; invalid when it is
    // not such a text. For stores that keep URLs as their text.
    static Url fromEncoded(QByteArray text);

    // Longest text a URL may have: longer ones are refused (servers refuse far shorter).
    static constexpr qsizetype maxLength = 65535;

private:
    QLatin1StringView part(qsizetype from, qsizetype to) const
    {
        return QLatin1StringView(m_text.constData() + from, to - from);
    }

    QByteArray m_text;
    quint16 m_schemeEnd = 0;
    quint16 m_hostBegin = 0;
    quint16 m_hostEnd = 0;
    quint16 m_pathBegin = 0;
    quint16 m_queryBegin = 0;    // the "?", or m_fragmentBegin when there is no query
    quint16 m_fragmentBegin = 0; // the "#", or the text's length
    qint32 m_port = -1;
};

// RFC 3986 dot-segment removal on an absolute path, with "%2e" taken as "." as browsers
// take it ("/a/b/../c" -> "/a/c"); ".." never climbs above "/".
QByteArray removeDotSegments(QByteArrayView path);

} // namespace url
