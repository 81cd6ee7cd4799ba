#pragma once
// Reading the head of an HTTP response: the parts that remain ours on top of libcurl (the
// library hands over raw header lines, the crawl decides what they mean).
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

namespace http {

// The status code of a status line ("HTTP/1.1 404 Not Found" -> 404); 0 when there is none.
int statusOf(QByteArrayView statusLine);

// The value of a header field among the lines of one response (status line first, then one
// field per line, line ends removed), the name in any case, blanks around it trimmed; empty
// when the field is absent.
QByteArrayView fieldOf(const QByteArrayList &lines, QByteArrayView name);

// A redirect's Location resolved against the URL that answered, as the library would follow
// it (spaces and other unsafe characters escaped); empty when it is no URL.
QByteArray resolveLocation(const QByteArray &base, const QByteArray &location);

// The media type a transfer result (status line and header lines, CR LF ended, then a blank
// line) names ("text/html"), lower case, without its parameters; empty when it names none.
QByteArray contentTypeOf(const QByteArray &result);

// The value of header field `lowerName` (lower case, without the colon) in a transfer result
// (as contentTypeOf takes it), blanks around it trimmed; empty when absent.
QByteArray resultField(const QByteArray &result, QByteArrayView lowerName);

// The HTTP status a transfer result reports: the final response's ("HTTP/1.1 200 OK ..."),
// or the one a failure report names with the response's head ("DLERROR 304\r\n" + head); 0
// when no response came ("DLERROR Timeout").
int resultStatus(const QByteArray &result);

// How long a transfer result (as contentTypeOf takes it) asks to wait before the next try:
// its Retry-After as seconds or as an HTTP date (from `nowUtcMs`, ms since the epoch),
// capped at `capMs`; -1 when it holds none that can be read.
qint64 retryAfterMs(const QByteArray &result, qint64 nowUtcMs, qint64 capMs);

} // namespace http
