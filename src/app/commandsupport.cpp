/*
 * Turns SIGINT and SIGTERM into one ordinary callback and quotes names for a shell. onStopSignal
 * needs the application object to exist already, since the socket notifier belongs to it and its
 * event loop reads the byte.
 */
#include "app/commandsupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace cli {

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const char c = char(sig);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}
} // namespace

void onStopSignal(std::function<void(int signal)> stop)
{
    // The handler only writes a byte; the event loop does the rest.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, stop = std::move(stop)]() {
        char c = 0;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
        notifier->setEnabled(false);
        stop(int(c));
    });
    // The handlers go in last, so onSignal finds signalPipe open whenever it runs.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

QString shellWord(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._,+@%/=:-]+$"));
    if (plain.match(name).hasMatch())
        return name;
    // Each inner quote closes the quoting, is escaped and reopens it: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(name).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

} // namespace cli
