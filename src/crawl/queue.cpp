#include "crawl/queue.h"

#include <algorithm>
#include <mutex>

namespace crawl {

CrawlQueue::CrawlQueue(QObject *parent) : QObject(parent) {}

bool isNoAnswerSize(const QString &size)
{
    static const QLatin1String words[] = {
        QLatin1String("Refused"), QLatin1String("HostNotFound"), QLatin1String("Unreachable"),
        QLatin1String("Timeout"), QLatin1String("TooSlow"),     QLatin1String("Truncated"),
        QLatin1String("Reset"),   QLatin1String("NoResponse"),  QLatin1String("SocketError"),
        QLatin1String("NetError"),
    };
    if (!size.startsWith(QLatin1String("Error ")))
        return false;
    const QStringView word = QStringView(size).mid(6);
    return std::any_of(std::begin(words), std::end(words),
                       [word](QLatin1String w) { return word.startsWith(w); });
}

int CrawlQueue::retryNoAnswerRows()
{
    int n = 0;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).state == state::Yes && isNoAnswerSize(m_rows.at(row).size)) {
            setSize(row, QStringLiteral("0 Bytes")); // what a waiting row shows
            setState(row, state::No);
            ++n;
        }
    }
    return n;
}

int CrawlQueue::indexOf(const QString &url) const
{
    return m_index.value(url, -1);
}

QString CrawlQueue::lockedStateOf(const QString &url) const
{
    std::shared_lock lock(m_rowsLock);
    const int row = m_index.value(url, -1);
    return row < 0 ? QString() : m_rows.at(row).state;
}

int CrawlQueue::lockedCount() const
{
    std::shared_lock lock(m_rowsLock);
    return m_rows.size();
}

int CrawlQueue::firstWaiting() const
{
    for (int i = m_waitingCursor; i < m_rows.size(); ++i) {
        if (m_rows[i].state == state::No) {
            m_waitingCursor = i;
            return i;
        }
    }
    m_waitingCursor = m_rows.size();
    return -1;
}

int CrawlQueue::firstFree() const
{
    for (int i = m_freeCursor; i < m_rows.size(); ++i) {
        if (m_rows[i].state == state::No && !m_rows[i].taken) {
            m_freeCursor = i;
            return i;
        }
    }
    m_freeCursor = m_rows.size();
    return -1;
}

void CrawlQueue::setTaken(int row, bool taken)
{
    if (row < 0 || row >= m_rows.size())
        return;
    std::unique_lock lock(m_rowsLock);
    m_rows[row].taken = taken;
    if (!taken && row < m_freeCursor)
        m_freeCursor = row;
}

void CrawlQueue::releaseTaken()
{
    std::unique_lock lock(m_rowsLock);
    for (QueueEntry &e : m_rows)
        e.taken = false;
    m_freeCursor = 0;
}

void CrawlQueue::indexRow(int row)
{
    m_index.insert(m_rows.at(row).url, row); // only called when the URL is not indexed yet
}

void CrawlQueue::rebuildIndex()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    m_done = m_leftOut = m_failed = 0;
    // Read through at(): rows shared with another holder stay shared.
    for (int i = m_rows.size() - 1; i >= 0; --i) {
        const QueueEntry &e = m_rows.at(i);
        m_index.insert(e.url, i); // walking upwards leaves the first match
        const QString &st = e.state;
        if (st == state::Yes)
            ++m_done;
        else if (state::isLeftOut(st))
            ++m_leftOut;
        if (isErrorSize(e.size))
            ++m_failed;
    }
}

void CrawlQueue::noteStateChange(const QString &from, const QString &to, int row)
{
    if (from == state::Yes)
        --m_done;
    if (to == state::Yes)
        ++m_done;
    if (state::isLeftOut(from))
        --m_leftOut;
    if (state::isLeftOut(to))
        ++m_leftOut;
    if (to == state::No && row < m_waitingCursor)
        m_waitingCursor = row;
    if (to == state::No && row < m_freeCursor)
        m_freeCursor = row;
}

void CrawlQueue::noteSizeChange(const QString &from, const QString &to)
{
    m_failed += int(isErrorSize(to)) - int(isErrorSize(from));
}

int CrawlQueue::append(const QueueEntry &entry)
{
    const int row = m_rows.size();
    {
        std::unique_lock lock(m_rowsLock);
        m_rows.append(entry);
        if (!m_index.contains(entry.url))
            indexRow(row);
    }
    noteStateChange(QString(), entry.state, row);
    noteSizeChange(QString(), entry.size);
    Q_EMIT rowsAppended(row, row);
    return row;
}

void CrawlQueue::setSize(int row, const QString &size)
{
    if (row < 0 || row >= m_rows.size())
        return;
    noteSizeChange(m_rows.at(row).size, size);
    {
        std::unique_lock lock(m_rowsLock);
        m_rows[row].size = size;
    }
    Q_EMIT rowChanged(row);
}

void CrawlQueue::setState(int row, const QString &st)
{
    if (row < 0 || row >= m_rows.size())
        return;
    noteStateChange(m_rows.at(row).state, st, row);
    {
        std::unique_lock lock(m_rowsLock);
        m_rows[row].state = st;
    }
    Q_EMIT rowChanged(row);
}

void CrawlQueue::remove(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    std::unique_lock lock(m_rowsLock);
    m_rows.remove(row);
    if (row < m_waitingCursor)
        --m_waitingCursor;
    if (row < m_freeCursor)
        --m_freeCursor;
    if (m_selected == row)
        m_selected = -1;
    else if (m_selected > row)
        --m_selected;
    rebuildIndex(); // removals are rare (failed transfers); appends stay O(1)
    lock.unlock();
    Q_EMIT rowRemoved(row);
}

void CrawlQueue::clear()
{
    reset({});
}

void CrawlQueue::reset(QVector<QueueEntry> rows)
{
    std::unique_lock lock(m_rowsLock);
    m_rows = std::move(rows);
    // Written only where set: rows shared with another holder (a copy check's snapshot of
    // the crawl's queues) stay shared rather than copied whole.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).taken)
            m_rows[i].taken = false;
    }
    m_waitingCursor = 0;
    m_freeCursor = 0;
    m_selected = -1;
    rebuildIndex();
    lock.unlock();
    Q_EMIT queueReset();
}

} // namespace crawl
