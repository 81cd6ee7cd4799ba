#pragma once
// One queue list (pages, images or other files) as a table: the URL with its file-type
// icon, "Size" and "Completed". A failed entry shows its error in the size column in the
// error colour, with its reason as a tooltip, and reads "Failed" rather than "Yes"; a
// waiting entry has no size yet. Reads the engine's queue on demand. Appends and changes
// are gathered and shown in one step shortly after, so a crawl that appends thousands of
// rows a second costs one repaint per interval instead of one per row.
#include "crawl/queue.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QSortFilterProxyModel>
#include <QIcon>
#include <QPointer>
#include <QTimer>

namespace ui {

// The small picture of a file-type icon index 1..12 (anything else: the generic file).
QIcon fileTypeIcon(int index);

// The reason of an error text of the size column ("Error 404"), in words.
QString errorReason(const QString &sizeText);

class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { UrlColumn = 0, SizeColumn = 1, CompletedColumn = 2 };
    enum Role {
        FailedRole = Qt::UserRole + 1, // bool: the entry ended with an error
        StateRole,                     // the stored state ("No", "Yes", "Skipped", ...)
    };

    // `firstHeader` is "Page", "Image" or "File".
    QueueModel(crawl::CrawlQueue *queue, const QString &firstHeader, QObject *parent = nullptr);

    crawl::CrawlQueue *queue() const { return m_queue; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

    // Shows what is pending at once (tests, and before acting on a row).
    void flush();
    // The rows' texts are shown again, in the language just chosen.
    void retranslate()
    {
        if (m_shown > 0)
            Q_EMIT dataChanged(index(0, 0), index(m_shown - 1, 2));
    }
    // How long appends and changes are gathered before they are shown.
    void setUpdateInterval(int ms) { m_timer.setInterval(ms); }
    // The colour of failed entries (from the view's palette, so it reads on light and dark).
    void setErrorColour(const QColor &c) { m_errorColour = c; }
    // Failed entries among the rows shown.
    int failedCount() const;

Q_SIGNALS:
    // Rows were shown, changed or removed: counts may have moved.
    void shownChanged();

private:
    void onAppended(int first, int last);
    void onChanged(int row);
    void onRemoved(int row);
    void onReset();
    void schedule();

    QPointer<crawl::CrawlQueue> m_queue;
    QStringList m_headers;
    int m_shown = 0;      // rows the views know of: always a prefix of the queue
    int m_dirtyFirst = -1; // changed rows among the shown ones
    int m_dirtyLast = -1;
    QTimer m_timer;
    QColor m_errorColour;
};

// The rows of a QueueModel, or only its failed ones.
class QueueFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit QueueFilter(QObject *parent = nullptr);
    void setFailuresOnly(bool on);
    bool failuresOnly() const { return m_failuresOnly; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool m_failuresOnly = false;
};

} // namespace ui
