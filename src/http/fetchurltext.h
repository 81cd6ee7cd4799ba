#pragma once
// A whole resource read into memory in one request, for stylesheets and translation updates,
// on the same HTTP layer as the crawl's transfers (http/curlmulti.h).
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace http
{

// Time without any data after which a fetch gives up.
constexpr int fetchIdleTimeoutMs = 16000;
// The most a fetch holds; a larger resource gives nothing.
constexpr qint64 fetchMaxBytes = 32LL * 1024 * 1024;

// Starts the fetch and returns at once. `done` runs once, later, on the calling thread, with the
// resource's bytes, or with an empty array when the URL is not http(s), cannot be reached,
// answers with an error status, is cut short, is larger than fetchMaxBytes, stays silent for
// `idleTimeoutMs` or is stopped by abortAllFetches(). When `context` is destroyed first, the
// fetch is dropped and `done` never runs.
// Asked before a redirect is followed, with the URL redirected and the absolute URL it leads
// to: false ends the fetch there, with nothing, and that URL is never asked.
using FetchRedirectJudge = std::function<bool(const QString &from, const QString &target)>;

void fetchUrlText(const QString &url, QObject *context, std::function<void(QByteArray)> done,
                  int idleTimeoutMs = fetchIdleTimeoutMs, FetchRedirectJudge judge = {});

// What a fetch that reports its answer gives: the final status (0 when no answer came: not
// reached, cut short, silent, stopped) and the body (for any status).
struct FetchAnswer {
    int status = 0;
    QByteArray body;
    bool noConnection = false; // status 0: the host could not be found, connected to or trusted
    // Status 0: why, as a transfer's failure word ("Refused", "Timeout", "TooSlow",
    // "TooManyRedirects" ...); empty when the fetch was stopped (abortAllFetches).
    QByteArray failure;
};

// fetchUrlText for a caller that tells the answers apart (robots.txt: 4xx allows, 5xx
// refuses). A body over `maxBytes` is cut there and the answer kept, rather than dropped.
void fetchUrlAnswer(const QString &url, QObject *context, std::function<void(FetchAnswer)> done,
                    qint64 maxBytes, int idleTimeoutMs = fetchIdleTimeoutMs,
                    FetchRedirectJudge judge = {});

// Ends every fetch of this thread at once (Stop, Ctrl+C); each reports an empty result.
void abortAllFetches();

// How many fetches of this thread are running.
int runningFetches();

} // namespace http
