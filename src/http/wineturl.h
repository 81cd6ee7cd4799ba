#pragma once
// URL combining, canonicalizing, splitting and composing, with the results the download
// control relies on (relative references resolved as a browser does).
#include <QString>

class CWinInet_URL
{
public:
    // Scheme numbers as the `Scheme` property holds them.
    enum InternetScheme : qint32 {
        SchemePartial = -2,
        SchemeUnknown = -1,
        SchemeDefault = 0,
        SchemeFtp = 1,
        SchemeGopher = 2,
        SchemeHttp = 3,
        SchemeHttps = 4,
        SchemeFile = 5,
        SchemeNews = 6,
        SchemeMailto = 7,
        SchemeSocks = 8,
        SchemeJavascript = 9,
        SchemeVbscript = 10,
        SchemeRes = 11,
    };

    // Flags of CombineUrl / CanonicalizeUrl.
    static constexpr qint32 ICU_NO_ENCODE = 0x20000000; // leave unsafe characters as written
    static constexpr qint32 ICU_DECODE = 0x10000000;    // turn escape sequences back into text
    static constexpr quint32 ICU_ESCAPE = 0x80000000u;

    qint32 Scheme() const { return m_scheme; }
    void setScheme(qint32 v) { m_scheme = v; }
    QString HostHame() const { return m_hostName; }
    void setHostHame(const QString &v) { m_hostName = v; }
    qint32 Port() const { return m_port; }
    void setPort(qint32 v) { m_port = v; }
    QString UserName() const { return m_userName; }
    void setUserName(const QString &v) { m_userName = v; }
    QString Password() const { return m_password; }
    void setPassword(const QString &v) { m_password = v; }
    QString URLPath() const { return m_urlPath; }
    void setURLPath(const QString &v) { m_urlPath = v; }
    QString ExtraInfo() const { return m_extraInfo; }
    void setExtraInfo(const QString &v) { m_extraInfo = v; }

    // `relativeUrl` resolved against `baseUrl`; empty when either is empty or the base is
    // not an absolute URL.
    QString CombineUrl(const QString &baseUrl, const QString &relativeUrl, qint32 flags) const;
    // The URL with "." and ".." segments resolved; empty when it is not an absolute URL.
    QString CanonicalizeUrl(const QString &sourceUrl, qint32 flags) const;
    // Splits the URL into the seven properties. A URL that cannot be split leaves the five
    // texts as 1024 blanks and the numbers as they were.
    void CrackUrl(const QString &sourceUrl);
    // Composes a URL from the seven properties; empty when the scheme or host is unusable.
    QString CreateURL() const;

    static QString schemeName(qint32 scheme);
    static qint32 schemeNumber(const QString &name);
    static qint32 defaultPort(qint32 scheme);

private:
    qint32 m_scheme = 0;
    QString m_hostName;
    qint32 m_port = 0;
    QString m_userName;
    QString m_password;
    QString m_urlPath;
    QString m_extraInfo;
};
