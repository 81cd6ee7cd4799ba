/*
 * Presents a crawl queue to Qt views as a three-column table and gathers the queue's signals, so
 * that a fast crawl causes few view updates. Appends and changes only start a timer, and flush()
 * later announces the new rows and the changed range, while removals among the shown rows and
 * resets are announced at once. Views see m_shown rows, which can trail the queue's own count
 * until the next flush. A proxy narrows the rows to the failed ones on request, and two helpers
 * supply the file icons and the wording of errors.
 */
#include "ui/queuemodel.h"

#include "localization/programtexts.h"

#include "ui/colours.h"

#include <QApplication>
#include <QStyle>

#include <array>

namespace ui {

QString errorReason(const QString &sizeText)
{
    // Drops the first five characters, so the text must begin with "Error": "Error 404" leaves
    // "404", while a bare "Error" leaves nothing and ends in the general message at the bottom.
    const QString code = sizeText.mid(QStringLiteral("Error").size()).trimmed();
    if (code == QLatin1String("TLS"))
        return localization::localized(
            QStringLiteral("The server's certificate could not be verified, so nothing was fetched (TLS)."));
    static const struct {
        const char *code;
        const char *words;
    } http[] = {{"400", "Bad Request"},          {"401", "Unauthorized (a password is needed)"},
                {"403", "Forbidden"},            {"404", "Not Found: the page does not exist"},
                {"408", "Request Timeout"},      {"410", "Gone"},
                {"429", "Too Many Requests"},    {"500", "Internal Server Error"},
                {"502", "Bad Gateway"},          {"503", "Service Unavailable"},
                {"504", "Gateway Timeout"}};
    for (const auto &h : http)
        if (code == QLatin1String(h.code))
            return localization::localized(QStringLiteral("The server answered %1 %2.")).arg(code, QLatin1String(h.words));
    bool number = false;
    // A status outside the table, such as 418, still gets a sentence with its number; text that is
    // not a number is quoted as it stands.
    code.toInt(&number);
    if (number)
        return localization::localized(QStringLiteral("The server answered with status %1.")).arg(code);
    return code.isEmpty() ? localization::localized(QStringLiteral("The transfer failed."))
                          : localization::localized(QStringLiteral("The transfer failed: %1.")).arg(code);
}

QIcon fileTypeIcon(int index)
{
    // Shared by all callers and filled on first use. Slot 0 stays empty because the indexes start
    // at 1: index 3 loads filetype-03.svg, while 0 or 40 ends up at number 12.
    static std::array<QIcon, 13> icons;
    if (index < 1 || index > 12)
        index = 12;
    if (icons[index].isNull())
        icons[index] = QIcon(QStringLiteral(":/icons/filetype-%1.svg").arg(index, 2, 10, QLatin1Char('0')));
    return icons[index];
}

QueueModel::QueueModel(crawl::CrawlQueue *queue, const QString &firstHeader, QObject *parent)
    : QAbstractTableModel(parent), m_queue(queue),
      m_headers{firstHeader, QStringLiteral("Size"), QStringLiteral("Completed")}
{
    // Rows already queued count as shown from the start, so only later ones are announced as
    // inserts. The queue is read here and must not be null.
    m_shown = queue->count();
    m_timer.setSingleShot(true);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &QueueModel::flush);
    connect(queue, &crawl::CrawlQueue::rowsAppended, this, &QueueModel::onAppended);
    connect(queue, &crawl::CrawlQueue::rowChanged, this, &QueueModel::onChanged);
    connect(queue, &crawl::CrawlQueue::rowRemoved, this, &QueueModel::onRemoved);
    connect(queue, &crawl::CrawlQueue::queueReset, this, &QueueModel::onReset);
}

int QueueModel::rowCount(const QModelIndex &parent) const
{
    // Answers with the announced rows, not the queue's count: a view must not meet a row before
    // beginInsertRows has told it.
    return parent.isValid() ? 0 : m_shown;
}

int QueueModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant QueueModel::data(const QModelIndex &index, int role) const
{
    // The queue may be gone, which leaves the QPointer null, or may hold fewer rows than the views
    // know of, so both are checked before at().
    if (!m_queue || !index.isValid() || index.row() >= m_shown || index.row() >= m_queue->count())
        return {};
    const crawl::QueueEntry &e = m_queue->at(index.row());
    const bool failed = crawl::isErrorSize(e.size);
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == UrlColumn)
            return e.url;
        if (index.column() == SizeColumn)
            // Nothing received yet; "Error 404" in the chosen language.
            // One line: a size text that holds more (a status line) shows its first.
            return e.state == crawl::state::No ? QString()
                   : failed ? localization::localized(e.size.section(QLatin1Char('\r'), 0, 0).section(QLatin1Char('\n'), 0, 0))
                            : e.size;
        return localization::localized(failed ? QStringLiteral("Failed") : e.state);
    case Qt::ToolTipRole:
        // One arg() call fills all three places in a single pass. Chained calls would take the
        // "%2" of a "%2F" inside the URL for a place to fill.
        if (failed)
            return QStringLiteral("%1\n%2: %3").arg(e.url, localization::localized(e.size), errorReason(e.size));
        return index.column() == UrlColumn ? QVariant(e.url) : QVariant();
    case Qt::DecorationRole:
        if (index.column() == UrlColumn)
            return fileTypeIcon(e.icon);
        // QApplication::style() needs a QApplication; under a plain core or GUI application the
        // warning icon is left out.
        if (index.column() == SizeColumn && failed && qobject_cast<QApplication *>(QCoreApplication::instance()))
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        return {};
    case Qt::ForegroundRole:
        if (failed && index.column() != UrlColumn)
            return m_errorColour.isValid() ? m_errorColour : errorColour(QPalette());
        return {};
    case FailedRole:
        return failed;
    case StateRole:
        return e.state;
    default:
        return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool QueueModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size()
        || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    m_headers[section] = value.toString();
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

int QueueModel::failedCount() const
{
    if (!m_queue)
        return 0;
    // The queue's own tally fits only when every row is shown. With 130 rows queued and 100 shown,
    // rows 0 to 99 are counted one by one.
    if (m_shown == m_queue->count())
        return m_queue->failedCount();
    int n = 0;
    for (int r = 0; r < m_shown; ++r)
        n += crawl::isErrorSize(m_queue->at(r).size) ? 1 : 0;
    return n;
}

QueueFilter::QueueFilter(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Rows are tested again when their data changes, so an entry that fails later joins the
    // failures-only list by itself.
    setDynamicSortFilter(true);
}

void QueueFilter::setFailuresOnly(bool on)
{
    if (on == m_failuresOnly)
        return;
    m_failuresOnly = on;
    invalidateFilter();
}

bool QueueFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_failuresOnly)
        return true;
    return sourceModel()->index(sourceRow, 0, sourceParent).data(QueueModel::FailedRole).toBool();
}

void QueueModel::schedule()
{
    // A running timer is left alone. Restarting it on each signal would let a steady stream of
    // appends put off the flush without end.
    if (!m_timer.isActive())
        m_timer.start();
}

void QueueModel::onAppended(int, int)
{
    // The range is not needed: flush() compares the queue's count with m_shown and takes in the
    // whole new tail.
    schedule();
}

void QueueModel::onChanged(int row)
{
    if (row >= m_shown)
        return; // shown with the pending appends
    // Keeps one range, with -1 for none: changes to rows 7 and 3 give 3..7, and the rows between
    // are refreshed with them.
    m_dirtyFirst = m_dirtyFirst < 0 ? row : std::min(m_dirtyFirst, row);
    m_dirtyLast = std::max(m_dirtyLast, row);
    schedule();
}

void QueueModel::onRemoved(int row)
{
    // Removal shifts rows, so it cannot wait: the views learn of it at once.
    if (row < m_shown) {
        beginRemoveRows(QModelIndex(), row, row);
        --m_shown;
        endRemoveRows();
        if (m_dirtyFirst >= 0) {
            if (m_dirtyLast >= m_shown)
                m_dirtyLast = m_shown - 1;
            if (m_dirtyFirst > m_dirtyLast)
                m_dirtyFirst = m_dirtyLast = -1;
        }
    }
    // Needed even after the removal was announced, because shownChanged comes from flush().
    schedule();
}

void QueueModel::onReset()
{
    // The reset makes the views read everything again, so a waiting flush has nothing left to tell
    // them.
    m_timer.stop();
    beginResetModel();
    m_shown = m_queue ? m_queue->count() : 0;
    m_dirtyFirst = m_dirtyLast = -1;
    endResetModel();
    Q_EMIT shownChanged();
}

void QueueModel::flush()
{
    m_timer.stop();
    if (!m_queue)
        return;
    const int count = m_queue->count();
    if (count > m_shown) {
        // New rows are the tail of the queue: with 100 shown and 130 queued, rows 100 to 129 are
        // inserted. m_shown must change between the begin and end calls, as views ask for the row
        // count on the latter.
        beginInsertRows(QModelIndex(), m_shown, count - 1);
        m_shown = count;
        endInsertRows();
    } else if (count < m_shown) { // cannot happen through the queue's signals; stay safe
        beginResetModel();
        m_shown = count;
        endResetModel();
        m_dirtyFirst = m_dirtyLast = -1;
    }
    if (m_dirtyFirst >= 0) {
        Q_EMIT dataChanged(index(m_dirtyFirst, 0), index(std::min(m_dirtyLast, m_shown - 1), 2));
        m_dirtyFirst = m_dirtyLast = -1;
    }
    Q_EMIT shownChanged();
}

} // namespace ui
