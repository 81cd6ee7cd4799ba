#pragma once
// The download controls of one channel: as many transfers in flight as the crawl allows,
// each a DownloadControl of its own. The channel's panel shows how many are in flight and
// the latest one started.
#include "http/downloadcontrol.h"

#include <QObject>
#include <vector>

namespace http
{

class ChannelTransfers : public QObject
{
    Q_OBJECT
public:
    explicit ChannelTransfers(QObject *parent = nullptr);

    // How many transfers may be in flight at once (at least 1). Controls are made as needed
    // and never dropped, so a control busy when the number shrinks ends as usual.
    void setCount(int count);
    int count() const { return m_count; }
    DownloadControl *at(int slot) const { return m_controls[size_t(slot)]; }
    // Every control made so far (some may lie beyond count()).
    const std::vector<DownloadControl *> &controls() const { return m_controls; }
    // The first slot below count() whose control is idle, or -1.
    int freeSlot() const;
    int inFlight() const { return m_inFlight; }

    // Applied to every control, now and later.
    void setLimits(const TransferLimits &limits);
    void setKeepBodyInMemory(bool keep);
    void setRedirectJudge(const DownloadControl::RedirectJudge &judge);
    void stopDownload();
    void Reset();

    // The latest started transfer's display.
    double progress() const;
    QString fileText() const;
    QString actionText() const;
    QString downloadedText() const;

Q_SIGNALS:
    void transferEnded(int slot, const QByteArray &result);
    // The latest started transfer's bar or panels changed, or another transfer became the
    // latest.
    void displayChanged(double progress, const QString &file, const QString &action,
                        const QString &downloaded);
    void inFlightChanged(int count);

private:
    int busySlot() const; // a slot whose transfer runs, -1 when none does
    bool latestBegun() const;
    bool running(int slot) const; // connecting or receiving
    void grow(int count);
    void onStateChanged(int slot, qint16 state);

    int m_count = 0;
    int m_inFlight = 0;
    int m_latest = 0;
    bool m_keepBody = false;
    DownloadControl::RedirectJudge m_judge;
    TransferLimits m_limits;
    std::vector<DownloadControl *> m_controls;
};

} // namespace http
