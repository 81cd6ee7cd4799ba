/*
 * Picks status codes and field values out of raw HTTP response heads and turns a redirect's
 * Location into a full URL. Heads come in two shapes: fieldOf reads a list of separate lines,
 * while the functions that take a transfer result search one byte array split at CR LF.
 * contentTypeOf and retryAfterMs both go through resultField, and resultStatus hands an ordinary
 * head's first line to statusOf. Nothing is kept between calls, and input that cannot be read
 * comes back as 0, -1 or empty.
 */
#include "http/responsehead.h"

#include <QDateTime>

#include <curl/curl.h>

namespace http {

int statusOf(QByteArrayView statusLine)
{
    // Exactly three digits: a sign or blanks (which a number parser would take) are no code.
    const qsizetype space = statusLine.indexOf(' ');
    // At least three characters must follow the first blank, or sliced() below would run past the
    // end. "HTTP/1.1 404" just passes: 12 - 8 - 1 = 3.
    if (space < 0 || statusLine.size() - space - 1 < 3)
        return 0;
    int value = 0;
    for (const char c : statusLine.sliced(space + 1, 3)) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

QByteArrayView fieldOf(const QByteArrayList &lines, QByteArrayView name)
{
    // Index 0 is the status line. Where a field occurs twice, the first one wins.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line(lines.at(i));
        // The strict size test comes first so that the colon's index is in range. The returned
        // view points into `lines`, which must outlive it.
        if (line.size() > name.size() && line[name.size()] == ':'
            && line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(name.size() + 1).trimmed();
    }
    return {};
}

QByteArray resolveLocation(const QByteArray &base, const QByteArray &location)
{
    CURLU *url = curl_url();
    QByteArray out;
    // The base has to go in first: a relative URL set on a handle that already holds one is
    // resolved against it.
    if (url && curl_url_set(url, CURLUPART_URL, base.constData(), 0) == CURLUE_OK
        && curl_url_set(url, CURLUPART_URL, location.constData(),
                        CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME)
            == CURLUE_OK) {
        char *text = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text)
            out = text;
        curl_free(text);
    }
    curl_url_cleanup(url);
    return out;
}

QByteArray resultField(const QByteArray &result, QByteArrayView lowerName)
{
    const qsizetype headEnd = result.indexOf("\r\n\r\n");
    // The search stops at the blank line, so body text cannot pass for a field; without a blank
    // line the whole result is searched.
    const QByteArrayView head = QByteArrayView(result).first(headEnd < 0 ? result.size() : headEnd);
    for (qsizetype at = 0; at < head.size();) {
        qsizetype end = head.indexOf("\r\n", at);
        if (end < 0)
            end = head.size();
        const QByteArrayView line = head.sliced(at, end - at);
        // After the last line this lands beyond the head's end, which finishes the loop.
        at = end + 2;
        if (line.size() > lowerName.size() && line[lowerName.size()] == ':'
            && line.first(lowerName.size()).compare(lowerName, Qt::CaseInsensitive) == 0)
            return line.sliced(lowerName.size() + 1).trimmed().toByteArray();
    }
    return QByteArray();
}

QByteArray contentTypeOf(const QByteArray &result)
{
    QByteArray type = resultField(result, "content-type");
    if (const qsizetype semi = type.indexOf(';'); semi >= 0)
        type.truncate(semi);
    return type.trimmed().toLower();
}

int resultStatus(const QByteArray &result)
{
    // Without a CR LF, indexOf gives -1, the view becomes empty and the status is 0.
    if (result.startsWith("HTTP/"))
        return statusOf(QByteArrayView(result).first(qMax<qsizetype>(0, result.indexOf("\r\n"))));
    if (!result.startsWith("DLERROR "))
        return 0;
    const qsizetype eol = result.indexOf("\r\n");
    bool ok = false;
    // 8 is the length of "DLERROR ". In "DLERROR 304" + CR LF the line end is at 11, so three
    // characters are read.
    const int status = result.mid(8, eol < 0 ? -1 : eol - 8).toInt(&ok);
    // Only a failure report that carries the response's head holds an HTTP status.
    return ok && eol >= 0 && result.indexOf("\r\n\r\n") > eol ? status : 0;
}

qint64 retryAfterMs(const QByteArray &result, qint64 nowUtcMs, qint64 capMs)
{
    const QByteArray value = resultField(result, "retry-after");
    if (value.isEmpty() || value.size() > 64)
        return -1;
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    // Comparing before multiplying keeps a huge number from overflowing. With a cap of 60000, 5
    // gives 5000 and 120 gives 60000.
    if (ok)
        return seconds < 0 ? -1 : qMin(capMs, seconds > capMs / 1000 ? capMs : seconds * 1000);
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (!at.isValid())
        return -1;
    // A date already past gives 0, meaning no wait, not -1.
    return qBound<qint64>(0, at.toMSecsSinceEpoch() - nowUtcMs, capMs);
}

} // namespace http
