/*
 * Presents one shared record store as separate row lists. CrawlLists holds the store, its lock and
 * an index of texts that differ from a record's own; a CrawlQueue is a view of one kind of record
 * and turns row numbers into ids at each call, so a row number is good only until a removal or
 * reset. Changes to records are made under the exclusive lock, and signals go out after it is
 * released, so a slot may call the locked readers. The plain readers take no lock and belong on
 * the thread that makes the changes; other threads need the locked ones or a snapshot.
 */
#include "crawl/queue.h"

#include "frontier/resumecodec.h"
#include "http/formatsize.h"

#include <QSignalBlocker>

#include <algorithm>
#include <mutex>

namespace crawl {

using frontier::Id;
using frontier::noId;
using frontier::State;

namespace {

QString formatBytes(double bytes) { return http::formatSize(bytes); }

// A row in flight still counts as waiting: it has no outcome yet, so the crawl is not through with
// it.
bool isWaiting(State s) { return s == State::Waiting || s == State::InFlight; }

// A failed record whose error `is` says: by its error, or by the size column a resume file
// (or the crawl's own "Error NotSaved") gave it.
bool failedWith(const frontier::Store &f, Id id, bool (*is)(QStringView))
{
    if (f.state(id) != State::Failed)
        return false;
    // A kept caption decides over the error text. The six characters of "Error " are cut off, so
    // "Error NotSaved" is tested as "NotSaved".
    if (!f.hasKeptCaption(id))
        return is(f.errorText(id));
    const QString &size = f.keptCaption(id);
    return size.startsWith(QLatin1String("Error ")) && is(QStringView(size).mid(6));
}

bool failedWithoutAnswer(const frontier::Store &f, Id id) { return failedWith(f, id, isNoAnswerError); }
bool failedNotSaved(const frontier::Store &f, Id id) { return failedWith(f, id, isNotSavedError); }

} // namespace

bool isNoAnswerError(QStringView word)
{
    static const QLatin1String words[] = {
        QLatin1String("Refused"), QLatin1String("HostNotFound"), QLatin1String("Unreachable"),
        QLatin1String("Timeout"), QLatin1String("TooSlow"),     QLatin1String("Truncated"),
        QLatin1String("Reset"),   QLatin1String("NoResponse"),  QLatin1String("SocketError"),
        QLatin1String("NetError"),
    };
    // Matched by prefix, so a word with details after it still counts: "Timeout (30 s)" matches
    // "Timeout", while "404 Not Found" matches nothing.
    return std::any_of(std::begin(words), std::end(words),
                       [word](QLatin1String w) { return word.startsWith(w); });
}

bool isNoAnswerSize(const QString &size)
{
    return size.startsWith(QLatin1String("Error ")) && isNoAnswerError(QStringView(size).mid(6));
}

bool isNotSavedError(QStringView word)
{
    return word.startsWith(QLatin1String("NotSaved"));
}

// --- The lists ---------------------------------------------------------------------------

CrawlLists::CrawlLists()
{
    for (int c = 0; c < channelCount; ++c) {
        m_ownViews[size_t(c)] = std::make_unique<CrawlQueue>(*this, frontier::Kind(c));
        m_views[size_t(c)] = m_ownViews[size_t(c)].get();
    }
}

CrawlLists::CrawlLists(CrawlQueue *only, frontier::Kind kind)
{
    // Used by a queue that owns its lists: just the slot of its kind is filled, which is why load
    // must check each view for null.
    m_views[size_t(kind)] = only;
}

Id CrawlLists::find(const QString &text) const
{
    // Texts that differ from the record's own, and second texts of the same URL, can be found only
    // in this index, so it is asked first.
    if (!m_texts.isEmpty()) {
        const auto it = m_texts.constFind(text);
        if (it != m_texts.cend())
            return it.value();
    }
    // The record's URL is "http://" + the text when the text is already in the URL type's
    // form, which is what the crawl's texts are: found without parsing.
    QByteArray key;
    key.reserve(text.size() + 7);
    key += "http://";
    for (const QChar c : text) {
        // Casting such a character to char would build a wrong key. A text holding one is found
        // through the index or not at all.
        if (c.unicode() >= 0x80)
            return noId; // kept as written (above)
        key += char(c.unicode());
    }
    return m_frontier.findResource(key);
}

int CrawlLists::noAnswerCount(const std::function<bool(const QString &)> &counted) const
{
    int n = 0;
    forEachRecord([&](Id id) {
        // The filter is asked only about records that failed without an answer; an empty filter
        // counts them all.
        n += failedWithoutAnswer(m_frontier, id) && (!counted || counted(textOf(id))) ? 1 : 0;
    });
    return n;
}

int CrawlLists::notSavedCount() const
{
    int n = 0;
    forEachRecord([&](Id id) { n += failedNotSaved(m_frontier, id) ? 1 : 0; });
    return n;
}

frontier::Store CrawlLists::snapshot() const
{
    // Held until the copy is built, so the snapshot shows one moment and no half-made change.
    std::shared_lock lock(m_lock);
    return m_frontier.snapshot();
}

void CrawlLists::reindexTexts()
{
    m_texts.clear();
    const QHash<Id, QString> &kept = m_frontier.keptTexts();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        // A removed record must not come back through its text, or find would return an id that no
        // list has.
        if (!m_frontier.isRemoved(it.key()))
            m_texts.insert(it.value(), it.key());
    }
}

void CrawlLists::forget(const QSet<Id> &ids)
{
    if (m_texts.isEmpty())
        return;
    // Walks the whole index by value, because one record may stand under several texts. Taking a
    // set lets a whole list go in one pass.
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        if (ids.contains(it.value()))
            it = m_texts.erase(it);
        else
            ++it;
    }
}

frontier::ResumeReport CrawlLists::load(QByteArrayView text)
{
    frontier::ResumeReport report;
    {
        // Records and text index change under one lock, so a locked reader never looks up new
        // records through the old index.
        std::unique_lock lock(m_lock);
        // Texts name http URLs here, whatever scheme their host answers with (see above).
        report = frontier::readResumeFile(text, m_frontier);
        reindexTexts();
    }
    // The views share the store that was just read into, so old cursors and selections mean
    // nothing in any of them. They are reset before the signal, for slots that read them.
    for (CrawlQueue *view : m_views) {
        if (view) {
            view->m_waitingCursor = 0;
            view->m_selected = -1;
            Q_EMIT view->queueReset();
        }
    }
    return report;
}

// --- One list ----------------------------------------------------------------------------

CrawlQueue::CrawlQueue(QObject *parent)
    : QObject(parent), m_own(new CrawlLists(this, frontier::Kind::Page)), m_lists(m_own.get())
{
}

// The lists are borrowed and must outlive this view.
CrawlQueue::CrawlQueue(CrawlLists &lists, frontier::Kind kind, QObject *parent)
    : QObject(parent), m_lists(&lists), m_kind(kind)
{
}

CrawlQueue::~CrawlQueue() = default;

int CrawlQueue::count() const { return m_lists->m_frontier.count(m_kind); }

Id CrawlQueue::idAt(int row) const { return m_lists->m_frontier.at(m_kind, row); }

QString CrawlQueue::urlAt(int row) const { return m_lists->m_frontier.queueText(idAt(row)); }

bool CrawlQueue::isWaitingAt(int row) const { return isWaiting(m_lists->m_frontier.state(idAt(row))); }

QueueEntry CrawlQueue::at(int row) const
{
    const frontier::Frontier &f = m_lists->m_frontier;
    const Id id = f.at(m_kind, row);
    return QueueEntry{f.queueText(id), frontier::sizeCaption(f, id, &formatBytes),
                      frontier::stateText(f.state(id), f.reason(id)), f.icon(id),
                      f.state(id) == State::InFlight};
}

QVector<QueueEntry> CrawlQueue::entries() const
{
    QVector<QueueEntry> rows;
    rows.reserve(count());
    for (int r = 0; r < count(); ++r)
        rows.append(at(r));
    return rows;
}

Id CrawlQueue::idOf(const QString &url) const
{
    const Id id = m_lists->find(url);
    // The lookup covers the records of all kinds; a URL that another list holds is not found here.
    return id != noId && m_lists->m_frontier.kind(id) == m_kind ? id : noId;
}

int CrawlQueue::indexOf(const QString &url) const
{
    const Id id = idOf(url);
    return id == noId ? -1 : m_lists->m_frontier.rowOf(id);
}

QString CrawlQueue::lockedStateOf(const QString &url) const
{
    // Covers both the lookup and the read of the state, so the record cannot change between them.
    std::shared_lock lock(m_lists->m_lock);
    const Id id = idOf(url);
    if (id == noId)
        return QString();
    const frontier::Frontier &f = m_lists->m_frontier;
    return frontier::stateText(f.state(id), f.reason(id));
}

std::optional<State> CrawlQueue::lockedRecordStateOf(const QString &url) const
{
    std::shared_lock lock(m_lists->m_lock);
    const Id id = idOf(url);
    if (id == noId)
        return std::nullopt;
    return m_lists->m_frontier.state(id);
}

int CrawlQueue::lockedCount() const
{
    std::shared_lock lock(m_lists->m_lock);
    return count();
}

int CrawlQueue::firstWaiting() const
{
    const frontier::Frontier &f = m_lists->m_frontier;
    // The counts settle the common end case without a walk. Parking the cursor at the end is
    // right, since an appended row lands there.
    if (f.countOf(m_kind, State::Waiting) + f.countOf(m_kind, State::InFlight) == 0) {
        m_waitingCursor = count();
        return -1;
    }
    const QVector<Id> &order = f.order(m_kind);
    // No row before the cursor is waiting, so the search can start there. Whatever makes an
    // earlier row wait again must move the cursor back: with the cursor at 5 and row 2 waiting
    // again, row 2 would otherwise never be returned.
    for (int i = std::min<int>(m_waitingCursor, int(order.size())); i < order.size(); ++i) {
        if (isWaiting(f.state(order[i]))) {
            m_waitingCursor = i;
            return i;
        }
    }
    m_waitingCursor = int(order.size());
    return -1;
}

int CrawlQueue::firstFree() const
{
    const frontier::Frontier &f = m_lists->m_frontier;
    const Id id = f.nextWaiting(m_kind);
    return id == noId ? -1 : f.rowOf(id);
}

int CrawlQueue::doneCount() const
{
    const frontier::Frontier &f = m_lists->m_frontier;
    // A failed row counts as done: it has its outcome.
    return f.countOf(m_kind, State::Done) + f.countOf(m_kind, State::Failed);
}

int CrawlQueue::leftOutCount() const
{
    const frontier::Frontier &f = m_lists->m_frontier;
    return f.countOf(m_kind, State::Skipped) + f.countOf(m_kind, State::Excluded);
}

int CrawlQueue::failedCount() const { return m_lists->m_frontier.countOf(m_kind, State::Failed); }

void CrawlQueue::setTaken(int row, bool taken)
{
    if (row < 0 || row >= count())
        return;
    frontier::Frontier &f = m_lists->m_frontier;
    const Id id = idAt(row);
    {
        std::unique_lock lock(m_lists->m_lock);
        // Only a waiting row can be taken, so a late call cannot put a finished or excluded row
        // back in flight.
        if (taken && f.state(id) == State::Waiting)
            f.take(id);
        else if (!taken)
            f.release(id);
    }
}

void CrawlQueue::releaseTaken()
{
    frontier::Frontier &f = m_lists->m_frontier;
    if (f.countOf(m_kind, State::InFlight) == 0)
        return;
    std::unique_lock lock(m_lists->m_lock);
    // Goes over all rows of the kind, in flight or not, and relies on release leaving the other
    // states as they are.
    for (const Id id : f.order(m_kind))
        f.release(id);
}

int CrawlQueue::append(const QueueEntry &entry)
{
    frontier::Frontier &f = m_lists->m_frontier;
    int row = -1;
    {
        std::unique_lock lock(m_lists->m_lock);
        // A text known in any list is refused, not just one known in this list: a URL has one
        // record and so one kind.
        if (m_lists->find(entry.url) != noId)
            return -1;
        const url::Url u = url::Url::fromQueueText(entry.url, false);
        const frontier::Frontier::Added added = f.add(u, m_kind);
        if (!added.added) {
            // Another text of the same URL: one record, found under both texts.
            if (added.id != noId)
                m_lists->m_texts.insert(entry.url, added.id);
            return -1;
        }
        // The store would show its own form of the URL. Keeping the given text preserves what was
        // written, and it must be indexed too, since the key that find builds may not match the
        // record.
        if (f.queueText(added.id) != entry.url) {
            f.keepQueueText(added.id, entry.url);
            m_lists->m_texts.insert(entry.url, added.id);
        }
        f.setIcon(added.id, entry.icon);
        frontier::applyResumeRow(f, added.id, entry.size, entry.state);
        // Taken last, on top of the state that the columns have just set.
        if (entry.taken)
            f.take(added.id);
        row = count() - 1;
    }
    Q_EMIT rowsAppended(row, row);
    return row;
}

void CrawlQueue::finish(int row, qint64 bytes)
{
    if (row < 0 || row >= count())
        return;
    {
        std::unique_lock lock(m_lists->m_lock);
        m_lists->m_frontier.finish(idAt(row), bytes);
    }
    Q_EMIT rowChanged(row);
}

void CrawlQueue::fail(int row, const QString &errorText)
{
    if (row < 0 || row >= count())
        return;
    // A leading number of 100 or more is the status code: "404 Not Found" gives 404, while
    // "Timeout" and texts under three characters give 0.
    const int code = errorText.size() >= 3 && errorText.left(3).toInt() >= 100 ? errorText.left(3).toInt() : 0;
    {
        std::unique_lock lock(m_lists->m_lock);
        m_lists->m_frontier.fail(idAt(row), code, errorText);
    }
    Q_EMIT rowChanged(row);
}

void CrawlQueue::apply(int row, const QString &size, const QString &st)
{
    frontier::Frontier &f = m_lists->m_frontier;
    const Id id = idAt(row);
    {
        std::unique_lock lock(m_lists->m_lock);
        frontier::applyResumeRow(f, id, size, st);
    }
    // The state is read again because the new columns may have changed it. A row now waiting
    // before the cursor would be missed by firstWaiting.
    if (isWaiting(f.state(id)) && row < m_waitingCursor)
        m_waitingCursor = row;
    Q_EMIT rowChanged(row);
}

void CrawlQueue::setSize(int row, const QString &size)
{
    if (row < 0 || row >= count())
        return;
    const frontier::Frontier &f = m_lists->m_frontier;
    const Id id = idAt(row);
    // The row's present state text is handed back with the new size, so that the size column is
    // what changes.
    apply(row, size, frontier::stateText(f.state(id), f.reason(id)));
}

void CrawlQueue::setState(int row, const QString &st)
{
    if (row < 0 || row >= count())
        return;
    frontier::Frontier &f = m_lists->m_frontier;
    const Id id = idAt(row);
    const State now = f.state(id);
    // The outcome a row has (bytes, error, the size column) stays with it whatever its state.
    State to = State::Waiting;
    frontier::Reason reason = frontier::Reason::None;
    if (st == state::Yes) {
        if (now == State::Done || now == State::Failed)
            return;
        // The stored outcome tells which kind of finished this is: a skipped row that still has an
        // error text becomes Failed, one without becomes Done. A kept caption again decides over
        // the error text.
        const bool error = f.hasKeptCaption(id) ? isErrorSize(f.keptCaption(id)) : !f.errorText(id).isEmpty();
        to = error ? State::Failed : State::Done;
    } else if (st == state::Skipped) {
        to = State::Skipped;
    } else if (state::isExcluded(st)) {
        to = State::Excluded;
        // An exclusion text other than the robots and redirect ones is put down to a rule.
        reason = st == state::ExcludedRobots     ? frontier::Reason::Robots
            : st == state::ExcludedRedirect ? frontier::Reason::Redirect
                                            : frontier::Reason::Rule;
    } else if (isWaiting(now)) {
        // Without this return, a row in flight would lose its mark and could be handed out twice.
        return;
    }
    {
        std::unique_lock lock(m_lists->m_lock);
        f.setState(id, to, reason);
    }
    if (to == State::Waiting && row < m_waitingCursor)
        m_waitingCursor = row;
    Q_EMIT rowChanged(row);
}

void CrawlQueue::remove(int row)
{
    if (row < 0 || row >= count())
        return;
    const Id id = idAt(row);
    {
        std::unique_lock lock(m_lists->m_lock);
        m_lists->m_frontier.remove(id);
        // The index entries go in the same locked step, or find would lead to a removed record.
        m_lists->forget({id});
    }
    // Later rows move up by one: removing row 2 turns a cursor of 5 into 4. A cursor on the
    // removed row stays, as the next row has moved into its place.
    if (row < m_waitingCursor)
        --m_waitingCursor;
    if (m_selected == row)
        m_selected = -1;
    else if (m_selected > row)
        --m_selected;
    Q_EMIT rowRemoved(row);
}

void CrawlQueue::clear()
{
    reset({});
}

int CrawlQueue::retryUncopiedRows()
{
    frontier::Frontier &f = m_lists->m_frontier;
    int n = 0;
    for (int row = 0; row < count(); ++row) {
        const Id id = idAt(row);
        // Rows that a server answered with an error, such as 404, are left alone. The others
        // change state in place, so the row numbers stay valid during the loop.
        if (!failedWithoutAnswer(f, id) && !failedNotSaved(f, id))
            continue;
        waitAgain(row);
        ++n;
    }
    return n;
}

void CrawlQueue::waitAgain(int row)
{
    if (row < 0 || row >= count())
        return;
    frontier::Frontier &f = m_lists->m_frontier;
    const Id id = idAt(row);
    if (isWaiting(f.state(id)))
        return;
    {
        std::unique_lock lock(m_lists->m_lock);
        // The order matters: finish marks the record as finished, so the waiting state has to be
        // set after it.
        f.finish(id, 0); // the outcome goes: a waiting row shows "0 Bytes"
        f.setState(id, State::Waiting);
    }
    if (row < m_waitingCursor)
        m_waitingCursor = row;
    Q_EMIT rowChanged(row);
}

void CrawlQueue::reset(const QVector<QueueEntry> &rows)
{
    frontier::Frontier &f = m_lists->m_frontier;
    {
        std::unique_lock lock(m_lists->m_lock);
        if (f.count(m_kind) == int(f.recordCount())) {
            f.clear(); // the whole content is this list's
            m_lists->m_texts.clear();
        } else {
            // Copied, because the records are removed while the ids are walked, and the ids are
            // needed once more for the index.
            const QVector<Id> ids = f.order(m_kind);
            for (const Id id : ids)
                f.remove(id);
            // The texts of all of them in one pass over the kept texts.
            m_lists->forget(QSet<Id>(ids.cbegin(), ids.cend()));
        }
    }
    {
        // Listeners get the one reset signal at the end instead of one for each row. The lock
        // above is already released here, as append takes it itself; append also drops repeated
        // URLs.
        const QSignalBlocker quiet(this);
        for (const QueueEntry &e : rows) {
            QueueEntry waiting = e;
            waiting.taken = false; // a reloaded list has nothing in flight
            append(waiting);
        }
    }
    m_waitingCursor = 0;
    m_selected = -1;
    Q_EMIT queueReset();
}

} // namespace crawl
