#pragma once
// The crawl's lists: one frontier record per URL, the three lists (pages, pictures, other
// files) views of it. A view speaks in rows, as the window shows them; its rows are the
// frontier's records of one kind in the order they came, and a row's size and state
// captions are made from the record's typed state when asked for.
//
// The crawl names a URL by its scheme-less text ("host[:port]/path?query"): the frontier
// keys it as an http URL (the scheme a host is reached with is the crawl's to know, and may
// be learnt late), so one text is one record whichever scheme fetches it. A text that does
// not read back as written (an IRI, a form the URL type normalises) is kept as written and
// found under it too.
#include "frontier/frontier.h"
#include "frontier/resumecodec.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <optional>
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
// Its URL redirects to one the rules refuse: nothing of it is asked or saved.
inline const QString ExcludedRedirect = QStringLiteral("Excluded by rule (redirect)");
// Rows the crawl leaves out: excluded by a rule, by robots.txt or for where they redirect.
inline bool isExcluded(const QString &st) { return st == Excluded || st == ExcludedRobots || st == ExcludedRedirect; }
// Those, and the rows skipped by the user.
inline bool isLeftOut(const QString &st) { return st == Skipped || isExcluded(st); }
} // namespace state

// Whether a row's size column reports a failure rather than a size.
inline bool isErrorSize(const QString &size) { return size.startsWith(QLatin1String("Error")); }
// Whether a transfer's failure word ("Refused", "Timeout" ...) means no answer came from its
// server: nothing of it is saved, and Resume asks for it again.
bool isNoAnswerError(QStringView errorText);
// The same for a size column ("Error Refused").
bool isNoAnswerSize(const QString &size);
// Whether a failure was the copy's own, not the server's: the answer came but its file could
// not be written ("NotSaved"). Resume fetches it again, once there is room.
bool isNotSavedError(QStringView errorText);

// A row as a list shows it.
struct QueueEntry {
    QString url;
    QString size;
    QString state;
    int icon = 0;
    // A transfer has it in flight; its state reads "No" until the transfer ends. Not saved.
    bool taken = false;
};

class CrawlLists;

// One list: a view of the records of one kind.
class CrawlQueue : public QObject {
    Q_OBJECT
public:
    // A list of its own, with a frontier of its own (tests, and rows read for a check).
    explicit CrawlQueue(QObject *parent = nullptr);
    CrawlQueue(CrawlLists &lists, frontier::Kind kind, QObject *parent = nullptr);
    ~CrawlQueue() override;

    int count() const;
    // The row as the list shows it (0-based).
    QueueEntry at(int row) const;
    QString urlAt(int row) const;
    // Whether the row waits ("No": waiting or in flight), without making its captions.
    bool isWaitingAt(int row) const;
    frontier::Id idAt(int row) const;
    // Every row; a copy.
    QVector<QueueEntry> entries() const;
    const CrawlLists &lists() const { return *m_lists; }
    CrawlLists &lists() { return *m_lists; }

    // The row holding `url`, or -1 (also when another list holds it).
    int indexOf(const QString &url) const;
    // For other threads (the page rewrite runs beside the crawl): the state of the row
    // holding `url` (a null text when none), and the number of rows, read under the lock
    // every change of the lists takes. The crawl's own thread reads without it.
    QString lockedStateOf(const QString &url) const;
    // The same, the record's state as the frontier types it (nullopt when none).
    std::optional<frontier::State> lockedRecordStateOf(const QString &url) const;
    int lockedCount() const;
    // First row waiting or in flight, or -1.
    int firstWaiting() const;
    // First waiting row no transfer has taken, or -1: the next entry a free transfer of the
    // channel starts, in list order.
    int firstFree() const;
    // Marks a row as in flight (or waiting again).
    void setTaken(int row, bool taken);
    // No row is in flight any more.
    void releaseTaken();
    // Rows done, failed or not ("Yes").
    int doneCount() const;
    // Rows the crawl will not fetch: skipped by the user or excluded.
    int leftOutCount() const;
    // Rows whose transfer failed.
    int failedCount() const;

    // Appends the URL as a new row shown as `entry` says; -1 when the lists already hold
    // the URL or cannot (not a web URL).
    int append(const QueueEntry &entry);
    // The transfer's outcome: done with `bytes`, or failed with the transfer's error text
    // ("404 Not Found", "Timeout"); the row's state becomes "Yes".
    void finish(int row, qint64 bytes);
    void fail(int row, const QString &errorText);
    // Sets a row as a resume row or a kept copy names it (a size column, a state text).
    void setSize(int row, const QString &size);
    void setState(int row, const QString &state);
    void remove(int row);
    void clear();
    // Rows not copied yet wait again: those that failed without an answer (isNoAnswerError)
    // or whose file could not be written (isNotSavedError); returns how many.
    int retryUncopiedRows();
    // The row's outcome goes and it waits again (a row already waiting stays as it is).
    void waitAgain(int row);
    // Replaces every row of this list at once.
    void reset(const QVector<QueueEntry> &rows);

    // The row the user selected in the list, or -1.
    int selectedRow() const { return m_selected; }
    void setSelectedRow(int row) { m_selected = row; }

Q_SIGNALS:
    void rowsAppended(int first, int last);
    void rowChanged(int row);
    void rowRemoved(int row);
    void queueReset();

private:
    friend class CrawlLists;
    frontier::Id idOf(const QString &url) const;
    void apply(int row, const QString &size, const QString &state);

    std::unique_ptr<CrawlLists> m_own;
    CrawlLists *m_lists = nullptr;
    frontier::Kind m_kind = frontier::Kind::Page;
    mutable int m_waitingCursor = 0;
    int m_selected = -1;
};

// The frontier and its three lists.
class CrawlLists {
public:
    CrawlLists();
    CrawlLists(const CrawlLists &) = delete;
    CrawlLists &operator=(const CrawlLists &) = delete;

    CrawlQueue &list(int channel) { return *m_views[size_t(channel)]; }
    const frontier::Frontier &records() const { return m_frontier; }
    // The record of a scheme-less URL text, or noId.
    frontier::Id find(const QString &text) const;
    // The text a record is named by in the lists.
    QString textOf(frontier::Id id) const { return m_frontier.queueText(id); }
    // The content as it is now, to be read on any thread (a save).
    frontier::Store snapshot() const;
    // Records whose transfer failed without an answer (only those `counted` accepts, by the
    // text they are named by, when given), and records whose file could not be written:
    // neither is copied, and Resume asks for them again.
    int noAnswerCount(const std::function<bool(const QString &)> &counted = {}) const;
    int notSavedCount() const;
    // Calls `f(id)` for every record of every list.
    template<typename F>
    void forEachRecord(F f) const
    {
        for (int k = 0; k < frontier::kindCount; ++k)
            for (const frontier::Id id : m_frontier.order(frontier::Kind(k)))
                f(id);
    }
    // Replaces every list with a resume file's rows; its report.
    frontier::ResumeReport load(QByteArrayView text);

private:
    friend class CrawlQueue;
    explicit CrawlLists(CrawlQueue *only, frontier::Kind kind);
    // Drops the kept texts that name these records.
    void forget(const QSet<frontier::Id> &ids);
    void reindexTexts();

    // Held by every change of the frontier; other threads read under it.
    mutable std::shared_mutex m_lock;
    frontier::Frontier m_frontier;
    // Texts the URL type writes otherwise -> their record.
    QHash<QString, frontier::Id> m_texts;
    std::array<std::unique_ptr<CrawlQueue>, channelCount> m_ownViews;
    std::array<CrawlQueue *, channelCount> m_views{};
};

} // namespace crawl
