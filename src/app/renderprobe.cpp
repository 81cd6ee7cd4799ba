// tollbrook-render-probe URL...: renders pages in the browser engine and prints what each
// asked for while it ran and the links of its final document. A developer's tool, to try the
// renderer on a site by hand (bench/renderbench.sh measures with it). With --worker first it
// is the render worker of a crawl (app/renderworker.h).
#include "app/renderworker.h"
#include "render/renderer.h"
#include "render/renderpool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTextStream>

#include <cstdio>

// Under AddressSanitizer the engine's own habits are let be (once per program).
#include "../../tests/render/engineasan.h"

namespace {
// Flushing after each call matters because stdout is block-buffered when it goes to a file or
// pipe: a page's lines then appear when that page is done, not when the program exits.
void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

const char kUsage[] =
    "Usage: tollbrook-render-probe [--brief] [--renderers N] [--time-cap SECONDS] URL...\n"
    "Renders the pages in the browser engine (N at a time, 2 by default) and prints what each\n"
    "asked for while it ran, the links of its final document and the addresses it took on.\n"
    "Only the hosts of the URLs given are reached. --brief prints one line a page.\n";

// Parses the arguments, queues the pages and runs the event loop, in which the pool's two signals
// do the printing. The handlers hold this function's locals by reference, so exec() has to run in
// here while those locals exist. Returns 2 for wrong arguments, 1 if a page failed, otherwise 0.
int runRenderProbe(const QStringList &args)
{
    render::RenderOptions options;
    bool brief = false;
    QList<QUrl> pages;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        bool ok = true;
        if (a == QLatin1String("--brief"))
            brief = true;
        else if (a == QLatin1String("--renderers") && i + 1 < args.size())
            options.renderers = args[++i].toInt(&ok);
        else if (a == QLatin1String("--time-cap") && i + 1 < args.size())
            options.timeCapMs = int(args[++i].toDouble(&ok) * 1000);
        else if (a.startsWith(QLatin1Char('-')))
            ok = false;
        else
            pages.append(QUrl::fromUserInput(a));
        // Checked after each argument. An option without its value falls through to the dash
        // branch and ends here too; --time-cap 0.05 gives 50 ms, under the 100 ms floor, and
        // prints the usage.
        if (!ok || options.renderers < 1 || options.renderers > 16 || options.timeCapMs < 100) {
            print(stderr, QString::fromLatin1(kUsage));
            return 2;
        }
    }
    if (pages.isEmpty()) {
        print(stderr, QString::fromLatin1(kUsage));
        return 2;
    }
    // The authority includes a port written in the URL, so giving example.org:8080 does not admit
    // example.org, and a subdomain needs a URL of its own.
    QSet<QString> hosts;
    for (const QUrl &u : pages)
        hosts.insert(u.authority());
    render::RenderPool pool([hosts](const QUrl &url) { return hosts.contains(url.authority()); }, options);

    int failed = 0;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&pool, &render::RenderPool::rendered, [&](const render::RenderResult &r) {
        if (r.failed())
            ++failed;
        QString out;
        QTextStream s(&out);
        s << r.pageUrl.toString() << "\t" << render::outcomeName(r.outcome) << "\t" << r.elapsedMs << " ms\t"
          << r.requests.size() << " requests\t" << r.links.size() << " links\t"
          << r.peakMemory / (1024 * 1024) << " MB";
        if (!r.error.isEmpty())
            s << "\t" << r.error;
        s << "\n";
        if (!brief) {
            for (const render::RequestRecord &q : r.requests)
                s << "  " << render::resourceTypeName(q.type) << "\t" << q.url.toString()
                  << (q.refused ? "\trefused" : "") << "\n";
            for (const QUrl &l : r.links)
                s << "  link\t" << l.toString() << "\n";
            for (const QUrl &a : r.addresses)
                s << "  address\t" << a.toString() << "\n";
        }
        print(stdout, out);
    });
    QObject::connect(&pool, &render::RenderPool::idle, [&] {
        // The rate covers the whole run: 6 pages in 4 s print 1.50 pages/s. The 0.001 floor below
        // keeps a run of zero milliseconds from dividing by zero.
        const double seconds = clock.elapsed() / 1000.0;
        print(stdout, QStringLiteral("%1 pages (%2 failed) in %3 s: %4 pages/s with %5 renderers\n")
                          .arg(pages.size())
                          .arg(failed)
                          .arg(seconds, 0, 'f', 1)
                          .arg(pages.size() / std::max(seconds, 0.001), 0, 'f', 2)
                          .arg(options.renderers));
        QCoreApplication::exit(failed ? 1 : 0);
    });
    // The pages are queued after both handlers are connected, so that no result or idle signal
    // passes unseen.
    for (const QUrl &u : pages)
        pool.render(u);
    return QCoreApplication::exec();
}
} // namespace

int main(int argc, char **argv)
{
    render::prepareApplication();
    // Qt picks its platform plugin while QApplication is constructed, so this default must be in
    // the environment before that; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // mid(1) drops the program name. With no arguments left, value(0) below yields an empty
    // string, and the call goes on to print the usage.
    const QStringList args = app.arguments().mid(1);
    // A crawl that runs page scripts starts the probe as its render worker.
    if (args.value(0) == QLatin1String("--worker"))
        return renderworker::run(args.mid(1));
    return runRenderProbe(args);
}
