#pragma once
// The download control's face: a progress bar over a three-panel status strip ("File",
// "Action", "Downloaded") showing what its transfer engine reports. Bound to a channel's
// transfers, it shows the latest one started and, beside it, how many are in flight.
#include "http/channeltransfers.h"
#include "http/downloadcontrol.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QStatusBar;

class LumDLControl : public QWidget
{
    Q_OBJECT
public:
    explicit LumDLControl(http::DownloadControl *control = nullptr, QWidget *parent = nullptr);

    void setControl(http::DownloadControl *control);
    http::DownloadControl *control() const { return m_control; }
    void setTransfers(http::ChannelTransfers *transfers);

    // Panel texts, numbered from 1 as the strip shows them; panel 4 is the count of
    // transfers in flight ("" when none is).

    QString panelText(int panel) const;
    QProgressBar *progressBar() const { return m_bar; }
    QStatusBar *statusStrip() const { return m_strip; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showDisplay(double progress, const QString &file, const QString &action,
                     const QString &downloaded);
    void applyDisplay();
    void layoutChildren();

    // A crawl reports several times per file, thousands of times a second: the first
    // report is shown at once, later ones at most every 50 ms, the latest one winning.
    struct Display {
        double progress = 0;
        QString file, action, downloaded;
    };
    Display m_latest;
    bool m_pending = false;
    QTimer m_throttle;

    void showInFlight(int count);
public:
    // The panels' words again, in the language just chosen.
    void retranslate();
    // The panels' words before any transfer ("File", "Action", "Downloaded") and an empty
    // bar: what a channel shows once its crawl has ended, whatever its last transfer said.
    void showIdle();
private:

    QPointer<http::DownloadControl> m_control;
    QPointer<http::ChannelTransfers> m_transfers;
    QProgressBar *m_bar = nullptr;
    QStatusBar *m_strip = nullptr;
    QLabel *m_panels[3] = {};
    QLabel *m_inFlight = nullptr;
    int m_inFlightCount = 0;
};
