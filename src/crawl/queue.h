#pragma once
// One crawl queue: the rows of a queue list (URL, size text, state text, icon), with a
// hash index from URL to rows so look-ups do not scan while list order and first-match
// semantics stay as the user sees them.
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

#include <shared_mutex>

namespace crawl {

enum ChannelIndex { ChannelPages = 0, ChannelImages = 1, ChannelOthers = 2 };
constexpr int channelCount = 3;
inline int kindOfChannel(int channel) { return channel + 1; }
inline int channelOfKind(int kind) { return kind - 1; }

namespace state {
inline const QString No = QStringLiteral("No");
inline const QString Yes = QStringLiteral("Yes");
inline const QString Skipped = QStringLiteral("Skipped");
inline const QString Excluded = QStringLiteral("Excluded by rule");
// Refused by the host's robots.txt: left out like a rule's exclusion, saying why.
inline const QString ExcludedRobots = QStringLiteral("Excluded by robots.txt");
// Rows the crawl leaves out: skipped by the user, excluded by a rule or by robots.txt.
inline bool isLeftOut(const QString &st) { return st == Skipped || st == Excluded || st == ExcludedRobots; }
inline bool isExcluded(const QString &st) { return st == Excluded || st == ExcludedRobots; }
} // namespace state

// Whether a row's size column reports a failure rather than a size.
inline bool isErrorSize(const QString &size) { return size.startsWith(QLatin1String("Error")); }
// Whether a row failed without any answer from its server (refused, reset, timed out, cut
// short, host not found): nothing of it is saved, and Resume asks for it again.
bool isNoAnswerSize(const QString &size);

struct QueueEntry {
    QString url;
    QString size;
    QString state;
    int icon = 0;
    // A transfer has it in flight; its state stays "No" until the transfer ends. Not saved.
    bool taken = false;
};

class CrawlQueue : public QObject {
    Q_OBJECT
public:
    explicit CrawlQueue(QObject *parent = nullptr);

    int count() const { return m_rows.size(); }
    const QueueEntry &at(int row) const { return m_rows.at(row); } // 0-based
    const QVector<QueueEntry> &entries() const { return m_rows; }

    // First row whose URL equals `url` exactly, or -1.
    int indexOf(const QString &url) const;
    // For other threads (the page rewrite runs beside the crawl): the state of the first row
    // holding `url` (a null text when none), and the number of rows, read under the lock
    // every change of the rows takes. The crawl's own thread reads without it.
    QString lockedStateOf(const QString &url) const;
    int lockedCount() const;
    // First row whose state is "No", or -1.
    int firstWaiting() const;
    // First row whose state is "No" that no transfer has taken, or -1: the next entry a free
    // transfer of the channel starts, in list order.
    int firstFree() const;
    // Marks a row as in flight (or no longer); its state is left as it is.
    void setTaken(int row, bool taken);
    // No row is in flight any more.
    void releaseTaken();
    // Number of rows whose state is "Yes".
    int doneCount() const { return m_done; }
    // Rows the crawl will not fetch: skipped by the user or excluded by a rule.
    int leftOutCount() const { return m_leftOut; }
    // Rows whose size column holds an error ("Error 404", "Error TLS", ...).
    int failedCount() const { return m_failed; }

    int append(const QueueEntry &entry);
    void setSize(int row, const QString &size);
    void setState(int row, const QString &state);
    void remove(int row);
    void clear();
    // Rows that failed without an answer wait again (isNoAnswerSize); returns how many.
    int retryNoAnswerRows();
    // Replaces every row at once (resume file load).
    void reset(QVector<QueueEntry> rows);

    // The row the user selected in the list, or -1.
    int selectedRow() const { return m_selected; }
    void setSelectedRow(int row) { m_selected = row; }

Q_SIGNALS:
    void rowsAppended(int first, int last);
    void rowChanged(int row);
    void rowRemoved(int row);
    void queueReset();

private:
    void indexRow(int row);
    void rebuildIndex();
    void noteStateChange(const QString &from, const QString &to, int row);
    void noteSizeChange(const QString &from, const QString &to);

    // Held by every change of m_rows and m_index; other threads read under it.
    mutable std::shared_mutex m_rowsLock;
    QVector<QueueEntry> m_rows;
    // URL -> first row holding it (first-match semantics).
    QHash<QString, int> m_index;
    // Lowest row that may be "No"; every row above it is known not to be waiting.
    mutable int m_waitingCursor = 0;
    // Lowest row that may be "No" and not taken.
    mutable int m_freeCursor = 0;
    int m_done = 0;
    int m_leftOut = 0;
    int m_failed = 0;
    int m_selected = -1;
};

} // namespace crawl
