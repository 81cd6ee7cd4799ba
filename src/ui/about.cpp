/*
 * Lays out a fixed-size box of labels for the product's name, version, owner and site, then waits
 * for a click on the site. The constructor does all the building, with positions and sizes written
 * in twips and converted on the way to Qt, and the children belong to their parent widgets. After
 * that eventFilter() is the one piece of behaviour: it compares the widget it is told about with
 * the site label the constructor kept.
 */
#include "ui/about.h"

#include "localization/programtexts.h"

#include "branding.h"
#include "desktop/help.h"
#include "ui/startup.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

namespace ui {
namespace {

QFont verdana(qreal points, bool bold)
{
    QFont font("Verdana");
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Left and top count from the parent's corner, not the dialog's: Label1 goes into the header
// panel, the others into the dialog itself. The parent deletes the label.
QLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top,
              int width, int height, const QFont &font)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(twips(left), twips(top), twips(width), twips(height));
    l->setFont(font);
    return l;
}

} // namespace

AboutBox::AboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName("frmAbout");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(productIcon());
    setFont(verdana(8.25, false));
    setFixedSize(twips(7455), twips(2535));
    setWindowTitle(localization::localized(QStringLiteral("About %1")).arg(branding::productName()));

    auto *picture1 = new QWidget(this);
    picture1->setObjectName("Picture1");
    picture1->setGeometry(0, 0, twips(7515), twips(1035));
    picture1->setAutoFillBackground(true);
    picture1->setBackgroundRole(QPalette::Window);
    auto *headerIcon = new QLabel(picture1);
    headerIcon->setObjectName("imgHeader");
    // Header height less a margin above and below: 1035 - 2 * 150 leaves 735 twips for the square
    // picture.
    const int side = twips(1035) - 2 * twips(150);
    headerIcon->setPixmap(headerPicture(side));
    headerIcon->setGeometry(twips(7455) - side - twips(180), twips(150), side, side);

    auto *label1 = label(picture1, "Label1", branding::productName(), 120, 300, 5655, 435,
                         verdana(14.25, true));
    label1->setAttribute(Qt::WA_TranslucentBackground);

    const QFont bold12 = verdana(12, true);
    label(this, "Label2", "Version:", 180, 1260, 2295, 315, bold12);
    label(this, "Label3", "Owned By:", 180, 1680, 2295, 315, bold12);
    label(this, "Label4", "Website:", 180, 2100, 2295, 315, bold12);
    label(this, "lblVersion",
          QString::number(branding::versionMajor) + "." + QString::number(branding::versionMinor),
          2580, 1260, 4635, 315, bold12);
    label(this, "lblCompany", branding::companyName(), 2580, 1680, 4635, 315, bold12);
    m_lblWebsite =
        label(this, "lblWebsite", branding::productWebsite(), 2580, 2100, 4635, 315, bold12);
    QPalette blue = m_lblWebsite->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    m_lblWebsite->setPalette(blue);
    m_lblWebsite->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse events are routed through eventFilter().
    m_lblWebsite->installEventFilter(this);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QPixmap AboutBox::headerPicture(int side)
{
    return productIcon().pixmap(side, side);
}

// Acts on release of the left button and returns true, which keeps the event from the label;
// everything else goes on to QDialog.
bool AboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lblWebsite && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        desktop::launchWebsite();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ui
