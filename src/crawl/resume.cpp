#include "crawl/resume.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "frontier/resumecodec.h"
#include "http/formatsize.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <utility>

namespace crawl {

namespace {

QString formatBytes(double bytes) { return http::formatSize(bytes); }

// The text from a snapshot of the lists (any thread).
QByteArray resumeDataText(const frontier::Store &store, const QSet<QString> &unwritten,
                          const KeptRows *kept)
{
    if (unwritten.isEmpty() && !kept)
        return frontier::resumeFileText(store, &formatBytes);
    return frontier::resumeFileText(
        store, &formatBytes,
        [&](frontier::Kind kind, const QString &url, QString &size, QString &st) {
            const int channel = int(kind);
            const bool pending = channel == ChannelPages && !unwritten.isEmpty() && st == state::Yes
                && unwritten.contains(url);
            if (kept && (st == state::No || pending)) {
                const auto it = (*kept)[channel].constFind(url);
                if (it != (*kept)[channel].cend()) {
                    size = it.value();
                    st = state::Yes;
                    return;
                }
            }
            if (pending)
                st = state::No;
        });
}

} // namespace

QByteArray resumeDataText(const Queues &queues, const QSet<QString> &unwritten,
                          const KeptRows *kept)
{
    return resumeDataText(queues[ChannelPages]->lists().snapshot(), unwritten, kept);
}

bool saveResumeData(const QString &siteFolder, const Queues &queues,
                    const QSet<QString> &unwritten, const KeptRows *kept,
                    catalogue::BackgroundWriter *later)
{
    if (siteFolder.isEmpty())
        return false;
    catalogue::makeDirs(siteFolder);
    const QString path = siteFolder + QStringLiteral("/data2.dat");
    if (later) {
        // The text of a large crawl takes long to make: the writer makes it from a snapshot
        // of the lists (shared, so taking it costs next to nothing) while the crawl goes on.
        std::optional<KeptRows> keptCopy;
        if (kept)
            keptCopy = *kept;
        later->write(path, [store = queues[ChannelPages]->lists().snapshot(), unwritten, keptCopy] {
            return resumeDataText(store, unwritten, keptCopy ? &*keptCopy : nullptr);
        });
        return true;
    }
    return catalogue::writeFileAtomically(path, resumeDataText(queues, unwritten, kept));
}

bool loadResumeData(const QString &path, const Queues &queues, QStringList *problems)
{
    const auto report = [problems](const QString &text) {
        if (problems)
            *problems << text;
        else
            catalogue::showMessage(text);
    };
    QFile file(path);
    CrawlLists &lists = queues[ChannelPages]->lists();
    if (!QFileInfo(path).isFile()) {
        lists.load(QByteArrayView());
        report(QStringLiteral("Error: Could not load resume data.  Looking for file: \r\n\r\n") + path);
        return false;
    }
    // Rows that cannot be understood are reported rather than silently dropped; a row whose
    // state is damaged is fetched again, since nothing says its file is whole.
    QByteArray all;
    if (file.open(QIODevice::ReadOnly))
        all = file.readAll();
    const frontier::ResumeReport read = lists.load(all);
    if (const QString text = frontier::resumeProblemText(path, read.unreadable, read.refetched); !text.isEmpty())
        report(text);
    return true;
}

} // namespace crawl
