/*
 * Shows a painted start window, waits briefly, then creates and shows the main window. start()
 * decides whether the window appears and whether a password is asked first; without one it goes
 * straight to resumeStart(), otherwise the start rests until that method is called. resumeStart()
 * runs the timer, and timer2Tick() counts up to a fixed value before it calls the factory, shows
 * the result and emits mainWindowShown.
 */
#include "ui/splash.h"

#include "localization/programtexts.h"

#include "branding.h"
#include "desktop/help.h"
#include "desktop/settings.h"
#include "ui/password.h"
#include "ui/startup.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace ui {
namespace {

// Preference texts convert to numbers as the user typed them; anything else counts as 0.
int asNumber(const QString &text)
{
    // Spaces around the number do not matter: " 1 " gives 1, while "yes" or an empty text gives 0
    // and so reads as switched off below.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

SplashWindow::SplashWindow(MainWindowFactory factory, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_factory(std::move(factory))
{
    setObjectName("frmSplash");
    setWindowTitle(branding::productName());
    setWindowIcon(productIcon());
    // The size must be fixed first: the label's geometry, the painted picture and the centring all
    // use it.
    setFixedSize(twips(7170), twips(4770));

    m_image1 = new QLabel(this);
    m_image1->setObjectName("Image1");
    m_image1->setGeometry(0, 0, width(), height());
    m_image1->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_image1->setLineWidth(1);
    m_image1->setPixmap(picture(size()));

    m_timer2.setObjectName("Timer2");
    // Only set up here; resumeStart() starts it.
    m_timer2.setInterval(2);
    connect(&m_timer2, &QTimer::timeout, this, &SplashWindow::timer2Tick);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

SplashWindow::~SplashWindow()
{
    // The password window is created without a parent, so no parent would delete it.
    delete m_password;
}

void SplashWindow::start()
{
    using namespace desktop;
    const QString app = branding::productName();
    // A store that cannot be read counts as "not silent": the default comes back.
    m_silent = asNumber(readMachineSetting(app, kSettingsSection, keys::stealth, "0")) == 1;
    if (!m_silent) {
        show();
        if (asNumber(getUserSetting(app, kSettingsSection, keys::password, "0")) == 1) {
            m_password = new PasswordWindow;
            m_password->setFormToShow(this, 0);
            m_password->show();
            m_password->raise();
            m_password->activateWindow();
            // This window stays on top of others and would otherwise cover the password window.
            hide();
            // The timer has not been started, so nothing more happens until resumeStart() is
            // called.
            return;
        }
    }
    resumeStart();
}

void SplashWindow::resumeStart()
{
    m_productName = branding::productName();
    m_timer2.start();
}

void SplashWindow::timer2Tick()
{
    m_intTemp += 2;
    // Tested for equality, so the steps of 2 must land on 150 exactly. Counting from 0 that takes
    // 75 ticks, about 150 ms at the least. The counter is not set back, so the sequence runs once
    // per window.
    if (m_intTemp != 150)
        return;
    m_timer2.stop();
    // Gone before the main window loads: a message its load shows must not open behind a
    // window that stays on top.
    hide();

    // Without a factory the pointer is null, and mainWindowShown is still emitted with it, so
    // receivers must allow for null.
    m_mainWindow = m_factory ? m_factory() : nullptr;
    // The last step of the main window's load, before it is first shown.
    desktop::firstRunHelp();
    if (m_mainWindow)
        m_mainWindow->show();
    hide();
    Q_EMIT mainWindowShown(m_mainWindow);
}

// Nearly all positions and sizes are fractions of the given size, so the picture scales with it.
// Later drawing covers earlier, so the background comes first.
QPixmap SplashWindow::picture(const QSize &size)
{
    QPixmap pix(size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));

    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, QColor(0x2f, 0x7f, 0xd6));
    sky.setColorAt(1, QColor(0x12, 0x3b, 0x78));
    // A new pixmap has undefined contents; this fill covers all of it.
    p.fillRect(r, sky);

    // Faint meridians: the web, copied home.
    p.setPen(QPen(QColor(255, 255, 255, 40), 2));
    const QPointF globe(r.width() * 0.80, r.height() * 0.42);
    // Runs past the picture on purpose of scale: at 480 by 300 the centre is (384, 126) and the
    // radius 165, so the top and right are cut off.
    const qreal radius = r.height() * 0.55;
    p.drawEllipse(globe, radius, radius);
    p.drawEllipse(globe, radius * 0.45, radius);
    p.drawLine(QPointF(globe.x() - radius, globe.y()), QPointF(globe.x() + radius, globe.y()));

    const int iconSide = int(r.height() * 0.30);
    const QRect iconRect(int(r.width() * 0.07), int(r.height() * 0.12), iconSide, iconSide);
    productIcon().paint(&p, iconRect);

    QFont title("Verdana");
    title.setBold(true);
    // Pixel sizes, not points, keep the text in proportion to the picture whatever the screen's
    // resolution.
    title.setPixelSize(int(r.height() * 0.10));
    p.setFont(title);
    p.setPen(Qt::white);
    const QRectF titleRect(r.width() * 0.07, r.height() * 0.50, r.width() * 0.86,
                           r.height() * 0.16);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, branding::productName());

    QFont small("Verdana");
    small.setPixelSize(int(r.height() * 0.045));
    p.setFont(small);
    p.setPen(QColor(0xdd, 0xe8, 0xf7));
    p.drawText(QRectF(r.width() * 0.07, r.height() * 0.66, r.width() * 0.86, r.height() * 0.08),
               Qt::AlignLeft | Qt::AlignVCenter,
               localization::localized(QStringLiteral("Whole web sites, copied to your disk for offline browsing")));
    p.drawText(QRectF(r.width() * 0.07, r.height() * 0.84, r.width() * 0.86, r.height() * 0.08),
               Qt::AlignLeft | Qt::AlignVCenter,
               "Version " + branding::versionText() + "  \u00b7  " + branding::companyName());

    // Loading strip along the bottom edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xd5, 0x4a));
    p.drawRect(QRectF(0, r.height() - 6, r.width(), 6));
    return pix;
}

} // namespace ui
