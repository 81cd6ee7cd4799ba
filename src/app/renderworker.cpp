/*
 * Renders pages for a crawl as a separate process: page URLs and robots.txt texts come in as lines
 * on standard input, and results go out on standard output as one line of JSON each. run() fills a
 * single Rules object from the arguments, and the pool's callbacks ask it which requests and
 * tunnels to let through. Robots lines add to that same object while pages render, so a host's
 * robots line has to come before its pages to hold for all their requests. The process ends once
 * the input is closed and the pool is idle.
 */
#include "app/renderworker.h"

#include "pages/extract.h"
#include "pages/localnaming.h"
#include "render/renderer.h"
#include "render/renderpool.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace renderworker {

namespace {

// Compares one --host pattern with a URL, ignoring case: example.org matches that host alone,
// *.example.org the domain and its subdomains, .example.org just the subdomains.
bool hostMatches(const QString &pattern, const QUrl &url)
{
    const QString host = url.host().toLower();
    QString patternHost = pattern.toLower();
    int port = -1;
    const qsizetype colon = patternHost.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && !patternHost.endsWith(QLatin1Char(']'))) {
        port = patternHost.mid(colon + 1).toInt();
        patternHost.truncate(colon);
    }
    // A pattern without a port matches on any port. With one, the scheme's default stands in for a
    // port the URL leaves out: example.org:443 takes an https URL without a port but not an http
    // one, which counts as 80.
    if (port > 0 && url.port(url.scheme() == QLatin1String("https") ? 443 : 80) != port)
        return false;
    if (patternHost.startsWith(QLatin1String("*."))) {
        // The dot put before the domain below keeps badexample.org from matching *.example.org.
        const QString domain = patternHost.mid(2);
        return host == domain || host.endsWith(QLatin1Char('.') + domain);
    }
    if (patternHost.startsWith(QLatin1Char('.')))
        return host.endsWith(patternHost);
    return host == patternHost;
}

void writeLine(const QByteArray &line)
{
    // One write a line: the crawl reads whole lines, and a pipe keeps a write of this size
    // whole only when nothing else writes to it.
    QByteArray out = line;
    out.append('\n');
    const char *p = out.constData();
    qsizetype left = out.size();
    // write() may take just part of the bytes, so the loop goes on from where it stopped. EINTR
    // means a signal came before anything was written, and the same bytes are tried again.
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the crawl is gone; the input's end follows
        p += n;
        left -= n;
    }
}

// Compact JSON adds no line breaks and escapes those inside strings, so a result stays on one
// line, as writeLine() needs.
QByteArray resultLine(const render::RenderResult &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("page"), r.pageUrl.toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("outcome"), render::outcomeName(r.outcome));
    o.insert(QStringLiteral("failed"), r.failed());
    if (!r.error.isEmpty())
        o.insert(QStringLiteral("error"), r.error);
    o.insert(QStringLiteral("ms"), double(r.elapsedMs));
    QJsonArray requests;
    int refused = 0;
    for (const render::RequestRecord &q : r.requests) {
        // Refused requests show up only in the count, so the list holds just those that were let
        // through.
        if (q.refused) {
            ++refused;
            continue;
        }
        requests.append(QJsonArray{render::resourceTypeName(q.type), q.url.toString(QUrl::FullyEncoded)});
    }
    o.insert(QStringLiteral("requests"), requests);
    o.insert(QStringLiteral("refused"), refused);
    QJsonArray links;
    for (const QUrl &u : r.links)
        links.append(u.toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("links"), links);
    QJsonArray addresses;
    for (const QUrl &u : r.addresses)
        addresses.append(u.toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("addresses"), addresses);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Judges a tunnel by host and port, as no path is known yet. With filesFromAnyHost the answer for
// another host depends on the path, so the tunnel is let through and admits() judges the URL.
bool Rules::admitsTunnel(const QString &host, int port) const
{
    if (filesFromAnyHost)
        return true;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPort(port);
    for (const QString &h : hosts)
        if (hostMatches(h, url))
            return true;
    return false;
}

// A URL has to pass each test in turn. The host test gives way only for files: with
// filesFromAnyHost, a URL on another host passes if its path is classified as something other than
// a page.
bool Rules::admits(const QUrl &url) const
{
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    bool hostOk = false;
    for (const QString &h : hosts)
        hostOk = hostOk || hostMatches(h, url);
    if (!hostOk && !(filesFromAnyHost && pages::classifyLink(url.path()) != pages::KindPage))
        return false;
    // The crawl's rules read the URL without its scheme.
    const QString text = url.toString(QUrl::RemoveScheme | QUrl::RemoveFragment | QUrl::FullyEncoded).mid(2);
    if (skipDynamic && url.hasQuery())
        return false;
    // The words are looked for in host, path and query alike, since mid(2) cut off just the two
    // leading slashes: the text reads like example.org/a?b=1.
    for (const QString &w : ignoreWords)
        if (!w.isEmpty() && text.contains(w, Qt::CaseInsensitive))
            return false;
    // The file type as the crawl's rule reads it from the same text.
    const QString ext = pages::getFileType(text).toLower();
    for (const QString &t : ignoreTypes)
        if (!t.isEmpty() && ext == t.toLower())
            return false;
    if (!robots.isEmpty()) {
        // The key has a port only when the URL spells one out, as in example.org:8080. A host
        // without an entry is not restricted here; otherwise its rules are asked about path and
        // query, such as /a?b=1.
        QString key = url.host().toLower();
        if (url.port() != -1)
            key += QLatin1Char(':') + QString::number(url.port());
        const auto it = robots.constFind(key);
        if (it != robots.cend()
            && !it->allows(url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment
                                        | QUrl::FullyEncoded)))
            return false;
    }
    return true;
}

// Writes straight into rules and options, so after a false return they hold whatever was read up
// to the bad argument and should not be used. Repeated --host, --ignore and --ignore-type options
// add up.
bool parseArguments(const QStringList &args, Rules &rules, render::RenderOptions &options, QString *problem)
{
    int &renderers = options.renderers;
    int &timeCapMs = options.timeCapMs;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--host") && hasValue)
            rules.hosts << args[++i];
        else if (a == QLatin1String("--ignore") && hasValue)
            rules.ignoreWords << args[++i];
        else if (a == QLatin1String("--ignore-type") && hasValue)
            rules.ignoreTypes << args[++i];
        else if (a == QLatin1String("--skip-dynamic"))
            rules.skipDynamic = true;
        else if (a == QLatin1String("--files-from-any-host"))
            rules.filesFromAnyHost = true;
        else if (a == QLatin1String("--renderers") && hasValue)
            renderers = args[++i].toInt(&ok);
        else if (a == QLatin1String("--time-cap") && hasValue)
            timeCapMs = int(args[++i].toDouble(&ok) * 1000);
        else if (a == QLatin1String("--memory") && hasValue)
            options.memoryCapBytes = args[++i].toLongLong(&ok) * 1024 * 1024;
        else
            ok = false;
        // Tested after each argument so that the message names the option at fault: for
        // --renderers 99, a still refers to --renderers although i has moved on to the value.
        if (!ok || renderers < 1 || renderers > 16 || timeCapMs < 100 || options.memoryCapBytes < 0) {
            if (problem)
                *problem = QStringLiteral("not understood: ") + a;
            return false;
        }
    }
    // With no host, Rules::admits() would turn down every URL classified as a page.
    if (rules.hosts.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("no --host given");
        return false;
    }
    return true;
}

int run(const QStringList &args)
{
    Rules rules;
    render::RenderOptions options;
    QString problem;
    if (!parseArguments(args, rules, options, &problem)) {
        std::fprintf(stderr, "tollbrook-render-probe --worker: %s\n", qPrintable(problem));
        return 2;
    }
    // Set before the pool is made, because the pool gets the options in its constructor. rules is
    // declared ahead of the pool and so outlives it, which keeps both references valid.
    options.tunnelHosts = [&rules](const QString &host, int port) { return rules.admitsTunnel(host, port); };
    // By reference: robots.txt lines may come after the pool is made.
    render::RenderPool pool([&rules](const QUrl &url) { return rules.admits(url); }, options);
    bool inputEnded = false;
    QObject::connect(&pool, &render::RenderPool::rendered,
                     [](const render::RenderResult &r) { writeLine(resultLine(r)); });
    // Idle alone must not end the process: the pool can run dry while the crawl is still fetching
    // the next page.
    QObject::connect(&pool, &render::RenderPool::idle, [&inputEnded] {
        if (inputEnded)
            QCoreApplication::exit(0);
    });

    // The page URLs come a line at a time as the crawl fetches the pages.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[16384];
        // One read per activation, since a second could block the event loop on an empty pipe;
        // bytes left over raise the notifier again.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            // A descriptor at its end stays readable, so an enabled notifier would keep firing.
            // Pages still rendering are finished and the idle handler then exits; the check below
            // covers a pool that is already idle.
            input.setEnabled(false);
            inputEnded = true;
            if (pool.isIdle())
                QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, n);
        qsizetype eol;
        // A read can stop in the middle of a line, so a line is acted on only once its newline has
        // come, and the rest waits in pending.
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(eol).trimmed();
            pending.remove(0, eol + 1);
            if (line.startsWith('{')) {
                // The robots.txt text travels as base64 so that its own line breaks cannot split
                // the input line. The host is lower-cased because admits() looks it up that way.
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                const QString host = o.value(QStringLiteral("robots")).toString().toLower();
                if (!host.isEmpty())
                    rules.robots.insert(host, crawl::RobotsRules::parse(
                                                  QByteArray::fromBase64(o.value(QStringLiteral("text")).toString().toLatin1()),
                                                  o.value(QStringLiteral("token")).toString()));
                continue;
            }
            const QUrl url = QUrl::fromEncoded(line);
            // A line that is not an http or https URL is answered with a failure that uses the
            // same keys as resultLine(), so the crawl is not left waiting for it. Blank lines get
            // no answer.
            if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
                pool.render(url);
            else if (!line.isEmpty())
                writeLine(QJsonDocument(QJsonObject{{QStringLiteral("page"), QString::fromUtf8(line)},
                                                    {QStringLiteral("outcome"), QStringLiteral("load-failed")},
                                                    {QStringLiteral("failed"), true},
                                                    {QStringLiteral("error"), QStringLiteral("not a web address")}})
                              .toJson(QJsonDocument::Compact));
        }
    });
    return QCoreApplication::exec();
}

} // namespace renderworker
