/*
 * Builds URL values and takes them apart. Loose text is cleaned, and a scheme with a port in the
 * table gets exactly one "//"; QUrl then splits and encodes it, fromQUrl writes the parts back as
 * one byte string, and fromEncoded finds the offsets the accessors cut their views from. parse,
 * resolved and withFragment end in that chain, while fromQueueText goes straight to fromEncoded
 * when the text already has its final form. Offsets are worked out in fromEncoded alone, which
 * limits the length so that they fit 16 bits. A refusal comes back as a default, invalid Url, not
 * as an error.
 */
#include "url/url.h"

#include <QList>

namespace url {

namespace {

// Blanks (and control characters) around the text go; tabs and line breaks inside it
// too, as a browser drops them from a URL.
QString cleaned(QStringView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text[from].unicode() <= 0x20)
        ++from;
    // Stops at `from`, so a text of nothing but blanks ends as an empty string.
    while (to > from && text[to - 1].unicode() <= 0x20)
        --to;
    QString out = text.mid(from, to - from).toString();
    if (out.contains(QLatin1Char('\t')) || out.contains(QLatin1Char('\n')) || out.contains(QLatin1Char('\r'))) {
        out.remove(QLatin1Char('\t'));
        out.remove(QLatin1Char('\n'));
        out.remove(QLatin1Char('\r'));
    }
    return out;
}

bool isAsciiAlpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Length of the scheme that starts `text` (before its ":"), or 0 when it has none.
qsizetype schemeLength(QStringView text)
{
    // A scheme has to start with a letter; "//host", ":x" and an empty text end here with 0.
    if (text.isEmpty() || !isAsciiAlpha(text[0].unicode()))
        return 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':')
            return i;
        // A character no scheme can hold, met before the ":", means the colon belongs to something
        // else: "a/b:c" gives 0, "http:x" gives 4.
        if (!isAsciiAlpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return 0;
    }
    return 0;
}

// The schemes whose URLs always have a host and a path from "/" (a browser's "special"
// schemes, file: apart), with their own ports.
int defaultPortOf(QLatin1StringView scheme)
{
    if (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("ws"))
        return 80;
    if (scheme == QLatin1StringView("https") || scheme == QLatin1StringView("wss"))
        return 443;
    if (scheme == QLatin1StringView("ftp"))
        return 21;
    // 0 doubles as the mark of a scheme that is not special; isSpecial, fromQUrl and resolved test
    // for it. The comparisons are case-sensitive, so callers pass the scheme in lower case.
    return 0;
}

bool isSpecial(QStringView scheme)
{
    // The temporary Latin-1 bytes live until the end of this full expression, so the view on them
    // is good for the call but must not be kept.
    return defaultPortOf(QLatin1StringView(scheme.toLatin1())) != 0;
}

// "\" is "/" in the address part of a web URL (before "?" or "#").
void slashBackslashes(QString &text)
{
    qsizetype end = text.size();
    // Finds the nearer of the first "?" and the first "#", whichever order they come in: "a\b?c\d"
    // becomes "a/b?c\d".
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        if (const qsizetype at = text.indexOf(stop); at >= 0 && at < end)
            end = at;
    }
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == QLatin1Char('\\'))
            text[i] = QLatin1Char('/');
    }
}

// The result is a view into `text`, so that string has to outlive it; callers copy it at once with
// toString().
QStringView withoutLeadingSlashes(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char('/'))
        ++i;
    return text.mid(i);
}

bool isDotSegment(QByteArrayView seg, int dots)
{
    // With one or two dots asked for, a segment of that same length can only match as literal
    // dots, since "%2e" alone takes three bytes.
    if (seg.size() == dots) {
        for (const char c : seg) {
            if (c != '.')
                return false;
        }
        return true;
    }
    // "%2e" is a dot to a browser: ".%2e", "%2E." and "%2e%2e" climb like "..".
    int count = 0;
    for (qsizetype i = 0; i < seg.size();) {
        if (seg[i] == '.') {
            ++i;
        } else if (i + 2 < seg.size() && seg[i] == '%' && seg[i + 1] == '2'
                   && (seg[i + 2] == 'e' || seg[i + 2] == 'E')) {
            i += 3;
        } else {
            return false;
        }
        ++count;
    }
    // ".%2e" counts one dot, skips three bytes and counts another, so it equals 2. An empty
    // segment counts 0 and is no dot segment, which keeps the "//" inside a path.
    return count == dots;
}

} // namespace

QByteArray removeDotSegments(QByteArrayView path)
{
    // A path without a leading "/", the empty one included, is handed back untouched; fromQUrl
    // turns an empty path into "/" itself.
    if (!path.startsWith('/'))
        return path.toByteArray();
    // Most paths hold no segment that starts with "." or "%": returned as they are.
    bool special = false;
    // A "%" only makes a segment a candidate; isDotSegment decides below. Stopping one byte early
    // keeps path[i + 1] in range.
    for (qsizetype i = 0; i + 1 < path.size() && !special; ++i)
        special = path[i] == '/' && (path[i + 1] == '.' || path[i + 1] == '%');
    if (!special)
        return path.toByteArray();
    // A stack of the segments kept so far, as views into `path`; they are copied into `result`
    // before the function returns.
    QList<QByteArrayView> out;
    // Set when the last segment was a dot segment, because the result must then still end in "/":
    // "/a/b/.." drops "b" and gives "/a/", not "/a".
    bool trailing = false;
    qsizetype from = 1;
    while (true) {
        qsizetype end = path.indexOf('/', from);
        const bool last = end < 0;
        if (last)
            end = path.size();
        const QByteArrayView seg = path.sliced(from, end - from);
        if (isDotSegment(seg, 1)) {
            trailing = last;
        } else if (isDotSegment(seg, 2)) {
            // With nothing left to drop, ".." is ignored, so "/../a" gives "/a".
            if (!out.isEmpty())
                out.removeLast();
            trailing = last;
        } else {
            out << seg;
            trailing = false;
        }
        if (last)
            break;
        from = end + 1;
    }
    QByteArray result;
    result.reserve(path.size());
    for (const QByteArrayView seg : out) {
        result += '/';
        result += seg;
    }
    // An empty result means all segments were resolved away, as in "/..", and the path is then the
    // root.
    if (result.isEmpty() || trailing)
        result += '/';
    return result;
}

Url Url::parse(QStringView text)
{
    QString t = cleaned(text);
    const qsizetype n = schemeLength(t);
    if (n == 0)
        return {};
    const QString scheme = t.left(n).toLower();
    if (isSpecial(scheme)) {
        QString rest = t.mid(n + 1);
        slashBackslashes(rest);
        t = scheme + QLatin1String("://") + withoutLeadingSlashes(rest).toString();
    }
    return fromQUrl(QUrl(t, QUrl::TolerantMode));
}

Url Url::fromQUrl(const QUrl &u)
{
    if (!u.isValid() || u.scheme().isEmpty())
        return {};
    const QByteArray scheme = u.scheme().toLower().toLatin1();
    const int defaultPort = defaultPortOf(QLatin1StringView(scheme));
    const bool special = defaultPort != 0;
    QByteArray text;
    text.reserve(scheme.size() + 64);
    text += scheme;
    text += ':';
    // A path that itself starts with "//" also gets an empty authority written before it, or
    // fromEncoded would read its first segment as the host.
    const bool hasAuthority = special || !u.authority().isEmpty() || u.path().startsWith(QLatin1String("//"));
    if (hasAuthority) {
        text += "//";
        const QString host = u.host(QUrl::FullyEncoded).toLower();
        if (special && host.isEmpty())
            return {};
        const QString userInfo = u.userInfo(QUrl::FullyEncoded);
        if (!userInfo.isEmpty())
            text += userInfo.toLatin1() + '@';
        // QUrl gives an IPv6 host without its brackets; they go back so that its colons are not
        // taken for the start of a port.
        if (host.contains(QLatin1Char(':')))
            text += '[' + host.toLatin1() + ']';
        else
            text += host.toLatin1();
        const int port = u.port();
        if (port >= 0 && port != defaultPort)
            text += ':' + QByteArray::number(port);
    }
    QByteArray path = u.path(QUrl::FullyEncoded).toLatin1();
    if (hasAuthority)
        path = removeDotSegments(path);
    if (special && path.isEmpty())
        path = "/";
    text += path;
    // Asks whether a "?" was there, not whether text follows it, so "/a?" and "/a" stay different
    // resources.
    if (u.hasQuery())
        text += '?' + u.query(QUrl::FullyEncoded).toLatin1();
    if (u.hasFragment())
        text += '#' + u.fragment(QUrl::FullyEncoded).toLatin1();
    return fromEncoded(std::move(text));
}

Url Url::fromEncoded(QByteArray text)
{
    Url u;
    // Every offset is at most the text's length, so this limit is what makes the quint16 casts
    // below lossless. Raising maxLength needs wider fields.
    if (text.isEmpty() || text.size() > maxLength)
        return u;
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0 || schemeLength(QString::fromLatin1(text.left(colon + 1))) != colon)
        return u;
    const qsizetype n = text.size();
    // The fragment is found first because it bounds the other searches: a "/", "?" or "@" after
    // the "#" is plain fragment text.
    qsizetype fragment = text.indexOf('#', colon + 1);
    if (fragment < 0)
        fragment = n;
    // Without "//" the host is an empty range at the start of the path; authority() and
    // toQueueText() recognise a missing authority by that position.
    qsizetype pathBegin = colon + 1, hostBegin = pathBegin, hostEnd = pathBegin;
    int port = -1;
    if (text.sliced(colon + 1).startsWith("//")) {
        const qsizetype authority = colon + 3;
        qsizetype end = authority;
        while (end < fragment && text[end] != '/' && text[end] != '?')
            ++end;
        const QByteArrayView auth(text.constData() + authority, end - authority);
        const qsizetype at = auth.lastIndexOf('@');
        hostBegin = authority + at + 1;
        hostEnd = hostBegin;
        // A bracketed host runs through its "]", so the colons within are not read as the port's.
        if (hostEnd < end && text[hostEnd] == '[') {
            while (hostEnd < end && text[hostEnd] != ']')
                ++hostEnd;
            if (hostEnd < end)
                ++hostEnd;
        } else {
            while (hostEnd < end && text[hostEnd] != ':')
                ++hostEnd;
        }
        if (hostEnd < end && text[hostEnd] == ':') {
            bool ok = false;
            port = QByteArrayView(text.constData() + hostEnd + 1, end - hostEnd - 1).toInt(&ok);
            // `u` has no text yet, so returning it reports the URL as invalid. A ":" with no
            // digits after it fails here as well.
            if (!ok || port < 0 || port > 65535)
                return u;
        }
        pathBegin = end;
    }
    qsizetype query = text.indexOf('?', pathBegin);
    // A missing query, or a "?" that lies inside the fragment, is stored as the fragment's offset,
    // which is what hasQuery() compares with.
    if (query < 0 || query > fragment)
        query = fragment;
    u.m_schemeEnd = quint16(colon);
    u.m_hostBegin = quint16(hostBegin);
    u.m_hostEnd = quint16(hostEnd);
    u.m_pathBegin = quint16(pathBegin);
    u.m_queryBegin = quint16(query);
    u.m_fragmentBegin = quint16(fragment);
    u.m_port = port;
    u.m_text = std::move(text);
    return u;
}

Url Url::resolved(QStringView reference) const
{
    // An invalid base gives an invalid result even when the reference is absolute.
    if (!isValid())
        return {};
    QString r = cleaned(reference);
    const bool special = defaultPortOf(scheme()) != 0;
    if (const qsizetype n = schemeLength(r); n > 0) {
        const QString refScheme = r.left(n).toLower();
        if (!isSpecial(refScheme))
            return parse(r);
        QString rest = r.mid(n + 1);
        slashBackslashes(rest);
        // "http:x" on an http page is a path relative to it; with slashes or another
        // scheme it is a host.
        if (refScheme != scheme() || rest.startsWith(QLatin1String("//")))
            return parse(refScheme + QLatin1Char(':') + rest);
        r = rest;
    }
    if (special) {
        // Done before the test for "//", so that "\\host\x" counts as scheme-relative too.
        slashBackslashes(r);
        if (r.startsWith(QLatin1String("//")))
            return parse(QString(scheme()) + QLatin1String("://") + withoutLeadingSlashes(r).toString());
    }
    // An empty reference names the page itself, and so does "http:" on an http page; the base's
    // fragment is not inherited.
    if (r.isEmpty())
        return withoutFragment();
    return fromQUrl(toQUrl().resolved(QUrl(r, QUrl::TolerantMode)));
}

bool Url::isWeb() const
{
    const QLatin1StringView s = scheme();
    return s == QLatin1StringView("http") || s == QLatin1StringView("https");
}

int Url::effectivePort() const
{
    // 0 when no port is written and the scheme has none in the table, as with "mailto".
    return m_port >= 0 ? m_port : defaultPortOf(scheme());
}

QLatin1StringView Url::authority() const
{
    // Without an authority the host's place is right after the scheme's ":".
    return m_hostBegin > m_schemeEnd + 1 ? part(m_schemeEnd + 3, m_pathBegin) : QLatin1StringView();
}

QLatin1StringView Url::lastSegment() const
{
    const QLatin1StringView p = path();
    return p.sliced(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QLatin1StringView Url::query() const
{
    // A bare "?" and no query at all both give an empty view; hasQuery() tells them apart.
    return hasQuery() ? part(m_queryBegin + 1, m_fragmentBegin) : QLatin1StringView();
}

QLatin1StringView Url::fragment() const
{
    return hasFragment() ? part(m_fragmentBegin + 1, m_text.size()) : QLatin1StringView();
}

Url Url::withoutFragment() const
{
    if (!hasFragment())
        return *this;
    Url u = *this;
    // Cutting at m_fragmentBegin makes it equal to the text's length, which hasFragment() reads as
    // none; the other offsets lie before the cut and stay right.
    u.m_text.truncate(m_fragmentBegin);
    return u;
}

Url Url::withFragment(QStringView fragment) const
{
    if (!isValid())
        return {};
    QUrl q = toQUrl();
    q.setFragment(fragment.toString(), QUrl::TolerantMode);
    return fromQUrl(q);
}

bool Url::hostIsWithin(QStringView domain) const
{
    const QLatin1StringView h = host();
    if (domain.isEmpty() || h.isEmpty())
        return false;
    if (h.size() == domain.size())
        return QStringView(domain).compare(h, Qt::CaseInsensitive) == 0;
    // The size test comes first and keeps the index from going negative. For "a.example.com" and
    // "example.com" the index is 13 - 11 - 1 = 1, the dot; for "badexample.com" it is 2, a "d".
    return h.size() > domain.size() && h[h.size() - domain.size() - 1] == QLatin1Char('.')
        && QStringView(domain).compare(h.last(domain.size()), Qt::CaseInsensitive) == 0;
}

QString Url::toQueueText() const
{
    const qsizetype begin = m_hostBegin > m_schemeEnd + 1 ? m_schemeEnd + 3 : m_pathBegin;
    return QString::fromLatin1(m_text.constData() + begin, m_fragmentBegin - begin);
}

namespace {

bool isUnreservedOrSubDelim(char16_t c)
{
    if (isAsciiAlpha(c) || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'-': case u'.': case u'_': case u'~': case u'!': case u'$': case u'&': case u'\'':
    case u'(': case u')': case u'*': case u'+': case u',': case u';': case u'=': case u':':
    case u'@':
        return true;
    default:
        // "%" is among the refused characters, so a text with percent-encoding goes through
        // parse().
        return false;
    }
}

// Whether a queue text is already in the form parse() would give it, so its URL can be
// taken apart without QUrl: a lower-case host of plain labels (not all-digit last label,
// which QUrl rewrites as an address, no punycode), a port that is not the scheme's own,
// a path from "/" without dot segments, and nothing that needs or has percent-encoding.
// A resume file of a million rows reads in a fraction of the time.
bool isPlainQueueText(QStringView t, bool https)
{
    // One index runs through host, port and path in turn; each stage starts where the last one
    // stopped. A false costs only time, as the text then goes to parse(), but a wrong true would
    // give one resource two unequal URLs.
    qsizetype i = 0;
    const qsizetype n = t.size();
    bool labelStart = true, lastLabelDigits = true;
    // The label must not be empty or end in "-". At i == 0 labelStart is still true, so t[i - 1]
    // is not read.
    const auto labelEndsWell = [&] { return !labelStart && t[i - 1] != u'-'; };
    for (; i < n && t[i] != u':' && t[i] != u'/'; ++i) {
        const char16_t c = t[i].unicode();
        if (c == u'.') {
            if (!labelEndsWell())
                return false;
            labelStart = true;
            lastLabelDigits = true;
            continue;
        }
        const bool digit = c >= u'0' && c <= u'9';
        if (!digit && !(c >= u'a' && c <= u'z') && !(c == u'-' && !labelStart))
            return false;
        if (labelStart && c == u'x' && t.sliced(i).startsWith(QLatin1String("xn--")))
            return false;
        lastLabelDigits = lastLabelDigits && digit;
        labelStart = false;
    }
    if (i == 0 || !labelEndsWell() || lastLabelDigits)
        return false;
    if (i < n && t[i] == u':') {
        const qsizetype from = ++i;
        int port = 0;
        // Five digits at most, so the number cannot overflow; a sixth is left standing and fails
        // the test for "/" below.
        for (; i < n && t[i] >= u'0' && t[i] <= u'9' && i - from < 5; ++i)
            port = port * 10 + (t[i].unicode() - u'0');
        // parse() would drop the scheme's own port and rewrite leading zeros, so such texts are
        // not in final form.
        if (i == from || t[from] == u'0' || port > 65535 || port == (https ? 443 : 80))
            return false;
    }
    if (i >= n || t[i] != u'/')
        return false;
    bool inQuery = false;
    for (; i < n; ++i) {
        const char16_t c = t[i].unicode();
        if (c == u'/' && !inQuery) {
            // A "." or ".." segment is resolved by parse().
            qsizetype end = i + 1;
            // Counts the dots after the "/" and goes just past two: "/../" stops at i + 3 and is
            // refused, "/.../" reaches i + 4 and is an ordinary name.
            while (end < n && end - i <= 3 && t[end] == u'.')
                ++end;
            if ((end == i + 2 || end == i + 3) && (end == n || t[end] == u'/' || t[end] == u'?'))
                return false;
            continue;
        }
        if (c == u'?' && !inQuery) {
            inQuery = true;
            continue;
        }
        if (!isUnreservedOrSubDelim(c) && !(inQuery && (c == u'/' || c == u'?')))
            return false;
    }
    return true;
}

} // namespace

Url Url::fromQueueText(QStringView text, bool https)
{
    const QStringView t = text.trimmed();
    // A text with its own scheme fails this test: "http" passes as a host, but no digit follows
    // the ":". It then reaches the prefix checks below.
    if (isPlainQueueText(t, https)) {
        QByteArray encoded;
        encoded.reserve(t.size() + 8);
        encoded += https ? "https://" : "http://";
        encoded += t.toLatin1();
        return fromEncoded(std::move(encoded));
    }
    if (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return parse(t);
    // The scheme has to be put in front before parsing; "example.com:8080/a" alone would be read
    // as having the scheme "example.com".
    return parse((https ? QLatin1String("https://") : QLatin1String("http://")) + t.toString());
}

QString Url::hostKeyOfQueueText(QStringView text)
{
    QStringView t = text.trimmed();
    if (t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        t = t.sliced(7);
    else if (t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        t = t.sliced(8);
    const qsizetype slash = t.indexOf(QLatin1Char('/'));
    return (slash >= 0 ? t.left(slash) : t).toString().toLower();
}

} // namespace url
