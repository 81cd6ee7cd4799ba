#pragma once
// The render worker: tollbrook-render-probe --worker, started by a crawl whose site runs
// page scripts. It reads page URLs from its standard input, one a line, renders each in the
// browser engine and writes what it found as one JSON object a line on its standard output.
// Only what the crawl itself may fetch reaches the network (the hosts, rules and robots.txt
// it is given); the rest is blocked in the engine. A line that is a JSON object gives a
// host's robots.txt: {"robots": "host[:port]", "token": PRODUCT, "text": BASE64}. It ends
// when its input closes.
#include "crawl/robots.h"
#include "render/renderresult.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

namespace renderworker {

// What the worker lets the engine fetch: the site's hosts and the site's rules, as the
// crawl that started it gives them.
struct Rules {
    // "host" or "host:port" (any port when none is given); "*.example.org" is that domain
    // and its subdomains, ".example.org" its subdomains alone.
    QStringList hosts;
    // Files (a URL whose last segment has an extension that is not a page's) on any host.
    bool filesFromAnyHost = false;
    QStringList ignoreWords; // a URL holding one (any case) is refused
    QStringList ignoreTypes; // a URL whose extension is one (lower case) is refused
    bool skipDynamic = false; // a URL with a query is refused
    // The hosts' robots.txt rules, by lower-case "host[:port]", as the crawl read them.
    QHash<QString, crawl::RobotsRules> robots;

    bool admits(const QUrl &url) const;
    // Whether some URL of host:port may be admitted: the engine may open a tunnel there.
    bool admitsTunnel(const QString &host, int port) const;
};

// Reads the worker's arguments (those after --worker) into `rules` and the renderers'
// settings (--renderers N, --time-cap SECONDS, --memory MB); false with *problem when one is
// not understood.
bool parseArguments(const QStringList &args, Rules &rules, render::RenderOptions &options, QString *problem);

// Runs the worker until its input closes and the pages given are rendered; the exit status.
int run(const QStringList &args);

} // namespace renderworker
