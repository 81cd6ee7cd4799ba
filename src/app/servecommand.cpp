/*
 * Serves the local copy of one catalogue site on the loopback address until a stop signal ends the
 * event loop. The arguments are read first, then the name is looked up in the catalogue, then the
 * copy must have a start page, and only then is the port opened. A step that fails prints to
 * stderr and returns, with 2 for a wrong command line and 1 for the rest.
 */
#include "app/servecommand.h"

#include "app/commandsupport.h"
#include "catalogue/files.h"
#include "catalogue/sitecatalogue.h"
#include "serve/copyserver.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Flushed at once, so that a program reading through a pipe sees the address while the server is
// still running.
void printLine(FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

int usage()
{
    printLine(stderr, QStringLiteral("Usage: tollbrook serve [-v|--verbose] [--port N] NAME"));
    return 2;
}

} // namespace

int runServeCommand(const QStringList &args)
{
    QStringList positional;
    int port = 0; // one the system picks
    bool verbose = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (!optionsEnded && (a == QLatin1String("--port") || a.startsWith(QLatin1String("--port=")))) {
            // "--port=80" gives the text after the first "=", while "--port 80" moves i on to the
            // next argument. When there is none, value() returns an empty string and toInt()
            // fails, so a missing number ends in the message below.
            const QString value = a.contains(QLatin1Char('=')) ? a.section(QLatin1Char('='), 1) : args.value(++i);
            bool ok = false;
            port = value.toInt(&ok);
            if (!ok || port < 1 || port > 65535) {
                printLine(stderr, QStringLiteral("--port takes a whole number from 1 to 65535."));
                return usage();
            }
        } else if (!optionsEnded && (a == QLatin1String("-v") || a == QLatin1String("--verbose"))) {
            verbose = true;
        } else if (!optionsEnded && a == QLatin1String("--")) {
            // From here on a name may begin with "-", as in: serve -- -docs
            optionsEnded = true;
        } else if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            printLine(stderr, QStringLiteral("Unknown option \"%1\".").arg(a));
            return usage();
        } else {
            positional << a;
        }
    }
    if (positional.size() != 1 || positional.first().isEmpty())
        return usage();
    const QString name = positional.first();

    catalogue::SiteCatalogue sites;
    sites.loadSites();
    const int row = sites.findByName(name);
    if (row < 0) {
        printLine(stderr, QStringLiteral("No site named \"%1\" in the catalogue (see 'tollbrook sites').").arg(name));
        return 1;
    }
    serve::CopyServer server(catalogue::siteFolder(name), sites.row(row).url);
    if (!server.copy().hasStartPage()) {
        printLine(stderr, QStringLiteral("The site \"%1\" has no copy to serve yet; copy it first with: tollbrook crawl %2")
                              .arg(name, cli::shellWord(name)));
        return 1;
    }
    QString error;
    if (!server.listenOnLoopback(quint16(port), &error)) {
        printLine(stderr, error + (port != 0 ? QStringLiteral(" Choose another with --port N, or leave it out.")
                                             : QString()));
        return 1;
    }
    if (verbose) {
        QObject::connect(&server, &serve::CopyServer::answered, [](int status, const QByteArray &target) {
            printLine(stdout, QStringLiteral("%1 %2").arg(status).arg(QString::fromLatin1(target)));
        });
    }
    printLine(stdout, QStringLiteral("Serving \"%1\" at %2 (Ctrl+C stops)").arg(name, server.startPageUrl()));
    // Set before exec() starts. exit(0) only makes exec() return, so the server and the catalogue
    // are still destroyed in the usual way.
    cli::onStopSignal([](int) { QCoreApplication::exit(0); });
    return QCoreApplication::exec();
}
