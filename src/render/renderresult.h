#pragma once
// What rendering one page found: every request the page made while it ran (its workers'
// included), the links of its final document and the addresses it showed itself under.
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>

#include <functional>

namespace render {

// Decides whether the engine may fetch a URL (http or https): the crawl's own admission
// (on the site, its rules, robots.txt). What it refuses never leaves the engine.
using Admission = std::function<bool(const QUrl &url)>;
// Whether the engine may open a tunnel (https, WebSocket) to host:port, whose requests are
// not seen on their way out: a host where some URL may be admitted. Unset: any host (each
// request's URL is still judged in the engine).
using HostAdmission = std::function<bool(const QString &host, int port)>;

using ResourceType = QWebEngineUrlRequestInfo::ResourceType;

struct RequestRecord {
    QUrl url;
    ResourceType type = QWebEngineUrlRequestInfo::ResourceTypeUnknown;
    // Refused by the admission (or not a web URL): blocked before it reached the network.
    bool refused = false;
};

// A short lower-case name of the type ("script", "worker", "xhr", ...), for people.
QString resourceTypeName(ResourceType type);

struct RenderResult {
    enum class Outcome {
        Quiet,     // the network went quiet: everything the page asked for is listed
        TimeCap,   // the page was still busy at the time cap: what it asked for until then
        LoadFailed,
        Crashed,   // the page's renderer process ended
        Hung,      // the page's renderer stopped answering; it was stopped
        TooMuchMemory,
    };

    QUrl pageUrl;
    Outcome outcome = Outcome::LoadFailed;
    QString error; // why the page failed, for the log; empty unless failed()
    // Each URL once per type, in the order first asked for; the page's own load included.
    QList<RequestRecord> requests;
    // a.href and area.href of the final document (and of its same-origin frames and open
    // shadow trees), and the URLs scripts tried to open or navigate to; http(s) only, each once.
    QList<QUrl> links;
    // Addresses the document took on while it ran (history.pushState / replaceState), the
    // first RenderOptions::maxAddresses.
    QList<QUrl> addresses;
    qint64 elapsedMs = 0;
    // The most memory the page's renderer process held (resident), in bytes; 0 if unknown.
    qint64 peakMemory = 0;

    // A failed page may still hold what it requested before it failed.
    bool failed() const
    {
        return outcome != Outcome::Quiet && outcome != Outcome::TimeCap;
    }
    QList<QUrl> requestedUrls(bool includeRefused = false) const;
};

// A short lower-case name of the outcome ("quiet", "time-cap", "crashed", ...): the worker's
// report and the probe's listing say it so.
QString outcomeName(RenderResult::Outcome outcome);

struct RenderOptions {
    QSize viewport{1280, 800};
    // The most time a page may take, from the start of its load to the list of its links.
    int timeCapMs = 20000;
    // The network counts as quiet once no request was made for this long and no fetch()
    // or XMLHttpRequest of the page is waiting for its answer.
    int quietMs = 500;
    // How often the page is scrolled one screen further down and checked for quiet.
    int stepMs = 100;
    // At most this many screens are scrolled (a page that grows as it is scrolled ends).
    int maxScrollSteps = 200;
    // After the time cap, how long the page has to hand over its links before its renderer
    // counts as hung and is stopped.
    int answerGraceMs = 5000;
    // The most memory the program and all the engine's processes may hold together: past
    // it, the page whose process holds the most is stopped (it fails). 0: no bound.
    qint64 memoryCapBytes = qint64(1536) * 1024 * 1024;
    // At most this many addresses a page showed itself under are reported: a script may
    // show thousands (one per step of a slider), each no page anyone linked.
    int maxAddresses = 20;
    // Renderers working in parallel in a pool.
    int renderers = 2;
    // A renderer is replaced by a fresh one after this many pages, so what a long run of
    // pages leaves behind in it (caches, leaks of the sites' scripts) is bounded.
    int pagesPerRenderer = 50;
    // The hosts the engine may open tunnels to (see HostAdmission).
    HostAdmission tunnelHosts;
};

} // namespace render

Q_DECLARE_METATYPE(render::RenderResult)
