/*
 * Runs several downloads side by side and presents them as one, with a single progress value and
 * set of texts. Results are passed on with their slot number, while state changes keep the
 * in-flight count and choose the slot shown, m_latest. Settings are stored as well as handed on,
 * so controls made later start with them. The getters index m_controls unchecked, which relies on
 * the constructor making the first control and on none being removed.
 */
#include "http/channeltransfers.h"

namespace http
{

ChannelTransfers::ChannelTransfers(QObject *parent) : QObject(parent)
{
    setCount(1);
}

void ChannelTransfers::setCount(int count)
{
    // Only the limit can shrink: after setCount(5) and setCount(2), freeSlot() offers slots 0 and
    // 1, while controls 2 to 4 stay in the list.
    m_count = qMax(1, count);
    grow(m_count);
}

void ChannelTransfers::grow(int count)
{
    while (int(m_controls.size()) < count) {
        // The lambdas below keep this index, which stays right because controls are only appended.
        const int slot = int(m_controls.size());
        auto *dl = new DownloadControl(this);
        dl->setLimits(m_limits);
        dl->setKeepBodyInMemory(m_keepBody);
        dl->setRedirectJudge(m_judge);
        connect(dl, &DownloadControl::transferEnded, this,
                [this, slot](qint16, const QByteArray &result) { Q_EMIT transferEnded(slot, result); });
        connect(dl, &DownloadControl::stateChanged, this,
                [this, slot](qint16 state) { onStateChanged(slot, state); });
        connect(dl, &DownloadControl::displayChanged, this,
                [this, slot](double, const QString &, const QString &, const QString &) {
                    // A transfer that runs takes the panel from one that has ended.
                    if (slot != m_latest && (!running(m_latest) && running(slot)))
                        m_latest = slot;
                    if (slot == m_latest)
                        Q_EMIT displayChanged(progress(), fileText(), actionText(), downloadedText());
                });
        m_controls.push_back(dl);
    }
}

int ChannelTransfers::freeSlot() const
{
    for (int i = 0; i < m_count; ++i) {
        if (m_controls[size_t(i)]->State() == 0)
            return i;
    }
    return -1;
}

void ChannelTransfers::onStateChanged(int slot, qint16 state)
{
    // The count relies on one signal when a control leaves state 0 and one when it returns. With
    // slots 0 and 1 busy and 1 shown, the end of 1 takes the count from 2 to 1 and moves the panel
    // to 0.
    m_inFlight += state != 0 ? 1 : -1;
    int shown = m_latest;
    if (state != 0)
        shown = slot;
    else if (slot == m_latest && m_inFlight > 0)
        shown = busySlot(); // the panel shows a transfer that runs, not one that ended
    if (shown >= 0 && shown != m_latest) {
        m_latest = shown;
        Q_EMIT displayChanged(progress(), fileText(), actionText(), downloadedText());
    }
    Q_EMIT inFlightChanged(m_inFlight);
}

bool ChannelTransfers::running(int slot) const
{
    const DownloadControl::Phase p = m_controls[size_t(slot)]->phase();
    return p == DownloadControl::Phase::Connecting || p == DownloadControl::Phase::Receiving;
}

// Searches beyond m_count too, since a control left over from a larger count may still be busy.
int ChannelTransfers::busySlot() const
{
    for (int i = 0; i < int(m_controls.size()); ++i)
        if (m_controls[size_t(i)]->State() != 0)
            return i;
    return -1;
}

void ChannelTransfers::setRedirectJudge(const DownloadControl::RedirectJudge &judge)
{
    m_judge = judge;
    for (DownloadControl *dl : m_controls)
        dl->setRedirectJudge(judge);
}

void ChannelTransfers::setLimits(const TransferLimits &limits)
{
    m_limits = limits;
    for (DownloadControl *dl : m_controls)
        dl->setLimits(limits);
}

void ChannelTransfers::setKeepBodyInMemory(bool keep)
{
    m_keepBody = keep;
    for (DownloadControl *dl : m_controls)
        dl->setKeepBodyInMemory(keep);
}

void ChannelTransfers::stopDownload()
{
    // Only transfers that run are stopped: a channel whose work is done goes on saying how
    // its last transfer ended ("Finished 100%"), not "Stopped".
    const int busy = busySlot();
    // The busy slot is looked up before this loop, because stopping can leave every control idle
    // and the search would then find none.
    for (DownloadControl *dl : m_controls)
        if (dl->State() != 0)
            dl->stopDownload();
    if (busy >= 0 && busy != m_latest) {
        m_latest = busy;
        Q_EMIT displayChanged(progress(), fileText(), actionText(), downloadedText());
    }
}

void ChannelTransfers::Reset()
{
    for (DownloadControl *dl : m_controls)
        dl->Reset();
}

double ChannelTransfers::progress() const
{
    return m_controls[size_t(m_latest)]->progress();
}

QString ChannelTransfers::fileText() const
{
    return m_controls[size_t(m_latest)]->fileText();
}

// A control that starts its next transfer keeps the last one's words until data comes;
// the channel does not say "Finished 100%" of a transfer that is connecting.
bool ChannelTransfers::latestBegun() const
{
    return m_controls[size_t(m_latest)]->phase() == DownloadControl::Phase::Connecting;
}

QString ChannelTransfers::actionText() const
{
    return latestBegun() ? QStringLiteral("Connecting") : m_controls[size_t(m_latest)]->actionText();
}

QString ChannelTransfers::downloadedText() const
{
    return latestBegun() ? QString() : m_controls[size_t(m_latest)]->downloadedText();
}

} // namespace http
