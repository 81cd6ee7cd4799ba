#include "app/crawlcommand.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitecatalogue.h"
#include "crawl/engine/crawlengine.h"
#include "crawl/sitelock.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const char c = char(sig);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

void print(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString summary(const engine::CrawlEngine &e)
{
    const auto &p = e.counts(crawl::ChannelPages);
    const auto &i = e.counts(crawl::ChannelImages);
    const auto &o = e.counts(crawl::ChannelOthers);
    return QStringLiteral("Pages: %1 fetched, %2 failed; Images: %3 fetched, %4 failed; "
                          "Other files: %5 fetched, %6 failed")
        .arg(p.fetched)
        .arg(p.failed)
        .arg(i.fetched)
        .arg(i.failed)
        .arg(o.fetched)
        .arg(o.failed);
}

// The entries that failed (an HTTP error, no answer, or not saved), for the summary.
QStringList failedEntries(engine::CrawlEngine &e, int *total)
{
    QStringList lines;
    *total = 0;
    for (int channel = 0; channel < crawl::channelCount; ++channel) {
        for (const crawl::QueueEntry &row : e.queue(channel)->entries()) {
            if (!row.size.startsWith(QLatin1String("Error")))
                continue;
            if (++*total <= 10)
                lines << QStringLiteral("  %1  %2").arg(row.size, row.url);
        }
    }
    return lines;
}

} // namespace

int runCrawlCommand(const QStringList &args, bool resume)
{
    const char *verb = resume ? "resume" : "crawl";
    if (args.size() != 1 || args.first().isEmpty()) {
        std::fprintf(stderr, "Usage: tollbrook %s NAME\n", verb);
        return 2;
    }
    const QString name = args.first();
    catalogue::setMessageHandler([](const QString &text) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });

    catalogue::SiteCatalogue sites;
    sites.loadSites();
    const int row = sites.findByName(name);
    if (row < 0) {
        std::fprintf(stderr, "No site named \"%s\" in the catalogue (see 'tollbrook sites').\n",
                     name.toLocal8Bit().constData());
        return 1;
    }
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
    engine::CrawlEngine crawl(&sites);
    if (!crawl.selectSite(row)) {
        std::fprintf(stderr, "The site \"%s\" could not be selected.\n",
                     name.toLocal8Bit().constData());
        return 1;
    }
    if (resume && sites.row(row).status != QStringLiteral("Partial")) {
        std::fprintf(stderr, "The site \"%s\" has no stopped crawl to resume (status %s).\n",
                     name.toLocal8Bit().constData(),
                     sites.row(row).status.toLocal8Bit().constData());
        return 1;
    }
    // Exit status: 0 complete, 3 complete with failed entries, 1 not copied (refused,
    // start page failed, files could not be written), 2 usage, 128 + signal when stopped.
    int exitCode = 0;
    bool ended = false;
    QObject::connect(&crawl, &engine::CrawlEngine::progressChanged,
                     [](float, const QString &text) { print(text); });
    QObject::connect(&crawl, &engine::CrawlEngine::crawlFinished, [&crawl, &exitCode, &ended, name]() {
        ended = true;
        print(summary(crawl));
        int failed = 0;
        const QStringList lines = failedEntries(crawl, &failed);
        if (failed > 0) {
            print(QStringLiteral("%1 entries failed; each is listed with its error in the window's "
                                 "queue lists and in\n  %2/data2.dat")
                      .arg(failed)
                      .arg(catalogue::siteFolder(name)));
            for (const QString &line : lines)
                print(line);
            if (failed > lines.size())
                print(QStringLiteral("  ... and %1 more").arg(failed - lines.size()));
        }
        exitCode = failed > 0 ? 3 : 0;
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
        exitCode = 1;
        QCoreApplication::exit(1);
    });

    // SIGINT/SIGTERM act as Stop: queues saved, the site left "Partial".
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read,
                                             QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [&crawl, &exitCode, notifier]() {
            char c = 0;
            [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
            notifier->setEnabled(false);
            if (crawl.isDownloading())
                crawl.stop();
            print(QStringLiteral("Stopped; resume with 'tollbrook resume'."));
            print(summary(crawl));
            exitCode = 128 + int(c);
            QCoreApplication::exit(exitCode);
        });
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    if (resume)
        crawl.resume();
    else
        crawl.start();
    // Refused, failed at once, or Resume with nothing waiting: already over.
    if (ended || (!crawl.isDownloading() && crawl.outcome() != engine::CrawlOutcome::Failed
                  && crawl.outcome() != engine::CrawlOutcome::Halted))
        return exitCode;
    const int rc = QCoreApplication::exec();
    return rc != 0 ? rc : exitCode;
}
