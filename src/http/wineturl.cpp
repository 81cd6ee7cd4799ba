/*
 * Combines, canonicalizes, splits and composes URLs, leaving the parsing and resolving to QUrl.
 * CombineUrl and CanonicalizeUrl work only on their arguments and return an empty string on
 * failure. CrackUrl fills the properties, the setters can change them one by one, and CreateURL
 * joins them into text again. The static scheme tables serve both directions, so a scheme's name,
 * number and default port have to agree.
 */
#include "http/wineturl.h"

#include <QUrl>

namespace
{
// Either flag gives QUrl's readable form with escapes decoded where that is unambiguous; with
// neither, everything outside plain URL characters is escaped.
QString render(const QUrl &url, qint32 flags)
{
    if (flags & CWinInet_URL::ICU_DECODE || flags & CWinInet_URL::ICU_NO_ENCODE)
        return url.toString(QUrl::PrettyDecoded);
    return url.toString(QUrl::FullyEncoded);
}

bool isAbsolute(const QUrl &url)
{
    // QUrl calls a URL relative when it has no scheme, so "www/index.html" fails here.
    return url.isValid() && !url.isRelative();
}
} // namespace

QString CWinInet_URL::schemeName(qint32 scheme)
{
    switch (scheme) {
    case SchemeFtp:
        return QStringLiteral("ftp");
    case SchemeGopher:
        return QStringLiteral("gopher");
    case SchemeHttp:
        return QStringLiteral("http");
    case SchemeHttps:
        return QStringLiteral("https");
    case SchemeFile:
        return QStringLiteral("file");
    case SchemeNews:
        return QStringLiteral("news");
    case SchemeMailto:
        return QStringLiteral("mailto");
    case SchemeSocks:
        return QStringLiteral("socks");
    case SchemeJavascript:
        return QStringLiteral("javascript");
    case SchemeVbscript:
        return QStringLiteral("vbscript");
    case SchemeRes:
        return QStringLiteral("res");
    default:
        return QString();
    }
}

qint32 CWinInet_URL::schemeNumber(const QString &name)
{
    // Relies on the scheme numbers running without gaps from SchemeFtp to SchemeRes; a scheme
    // added after SchemeRes needs a new upper bound. "HTTPS" gives 4.
    for (qint32 s = SchemeFtp; s <= SchemeRes; ++s) {
        if (schemeName(s).compare(name, Qt::CaseInsensitive) == 0)
            return s;
    }
    return SchemeUnknown;
}

qint32 CWinInet_URL::defaultPort(qint32 scheme)
{
    switch (scheme) {
    case SchemeFtp:
        return 21;
    case SchemeGopher:
        return 70;
    case SchemeHttp:
        return 80;
    case SchemeHttps:
        return 443;
    case SchemeSocks:
        return 1080;
    // 0 stands for "no default port"; CrackUrl then stores 0 when the URL names none.
    default:
        return 0;
    }
}

QString CWinInet_URL::CombineUrl(const QString &baseUrl, const QString &relativeUrl,
                                 qint32 flags) const
{
    if (baseUrl.isEmpty() || relativeUrl.isEmpty())
        return QString();
    const QUrl base(baseUrl);
    const QUrl relative(relativeUrl);
    if (!isAbsolute(base) || !relative.isValid())
        return QString();
    // An absolute reference is the answer as it stands when nothing is to be encoded.
    if (!relative.isRelative() && (flags & ICU_NO_ENCODE) && !(flags & ICU_DECODE))
        return relativeUrl;
    return render(base.resolved(relative), flags);
}

QString CWinInet_URL::CanonicalizeUrl(const QString &sourceUrl, qint32 flags) const
{
    if (sourceUrl.isEmpty())
        return QString();
    QUrl url(sourceUrl);
    if (!isAbsolute(url))
        return QString();
    // Resolving the path as a reference against the bare origin removes "." and "..".
    QUrl pathOnly;
    pathOnly.setPath(url.path(QUrl::FullyEncoded), QUrl::StrictMode);
    // Without a host or a path there is no origin to resolve against, and the path stays as it
    // was.
    if (!url.path().isEmpty() && !url.host().isEmpty()) {
        QUrl origin = url;
        origin.setPath(QStringLiteral("/"));
        origin.setQuery(QString());
        origin.setFragment(QString());
        QUrl resolved = origin.resolved(pathOnly);
        url.setPath(resolved.path(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return render(url, flags);
}

void CWinInet_URL::CrackUrl(const QString &sourceUrl)
{
    const QUrl url(sourceUrl);
    if (sourceUrl.isEmpty() || !isAbsolute(url)) {
        const QString blanks(1024, QLatin1Char(' '));
        m_hostName = m_userName = m_password = m_urlPath = m_extraInfo = blanks;
        return;
    }
    m_scheme = schemeNumber(url.scheme());
    m_port = url.port(defaultPort(m_scheme));
    m_hostName = url.host();
    m_userName = url.userName();
    m_password = url.password();
    m_urlPath = url.path(QUrl::FullyEncoded);
    // The "?" and "#" are stored with their texts, so CreateURL can append this property
    // unchanged.
    QString extra;
    if (url.hasQuery())
        extra += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    if (url.hasFragment())
        extra += QLatin1Char('#') + url.fragment(QUrl::FullyEncoded);
    m_extraInfo = extra;
}

QString CWinInet_URL::CreateURL() const
{
    const QString scheme = schemeName(m_scheme);
    if (scheme.isEmpty())
        return QString();
    // These schemes are refused without a host. Others may lack one and then get no "//":
    // SchemeMailto with path "a@b" gives "mailto:a@b".
    const bool needsHost = m_scheme == SchemeHttp || m_scheme == SchemeHttps ||
                           m_scheme == SchemeFtp || m_scheme == SchemeGopher;
    if (needsHost && m_hostName.isEmpty())
        return QString();
    QString out = scheme + QLatin1Char(':');
    if (!m_hostName.isEmpty() || needsHost) {
        out += QStringLiteral("//");
        if (!m_userName.isEmpty()) {
            out += m_userName;
            if (!m_password.isEmpty())
                out += QLatin1Char(':') + m_password;
            out += QLatin1Char('@');
        }
        out += m_hostName;
        // A port equal to the scheme's default is left out: for https 443 adds nothing, while 8443
        // adds ":8443".
        if (m_port > 0 && m_port != defaultPort(m_scheme))
            out += QLatin1Char(':') + QString::number(m_port);
        // Keeps host and path apart when the path was set without its slash: "a/b" follows the
        // host as "/a/b".
        if (!m_urlPath.isEmpty() && !m_urlPath.startsWith(QLatin1Char('/')))
            out += QLatin1Char('/');
    }
    out += m_urlPath + m_extraInfo;
    // A QString can hold null characters in its middle; they are dropped whichever property they
    // came from.
    out.remove(QChar(0));
    return out;
}
