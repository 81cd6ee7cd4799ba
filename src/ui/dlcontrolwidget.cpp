#include "ui/dlcontrolwidget.h"

#include "http/downloadcontrol.h"
#include "localization/programtexts.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>

#include <cmath>

namespace {
// A panel that holds a path: when the strip is narrower than the path, its middle gives way
// ("docs.exa…/library/os.html"), so the host and the file's name stay in sight. text()
// keeps the whole path; the tooltip shows it when it is cut.
class PathPanel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width());
        style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shown, foregroundRole());
        const QString tip = shown == text() ? QString() : text();
        if (toolTip() != tip)
            setToolTip(tip);
    }
};
} // namespace

LumDLControl::LumDLControl(http::DownloadControl *control, QWidget *parent) : QWidget(parent)
{
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("pb1"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);

    m_strip = new QStatusBar(this);
    m_strip->setObjectName(QStringLiteral("sb1"));
    m_strip->setSizeGripEnabled(false);
    const QString initial[3] = {QStringLiteral("File"), QStringLiteral("Action"),
                                QStringLiteral("Downloaded")};
    for (int i = 0; i < 3; ++i) {
        // The file and downloaded panels name paths; the action is one word.
        m_panels[i] = i == 1 ? new QLabel(localization::localized(initial[i]), m_strip)
                             : new PathPanel(localization::localized(initial[i]), m_strip);
        m_panels[i]->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        m_panels[i]->setMinimumWidth(40);
        // The file panel takes the spare width; the other two size to their text.
        m_strip->addPermanentWidget(m_panels[i], i == 0 ? 1 : 0);
    }
    m_inFlight = new QLabel(m_strip);
    m_inFlight->setObjectName(QStringLiteral("panel4"));
    m_inFlight->setToolTip(localization::localized(QStringLiteral("Transfers in flight on this channel")));
    m_strip->addPermanentWidget(m_inFlight, 0);
    setMinimumHeight(m_strip->sizeHint().height() + 8);
    m_throttle.setSingleShot(true);
    m_throttle.setInterval(50);
    connect(&m_throttle, &QTimer::timeout, this, [this] {
        if (!m_pending)
            return;
        applyDisplay();
        m_throttle.start();
    });
    setControl(control);
}

void LumDLControl::setControl(http::DownloadControl *control)
{
    if (m_control)
        disconnect(m_control, nullptr, this, nullptr);
    if (m_transfers)
        disconnect(m_transfers, nullptr, this, nullptr);
    m_transfers = nullptr;
    showInFlight(0);
    m_control = control;
    if (!control)
        return;
    connect(control, &http::DownloadControl::displayChanged, this, &LumDLControl::showDisplay);
    // A newly attached control shows its state at once, whatever was shown just before.
    m_throttle.stop();
    m_latest = {control->progress(), control->fileText(), control->actionText(),
                control->downloadedText()};
    applyDisplay();
}

void LumDLControl::setTransfers(http::ChannelTransfers *transfers)
{
    setControl(nullptr);
    m_transfers = transfers;
    if (!transfers)
        return;
    connect(transfers, &http::ChannelTransfers::displayChanged, this, &LumDLControl::showDisplay);
    connect(transfers, &http::ChannelTransfers::inFlightChanged, this, &LumDLControl::showInFlight);
    m_throttle.stop();
    m_latest = {transfers->progress(), transfers->fileText(), transfers->actionText(),
                transfers->downloadedText()};
    applyDisplay();
    showInFlight(transfers->inFlight());
}

void LumDLControl::showInFlight(int count)
{
    m_inFlightCount = count;
    m_inFlight->setText(count > 0 ? localization::localized(QStringLiteral("%1 in flight")).arg(count) : QString());
}

QString LumDLControl::panelText(int panel) const
{
    if (panel == 4)
        return m_inFlight->text();
    if (panel < 1 || panel > 3)
        return QString();
    return m_panels[panel - 1]->text();
}

void LumDLControl::showDisplay(double progress, const QString &file, const QString &action,
                               const QString &downloaded)
{
    m_latest = {progress, file, action, downloaded};
    m_pending = true;
    if (m_throttle.isActive())
        return;
    applyDisplay();
    m_throttle.start();
}

void LumDLControl::applyDisplay()
{
    m_pending = false;
    m_bar->setValue(int(std::lround(qBound(0.0, m_latest.progress, 100.0))));
    // The control words its panels in English: "File" before the first transfer,
    // "Downloading", "Finished", "12 bytes"... Paths and figures stay as they are.
    m_panels[0]->setText(localization::localized(m_latest.file, false));
    m_panels[1]->setText(localization::localized(m_latest.action, false));
    m_panels[2]->setText(localization::localized(m_latest.downloaded, false));
}

void LumDLControl::showIdle()
{
    m_throttle.stop();
    m_latest = {0, QStringLiteral("File"), QStringLiteral("Action"), QStringLiteral("Downloaded")};
    applyDisplay();
    showInFlight(0);
}

void LumDLControl::retranslate()
{
    m_inFlight->setToolTip(localization::localized(QStringLiteral("Transfers in flight on this channel")));
    showInFlight(m_inFlightCount);
    applyDisplay();
}

void LumDLControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void LumDLControl::layoutChildren()
{
    // The strip sits along the bottom; the bar fills the rest.
    const int stripHeight = m_strip->sizeHint().height();
    m_strip->setGeometry(0, height() - stripHeight, width(), stripHeight);
    m_bar->setGeometry(0, 0, width(), std::abs(height() - stripHeight));
}
