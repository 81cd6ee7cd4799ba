#pragma once
// Checking a saved copy: every saved page (and saved style sheet) is read back with the
// scanners the crawl rewrites with, and each reference is sorted out:
//   - a local reference whose file is not there (or that would leave the site folder)
//     leads nowhere;
//   - a reference still pointing online at something the crawl downloads (on the site and
//     admitted by the site's rules) should have been local;
//   - a local reference to the saved copy of an entry that was an HTTP error leads to an
//     error page;
//   - an entry recorded as copied whose file is not there, or whose file does not have the
//     size its transfer recorded (a file saved as it came), is damaged.
// A copy with none of these is whole. The work reads files only; it runs on any thread
// (CopyCheckJob runs it off the window's).
#include "crawl/crawlstate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <functional>

namespace engine {

struct CopyProblem {
    enum Kind { Missing, Online, ErrorPage, Damaged };
    Kind kind = Missing;
    QString page;      // the saved file holding the reference, relative to the site folder
    QString reference; // the reference as written
    // Missing: the file looked for (relative); Online: -; ErrorPage: the entry's error;
    // Damaged: what is wrong with the file (for a Damaged problem, `page` is the file and
    // `reference` the entry's URL)
    QString detail;
    // What the problem is about, the key it is grouped by: the file looked for (Missing),
    // the address (Online), the saved error page (ErrorPage), the file (Damaged); relative
    // to the site folder where it is a file.
    QString target;
};

struct CopyReport {
    bool read = false;   // false: the copy could not be read (see error)
    QString error;
    bool cancelled = false;
    int files = 0;       // pages and style sheets read
    int references = 0;  // references looked at
    int missing = 0;
    int online = 0;
    int errorPages = 0;
    int damaged = 0;
    QList<CopyProblem> problems; // in the order found

    bool whole() const { return read && !cancelled && missing + online + errorPages + damaged == 0; }
    // The only faults are links to pages the server answered with an error: the site's own
    // broken links, which the copy keeps as the site has them.
    bool onlySiteErrors() const
    {
        return read && !cancelled && errorPages > 0 && missing + online + damaged == 0;
    }
    // "12 files, 340 references: 0 lead nowhere, 0 point online, 0 lead to error pages,
    // 0 damaged files", each count in its number ("1 file").
    QString countsLine() const;
    // One line per problem: "missing   PAGE  REFERENCE  (DETAIL)".
    QStringList problemLines() const;
    // The problems by what they are about, most named first: "1 missing page, named by
    // 1,451 links: whatsnew/changelog.html (e.g. from index.html)"; several targets of a
    // kind take a line each under the kind's line.
    QStringList groupedLines() const;
    // The last line of a report: whole, whole but for the site's own error pages, or not.
    QString verdictLine() const;
};

// The rows of the three queues, by channel.
using QueueRows = std::array<QVector<crawl::QueueEntry>, crawl::channelCount>;
// The rows the queues hold now (shared, not copied, until the queues change).
QueueRows queueRowsOf(const crawl::Queues &queues);

// The copy of the site `name` (catalogue name; start URL `startUrl`), from its folder's
// data.dat and data2.dat. `progress(done, total)` is called as files are read; setting
// `cancel` stops early (the report says cancelled). `rows`, when given, are the queues as
// the crawl that just ended holds them (what it saved to data2.dat): they are used instead
// of reading the file again. Copies of a queue's rows share their data, so a snapshot
// costs nothing until the crawl changes its queues.
CopyReport checkCopy(const QString &name, const QString &startUrl,
                     const std::function<void(int done, int total)> &progress = {},
                     const std::atomic_bool *cancel = nullptr, const QueueRows *rows = nullptr);

// checkCopy on a thread of its own; signals arrive on the thread that made the job. The
// job deletes itself after `finished`.
class CopyCheckJob : public QObject {
    Q_OBJECT
public:
    CopyCheckJob(const QString &name, const QString &startUrl, QObject *parent = nullptr);
    ~CopyCheckJob() override;
    // Checks against these rows instead of reading data2.dat; before start().
    void setQueueRows(QueueRows rows) { m_rows = std::move(rows); m_haveRows = true; }
    void start();
    void cancel() { m_cancel = true; }
    QString siteName() const { return m_name; }

Q_SIGNALS:
    void progress(int done, int total);
    void finished(const engine::CopyReport &report);

private:
    QString m_name;
    QString m_startUrl;
    QueueRows m_rows;
    bool m_haveRows = false;
    std::atomic_bool m_cancel{false};
    class QThread *m_thread = nullptr;
};

} // namespace engine

Q_DECLARE_METATYPE(engine::CopyReport)
