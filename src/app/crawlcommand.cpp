#include "app/crawlcommand.h"

#include "app/cli.h"
#include "app/commandsupport.h"

#include "catalogue/files.h"
#include "catalogue/freememory.h"
#include "catalogue/messages.h"
#include "catalogue/sitecatalogue.h"
#include "crawl/engine/copycheck.h"
#include "crawl/engine/crawlengine.h"
#include "crawl/engine/renderfeed.h"
#include "crawl/sitelock.h"
#include "pages/urlforms.h"

#include <QCoreApplication>

#include <QElapsedTimer>

#include <memory>

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using cli::shellWord;

enum class Verbosity { Quiet, Normal, Verbose };

// Progress on a terminal is one line redrawn in place; into a pipe or a file it is plain
// lines, at most one a second, so logs stay readable.
class Reporter {
public:
    explicit Reporter(Verbosity v) : m_verbosity(v), m_tty(::isatty(STDOUT_FILENO) == 1) {}

    bool quiet() const { return m_verbosity == Verbosity::Quiet; }
    bool verbose() const { return m_verbosity == Verbosity::Verbose; }

    // A line that stays: the progress line (if any) is cleared first and drawn again later.
    void line(const QString &text, bool evenWhenQuiet = false)
    {
        if (quiet() && !evenWhenQuiet)
            return;
        clearProgress();
        std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stdout);
    }

    void progress(const engine::CrawlStats &s, const QString &siteProgressText)
    {
        if (quiet())
            return;
        if (m_tty) {
            const QString text = engine::terminalLine(s, columns());
            if (text == m_shown)
                return;
            std::fprintf(stdout, "\r%s\x1b[K", text.toLocal8Bit().constData());
            std::fflush(stdout);
            m_shown = text;
            return;
        }
        if (m_clock.isValid() && m_clock.elapsed() < 1000)
            return;
        m_clock.start();
        const QString text = siteProgressText + QStringLiteral(" - ") + engine::progressLine(s, QStringLiteral(", "));
        if (text != m_shown)
            line(text);
        m_shown = text;
    }

private:
    void clearProgress()
    {
        if (m_tty && !m_shown.isEmpty()) {
            std::fputs("\r\x1b[K", stdout);
            m_shown.clear();
        }
    }
    static int columns()
    {
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
            return ws.ws_col;
        return 80;
    }

    Verbosity m_verbosity;
    bool m_tty;
    QString m_shown;
    QElapsedTimer m_clock;
};

Reporter *reporter = nullptr;

void print(const QString &line)
{
    reporter->line(line);
}

QString summary(const engine::CrawlEngine &e)
{
    const auto &p = e.counts(crawl::ChannelPages);
    const auto &i = e.counts(crawl::ChannelImages);
    const auto &o = e.counts(crawl::ChannelOthers);
    return QStringLiteral("This run: pages %1 fetched, %2 failed; images %3 fetched, %4 failed; "
                          "other files %5 fetched, %6 failed")
        .arg(p.fetched)
        .arg(p.failed)
        .arg(i.fetched)
        .arg(i.failed)
        .arg(o.fetched)
        .arg(o.failed);
}

// The entries that failed (an HTTP error, no answer, or not saved), for the summary; how
// many, and how many of them are the site's own (not files from other hosts).
QStringList failedEntries(engine::CrawlEngine &e, int *total, int *onSite)
{
    QStringList lines;
    *total = 0;
    *onSite = 0;
    for (int channel = 0; channel < crawl::channelCount; ++channel) {
        for (const crawl::QueueEntry &row : e.queue(channel)->entries()) {
            if (!row.size.startsWith(QLatin1String("Error")))
                continue;
            if (pages::isSiteHost(e.context(), row.url))
                ++*onSite;
            if (++*total > 10)
                continue;
            // As a link checker's log: where the failed entry was linked from, when this run
            // queued it.
            const QString from = e.context().linkedFrom.value(row.url);
            lines << QStringLiteral("  %1  %2").arg(row.size, row.url)
                    + (from.isEmpty() ? QString() : QStringLiteral("  (linked from %1)").arg(from));
        }
    }
    return lines;
}

} // namespace

int runCrawlCommand(const QStringList &args, CrawlVerb verbKind)
{
    const bool resume = verbKind == CrawlVerb::Resume;
    const bool update = verbKind == CrawlVerb::Update;
    const char *verb = resume ? "resume" : update ? "update" : "crawl";
    Verbosity verbosity = Verbosity::Normal;
    QStringList positional;
    bool optionsEnded = false;
    int connections = 0; // from the settings
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (!optionsEnded && (a == QLatin1String("--connections") || a.startsWith(QLatin1String("--connections=")))) {
            const QString value = a.contains(QLatin1Char('=')) ? a.section(QLatin1Char('='), 1)
                                                               : args.value(++i);
            bool ok = false;
            connections = value.toInt(&ok);
            if (!ok || connections < 1 || connections > engine::CrawlEngine::maxConnectionsPerSite) {
                std::fprintf(stderr, "--connections takes a whole number from 1 to %d.\n",
                             engine::CrawlEngine::maxConnectionsPerSite);
                return 2;
            }
        } else if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (a == QLatin1String("-q") || a == QLatin1String("--quiet"))) {
            verbosity = Verbosity::Quiet;
        } else if (!optionsEnded && (a == QLatin1String("-v") || a == QLatin1String("--verbose"))) {
            verbosity = Verbosity::Verbose;
        } else if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            std::fprintf(stderr, "Unknown option \"%s\".\n", a.toLocal8Bit().constData());
            positional = {QString(), QString()}; // falls to the usage below
            break;
        } else {
            positional << a;
        }
    }
    if (positional.size() != 1 || positional.first().isEmpty()) {
        std::fprintf(stderr, "Usage: tollbrook %s [-q|--quiet] [-v|--verbose] [--connections N] NAME\n", verb);
        return 2;
    }
    Reporter out(verbosity);
    reporter = &out;
    catalogue::setMessageHandler([](const QString &text) {
        std::fprintf(stderr, "%s\n", cli::commandLineWording(text).toLocal8Bit().constData());
    });

    catalogue::SiteCatalogue sites;
    sites.loadSites();
    QString unknown;
    const int row = cli::findSite(cli::siteNames(sites), positional.first(), &unknown);
    if (row < 0) {
        std::fputs(unknown.toLocal8Bit().constData(), stderr);
        return 1;
    }
    const QString name = sites.row(row).name;
    // Another program's crawl of this site: refused before its files are read half-written.
    qint64 holder = 0;
    if (crawl::SiteLock::heldElsewhere(catalogue::siteFolder(name), &holder)) {
        std::fprintf(stderr,
                     "The site \"%s\" is being copied by another run of the program (process %lld).\n"
                     "Wait until that crawl ends, or stop it, then try again.\n",
                     name.toLocal8Bit().constData(), static_cast<long long>(holder));
        return 1;
    }
    sites.setSelectedRow(row);
    // Owned here so that the copy check after the crawl runs with the crawl's memory given back.
    auto crawlOwner = std::make_unique<engine::CrawlEngine>(&sites);
    engine::CrawlEngine &crawl = *crawlOwner;
    crawl.setConnectionsPerSite(connections);
    if (!crawl.selectSite(row)) {
        std::fprintf(stderr, "The site \"%s\" could not be selected.\n",
                     name.toLocal8Bit().constData());
        return 1;
    }
    if (resume && !crawl.resumable(sites.row(row).status)) {
        std::fprintf(stderr, "The site \"%s\" has no stopped crawl to resume (status %s).\n",
                     name.toLocal8Bit().constData(),
                     sites.row(row).status.toLocal8Bit().constData());
        return 1;
    }
    if (update && (sites.row(row).status == QStringLiteral("Pending") || crawl.queue(crawl::ChannelPages)->count() == 0)) {
        std::fprintf(stderr, "The site \"%s\" has no copy to update yet; copy it first with: tollbrook crawl %s\n",
                     name.toLocal8Bit().constData(), shellWord(name).toLocal8Bit().constData());
        return 1;
    }
    // Exit status: 0 complete, 3 complete with failed entries, 1 not copied (refused,
    // start page failed, files could not be written), 2 usage, 128 + signal when stopped.
    int exitCode = 0;
    bool ended = false;
    // Progress texts that are not figures (the start, the end, an error) are lines of their
    // own; the figures go to the reporter.
    // What the engine's figure line says after the figure ("- running page scripts").
    QString figureNote;
    QObject::connect(&crawl, &engine::CrawlEngine::progressChanged, [&crawl, &figureNote](float, const QString &text) {
        static const QLatin1String figure("Site Progress: ");
        const bool isFigure = text.startsWith(figure) && text.size() > figure.size() && text.at(figure.size()).isDigit();
        if (!isFigure) {
            print(text);
            return;
        }
        figureNote = text.mid(text.indexOf(QLatin1Char('%')) + 1);
        reporter->progress(crawl.stats(), text);
    });
    QObject::connect(&crawl, &engine::CrawlEngine::statsChanged, [&crawl, &figureNote](const engine::CrawlStats &s) {
        if (!s.finished && crawl.isDownloading())
            reporter->progress(s, QStringLiteral("Site Progress: %1%").arg(QString::number(s.percent, 'f', 2)) + figureNote);
    });
    // -v: every entry as it ends, with its size or its error.
    if (out.verbose()) {
        for (int channel = 0; channel < crawl::channelCount; ++channel) {
            crawl::CrawlQueue *q = crawl.queue(channel);
            auto seen = std::make_shared<QVector<bool>>();
            QObject::connect(q, &crawl::CrawlQueue::queueReset, [seen, q] { seen->fill(false, q->count()); });
            QObject::connect(q, &crawl::CrawlQueue::rowChanged, [seen, q](int row) {
                if (seen->size() < q->count())
                    seen->resize(q->count());
                const crawl::QueueEntry &e = q->at(row);
                if (seen->at(row) || e.state != crawl::state::Yes || e.size.isEmpty())
                    return;
                (*seen)[row] = true;
                print(QStringLiteral("%1  %2").arg(e.size.leftJustified(12), e.url));
            });
            seen->fill(false, q->count()); // rows already done before a resume are not news
        }
    }
    const QString startUrl = sites.row(row).url;
    bool checkAfter = false;
    QObject::connect(&crawl, &engine::CrawlEngine::crawlFinished, [&crawl, &exitCode, &ended, &checkAfter, name]() {
        ended = true;
        // An Update's own counts say what its answers were (a 304 is not a file fetched).
        if (!crawl.isUpdateRun())
            print(summary(crawl));
        if (crawl.isUpdateRun()) {
            for (const QString &line : engine::updateSummaryLines(crawl, 50))
                print(line);
        }
        for (const QString &line : engine::renderSummaryLines(crawl))
            print(line);
        for (const QString &line : engine::summaryLines(crawl.stats(), catalogue::siteFolder(name), crawl.isUpdateRun()))
            print(line);
        int failed = 0;
        int failedOnSite = 0;
        const QStringList lines = failedEntries(crawl, &failed, &failedOnSite);
        if (failed > 0) { // errors: shown also by a quiet crawl
            reporter->line(QStringLiteral("%1 failed; each is listed with its error in the window's "
                                          "queue lists and in\n  %2/data2.dat")
                               .arg(catalogue::counted(failed, "1 entry", "%1 entries"), catalogue::siteFolder(name)),
                           true);
            for (const QString &line : lines)
                reporter->line(line, true);
            if (failed > lines.size())
                reporter->line(QStringLiteral("  ... and %1 more").arg(failed - lines.size()), true);
        }
        // Quiet shows nothing of the check, which changes nothing else: it is not run.
        checkAfter = !reporter->quiet();
        const bool updateLost = crawl.isUpdateRun()
            && (crawl.updateCounts().disappeared > 0 || crawl.updateCounts().failed > 0);
        // Files from other hosts that failed are listed, but the copy of the site is whole.
        // Rendering that ended early left the copy without what the remaining pages'
        // scripts load: not complete either.
        const bool renderingEnded = crawl.renderFeed() && !crawl.renderFeed()->problem().isEmpty();
        exitCode = failedOnSite > 0 || updateLost || renderingEnded ? 3 : 0;
        QCoreApplication::exit(exitCode);
    });
    // The reasons themselves reach stderr through the message handler.
    QObject::connect(&crawl, &engine::CrawlEngine::crawlRefused, [&exitCode, &ended](const QString &) {
        ended = true;
        exitCode = 1;
        QCoreApplication::exit(1);
    });
    QObject::connect(&crawl, &engine::CrawlEngine::crawlFailed, [&exitCode, &ended](const QString &) {
        ended = true;
        exitCode = 1;
        QCoreApplication::exit(1);
    });
    QObject::connect(&crawl, &engine::CrawlEngine::crawlHalted, [&crawl, &exitCode, &ended](const QString &) {
        ended = true;
        print(summary(crawl));
        print(engine::progressLine(crawl.stats(), QStringLiteral(", ")));
        exitCode = 1;
        QCoreApplication::exit(1);
    });

    // SIGINT/SIGTERM act as Stop: queues saved, the site left "Partial".
    cli::onStopSignal([&crawl, &exitCode, name](int signal) {
        if (crawl.isDownloading())
            crawl.stop();
        reporter->line(QStringLiteral("Stopped; resume with: tollbrook resume %1").arg(shellWord(name)), true);
        print(summary(crawl));
        if (crawl.isUpdateRun()) {
            for (const QString &line : engine::updateSummaryLines(crawl, 50))
                print(line);
        }
        exitCode = 128 + signal;
        QCoreApplication::exit(exitCode);
    });

    // A crawl replaces a copy as it goes: said once, with the way to continue it instead.
    if (!resume && !update && sites.row(row).status != QLatin1String("Pending")) {
        const bool partial = sites.row(row).status == QLatin1String("Partial");
        print(QStringLiteral("The site \"%1\" has a copy (%2): starting over from its start URL, the saved files "
                             "are replaced as they come in%3")
                  .arg(name, sites.row(row).status,
                       partial ? QStringLiteral("; to continue it instead: tollbrook resume %1").arg(shellWord(name))
                               : QStringLiteral(".")));
    }
    if (resume)
        crawl.resume();
    else if (update)
        crawl.update();
    else
        crawl.start();
    // Refused, failed at once, or Resume with nothing waiting: already over.
    if (ended || (!crawl.isDownloading() && crawl.outcome() != engine::CrawlOutcome::Failed
                  && crawl.outcome() != engine::CrawlOutcome::Halted))
        return exitCode;
    const int rc = QCoreApplication::exec();
    if (checkAfter) {
        // The queues the crawl just saved, shared with the check instead of read back.
        const engine::QueueRows rows = engine::queueRowsOf(crawl.context().queues);
        crawlOwner.reset();
        catalogue::releaseFreeMemory(); // what the crawl held goes back before the check takes its own
        // The check frees and takes memory all the time too; the command ends right after it.
        catalogue::keepFreedMemory();
        // The copy read back as a browser would open it (tollbrook check lists the places).
        const engine::CopyReport check = engine::checkCopy(name, startUrl, {}, nullptr, &rows);
        if (check.read)
            print(QStringLiteral("Check of the copy: %1%2")
                      .arg(check.countsLine(),
                           check.whole() ? QString()
                                         : QStringLiteral(" (tollbrook check %1 lists them)").arg(shellWord(name))));
    }
    return rc != 0 ? rc : exitCode;
}
