/*
 * Builds the dialog that adds or edits a site, and moves a SiteForm between the catalogue and the
 * controls. The constructor creates all controls; load() must then run before the dialog is shown,
 * as it chooses the mode and fills the controls for an existing site. On OK, accept_() collects
 * the controls through form() and hands the result to the catalogue, closing the dialog only when
 * that succeeds. Two values without a visible control, the status and the further hosts, are
 * carried from load() to form() so that an edit keeps them.
 */
#include "ui/siteeditor.h"

#include "localization/programtexts.h"

#include "catalogue/sitecatalogue.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace ui {

namespace {
// The style hint lets Qt pick another sans serif face where Verdana is not installed.
QFont editorFont(bool bold = false)
{
    QFont f(QStringLiteral("Verdana"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8.25);
    f.setBold(bold);
    return f;
}
} // namespace

// The catalogue is kept as a plain pointer and not deleted here, so it must outlive the dialog.
SiteEditorDialog::SiteEditorDialog(catalogue::SiteCatalogue *catalogue, QWidget *parent)
    : QDialog(parent), m_catalogue(catalogue)
{
    build();
}

// Creates the controls in an order that later steps rely on: placeLimits() needs the limits'
// labels and boxes as well as Cancel and OK, and the connections at the end find the Add and Del
// buttons by object name. Positions are given in twips, 1440 to the inch.
void SiteEditorDialog::build()
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(localization::localized(QStringLiteral("Add Site")));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(editorFont());
    const double dpiX = logicalDpiX() / 1440.0, dpiY = logicalDpiY() / 1440.0;
    // Turns twips into pixels at the screen's logical resolution. At 96 dpi fifteen twips make one
    // pixel, so a box of 5655 by 315 becomes 377 by 21.
    auto place = [&](QWidget *w, const QRect &t) {
        w->setGeometry(qRound(t.x() * dpiX), qRound(t.y() * dpiY), qRound(t.width() * dpiX),
                       qRound(t.height() * dpiY));
    };
    auto label = [&](const char *name, const QString &text, const QRect &t) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        // Labels are bold unless the caller sets another font afterwards, as the two limits'
        // captions do.
        l->setFont(editorFont(true));
        place(l, t);
        return l;
    };
    auto edit = [&](const char *name, const QString &text, const QRect &t) {
        auto *e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        place(e, t);
        return e;
    };
    auto check = [&](const char *name, const QString &text, const QRect &t) {
        auto *c = new QCheckBox(text, this);
        c->setObjectName(QLatin1String(name));
        place(c, t);
        return c;
    };
    // Client area wide enough for the widest row of boxes and tall enough for OK.
    const int clientW = 5895, clientH = 8055;
    // Check boxes end where the boxes beside them begin, or at the window's edge.
    const int edge = clientW - 120;

    // The questions take the box's width: a translation is often longer.
    label("Label1", QStringLiteral("Please choose a name for this site:"), QRect(120, 120, 5655, 255));
    // Examples are placeholders: typed text replaces them instead of joining them.
    m_txtName = edit("txtName", QString(), QRect(120, 420, 5655, 315));
    m_txtName->setPlaceholderText(localization::localized(QStringLiteral("My Site Name")));
    label("Label2", QStringLiteral("Please enter the site's URL:"), QRect(120, 780, 5655, 255));
    m_txtURL = edit("txtURL", QString(), QRect(120, 1080, 5655, 315));
    m_txtURL->setPlaceholderText(QStringLiteral("http://www.example.com/"));
    label("Label4", QStringLiteral("Do you want to restrict downloads?"), QRect(120, 1620, edge - 120, 255));
    m_chkIgnParents = check("chkIgnParents", QStringLiteral("Don't download parent directories"),
                            QRect(120, 1920, edge - 120, 255));
    m_chkIgnoreDynamic = check("chkIgnoreDynamic", QStringLiteral("Don't download pages with dynamic content"),
                               QRect(120, 2220, edge - 120, 255));
    // The width stops 60 twips short of the number box: 120 + 4320 = 4440, and the box starts at
    // 4500.
    m_chkIgnSubdirs = check("chkIgnSubdirs", QStringLiteral("Limit the number of subdirectory levels to:"),
                            QRect(120, 2520, 4500 - 60 - 120, 255));
    // The starting texts "2" here and "1" for the pages are the same defaults that form() falls
    // back on; change them together.
    m_txtSubDirs = edit("txtSubDirs", QStringLiteral("2"), QRect(4500, 2520, 1275, 285));
    m_chkIgnPages = check("chkIgnPages", QStringLiteral("Limit the number of pages downloaded to:"),
                          QRect(120, 2820, 4500 - 60 - 120, 255));
    m_txtPages = edit("txtPages", QStringLiteral("1"), QRect(4500, 2820, 1275, 285));
    m_chkIgnURL = check("chkIgnURL", QStringLiteral("Ingore urls that contain:"), QRect(120, 3180, 2775, 255));
    m_text3 = edit("Text3", QString(), QRect(120, 3540, 1455, 285));
    // The names Command1 to Command4 are looked up again when the clicks are connected, so a
    // renamed button would lose its action.
    makeButton(QStringLiteral("Command1"), QStringLiteral("Add"), QStringLiteral("listadd"),
               QRect(1680, 3540, 555, 555));
    makeButton(QStringLiteral("Command2"), QStringLiteral("Del"), QStringLiteral("listdel"),
               QRect(2340, 3540, 555, 555));
    m_list1 = new QListWidget(this);
    m_list1->setObjectName(QStringLiteral("List1"));
    place(m_list1, QRect(120, 4140, 2775, 1620));
    m_chkIgnFile = check("chkIgnFile", QStringLiteral("Ingore these filetypes:"), QRect(3000, 3180, 2775, 255));
    m_text4 = edit("Text4", QString(), QRect(3000, 3540, 1455, 285));
    makeButton(QStringLiteral("Command3"), QStringLiteral("Add"), QStringLiteral("listadd"),
               QRect(4560, 3540, 555, 555));
    makeButton(QStringLiteral("Command4"), QStringLiteral("Del"), QStringLiteral("listdel"),
               QRect(5220, 3540, 555, 555));
    m_list2 = new QListWidget(this);
    m_list2->setObjectName(QStringLiteral("List2"));
    place(m_list2, QRect(3000, 4140, 2775, 1620));
    // Politeness towards the site's servers, under the word lists.
    m_chkIgnoreRobots = check("chkIgnoreRobots", QStringLiteral("Ignore robots.txt"), QRect(120, 5880, 2775, 255));
    m_chkIgnoreRobots->setToolTip(
        localization::localized(QStringLiteral("Fetch what the site's robots.txt asks robots to leave alone")));
    auto spin = [&](const char *name, const QString &suffix, const QRect &t) {
        auto *b = new QSpinBox(this);
        b->setObjectName(QLatin1String(name));
        b->setRange(0, 1000000);
        // A spin box shows this text in place of its minimum, so the value 0 reads as "No limit".
        b->setSpecialValueText(localization::localized(QStringLiteral("No limit")));
        b->setSuffix(suffix);
        place(b, t);
        return b;
    };
    // The plain font is set before placeLimits() runs, because that method measures the captions
    // in the font they have.
    label("lblRequests", QStringLiteral("Requests a second:"), QRect(120, 6240, 1560, 255))->setFont(editorFont());
    m_spinRequests = spin("spinRequests", QString(), QRect(1680, 6210, 1215, 285));
    label("lblBandwidth", QStringLiteral("Bandwidth:"), QRect(120, 6600, 1560, 255))->setFont(editorFont());
    m_spinBandwidth = spin("spinBandwidth", QStringLiteral(" KB/s"), QRect(1680, 6570, 1215, 285));
    // What the pages load from CDNs and image hosts, under the buttons: on for a new site.
    m_chkOffsite = check("chkOffsite", QStringLiteral("Copy what pages load from other sites"),
                         QRect(120, 7080, edge - 120, 255));
    m_chkOffsite->setChecked(true);
    // Pages opened in a browser engine as they are copied: off for a new site (it is slow).
    m_chkRender = check("chkRender", QStringLiteral("Run page scripts while copying"),
                        QRect(120, 7380, edge - 120, 255));
    // Otherwise pages are run until several in a row find nothing new, then a sample.
    m_chkRenderAll = check("chkRenderAll", QStringLiteral("Run them on every page"),
                           QRect(420, 7680, edge - 420, 255));
    // toggled fires only on a change, so the state that matches an unticked m_chkRender has to be
    // set by hand once.
    m_chkRenderAll->setEnabled(false);
    connect(m_chkRender, &QCheckBox::toggled, m_chkRenderAll, &QWidget::setEnabled);
    m_cmdCancel = makeButton(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), QStringLiteral("cancel"),
                             QRect(3000, 6000, 1335, 975));
    m_cmdOK = makeButton(QStringLiteral("cmdOK"), QStringLiteral("OK"), QStringLiteral("ok"),
                         QRect(4440, 6000, 1335, 975));
    // The two large buttons get larger icons than the 14 pixels makeButton() sets.
    for (QToolButton *b : {m_cmdCancel, m_cmdOK})
        b->setIconSize(QSize(24, 24));
    // Must come after Cancel and OK are made: without them placeLimits() returns and leaves the
    // boxes where they were.
    placeLimits();
    // Never shown: this box only holds the site's status between load() and form(). A new site
    // starts with "1".
    m_txtStatus = new QLineEdit(QStringLiteral("1"), this);
    m_txtStatus->setObjectName(QStringLiteral("txtStatus"));
    m_txtStatus->hide();

    // At 96 dpi this gives a window of 393 by 537 pixels.
    setFixedSize(qRound(clientW * dpiX), qRound(clientH * dpiY));

    connect(findChild<QToolButton *>(QStringLiteral("Command1")), &QToolButton::clicked, this,
            &SiteEditorDialog::addUrlWord);
    connect(findChild<QToolButton *>(QStringLiteral("Command2")), &QToolButton::clicked, this,
            &SiteEditorDialog::deleteUrlWord);
    connect(findChild<QToolButton *>(QStringLiteral("Command3")), &QToolButton::clicked, this,
            &SiteEditorDialog::addTypeWord);
    connect(findChild<QToolButton *>(QStringLiteral("Command4")), &QToolButton::clicked, this,
            &SiteEditorDialog::deleteTypeWord);
    // Return in a word box does the same as its Add button; keyPressEvent() leaves these two boxes
    // out, so that the key does not press OK as well.
    connect(m_text3, &QLineEdit::returnPressed, this, &SiteEditorDialog::addUrlWord);
    connect(m_text4, &QLineEdit::returnPressed, this, &SiteEditorDialog::addTypeWord);
    connect(m_cmdOK, &QToolButton::clicked, this, &SiteEditorDialog::accept_);
    connect(m_cmdCancel, &QToolButton::clicked, this, &QDialog::close);
    // Lets eventFilter() see key presses in the name box and the URL box gaining focus.
    m_txtName->installEventFilter(this);
    m_txtURL->installEventFilter(this);
}

void SiteEditorDialog::retranslate()
{
    // The captions are measured as they stand, so they must already be in the new language when
    // this is called.
    placeLimits();
}

// The two limits' labels as wide as their captions, the boxes in what is left before the
// Cancel button; where a translation leaves too little, Cancel and OK give way to the right.
void SiteEditorDialog::placeLimits()
{
    auto *requests = findChild<QLabel *>(QStringLiteral("lblRequests"));
    auto *bandwidth = findChild<QLabel *>(QStringLiteral("lblBandwidth"));
    if (!requests || !bandwidth || !m_cmdCancel || !m_cmdOK)
        return;
    // Both labels get the width of the wider caption, so that the two boxes start at the same x.
    const int labels = std::max(requests->sizeHint().width(), bandwidth->sizeHint().width());
    // The boxes start 6 pixels after the labels, but not left of 1500 twips. At 96 dpi, with
    // labels at x 8 and 130 wide, that is 8 + 130 + 6 = 144, beyond the minimum of 100.
    const int x = std::max(requests->x() + labels + 6, qRound(1500 * logicalDpiX() / 1440.0));
    const int end = qRound(2895 * logicalDpiX() / 1440.0);
    for (QLabel *l : {requests, bandwidth})
        l->resize(labels, l->height());
    int boxesEnd = end;
    for (QSpinBox *b : {m_spinRequests, m_spinBandwidth}) {
        // A box is not squeezed below its minimum hint. With x at 144 and end at 193 only 49
        // pixels remain, so a hint of 80 wins and the box ends at 224.
        b->setGeometry(x, b->y(), std::max(end - x, b->minimumSizeHint().width()), b->height());
        // QRect::right() is the last pixel inside, x + width - 1, hence the added 1.
        boxesEnd = std::max(boxesEnd, b->geometry().right() + 1);
    }
    const double dpiX = logicalDpiX() / 1440.0;
    const int gap = qRound(105 * dpiX);
    const int right = qRound(5775 * dpiX);
    // Cancel starts at its usual place or a gap after the boxes, whichever is further right. At 96
    // dpi, boxes ending at 224 with a gap of 7 move it from 200 to 231.
    const int left = std::max(qRound(3000 * dpiX), boxesEnd + gap);
    // Cancel and OK share what is left up to the fixed right edge: (385 - 231 - 7) / 2 gives 73
    // each. OK is placed from the right edge, so the odd pixel widens the gap between them.
    const int width = (right - left - gap) / 2;
    m_cmdCancel->setGeometry(left, m_cmdCancel->y(), width, m_cmdCancel->height());
    m_cmdOK->setGeometry(right - width, m_cmdOK->y(), width, m_cmdOK->height());
}

// The dialog is the button's parent and deletes it. The name matters, as build() finds some of
// these buttons by it; the rectangle is in twips, as elsewhere in the layout.
QToolButton *SiteEditorDialog::makeButton(const QString &name, const QString &caption, const QString &icon,
                                          const QRect &t)
{
    auto *b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(icon)));
    b->setIconSize(QSize(14, 14));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const double dpiX = logicalDpiX() / 1440.0, dpiY = logicalDpiY() / 1440.0;
    b->setGeometry(qRound(t.x() * dpiX), qRound(t.y() * dpiY), qRound(t.width() * dpiX), qRound(t.height() * dpiY));
    return b;
}

// Meant to run once on a fresh dialog: in edit mode the words are appended to the lists, so a
// second run would show them twice.
bool SiteEditorDialog::load()
{
    m_editMode = false;
    // A reference to the shared request, so the assignment below changes what other users of
    // siteEditRequest() see.
    QString &request = catalogue::siteEditRequest();
    if (request.isEmpty())
        return true;
    m_editMode = true;
    catalogue::SiteForm f;
    QString settingsPath;
    const bool ok = catalogue::loadSiteFormForEdit(request, f, &settingsPath);
    // Written before the result is checked, so the request is replaced even when the settings
    // could not be read.
    request = settingsPath; // stays non-empty while the dialog is open
    if (!ok)
        return false;
    m_txtStatus->setText(f.status);
    m_txtName->setText(f.name);
    m_txtURL->setText(f.url);
    m_chkIgnFile->setChecked(f.ignoreFileTypes);
    m_chkIgnoreDynamic->setChecked(f.skipDynamicPages);
    m_chkIgnPages->setChecked(f.limitPages);
    m_chkIgnParents->setChecked(f.noParentDirs);
    m_chkIgnoreRobots->setChecked(f.ignoreRobots);
    m_chkOffsite->setChecked(f.offsiteRequisites);
    // Ticking this box also enables m_chkRenderAll through the connection made in build().
    m_chkRender->setChecked(f.renderPages);
    m_chkRenderAll->setChecked(f.renderAllPages);
    m_alsoHosts = f.alsoHosts;
    // The spin boxes hold values to 0..1000000, so a stored number outside that range is clamped
    // here and written back clamped on OK.
    m_spinRequests->setValue(f.requestsPerSecond);
    m_spinBandwidth->setValue(f.maxKBytesPerSecond);
    m_chkIgnSubdirs->setChecked(f.limitSubdirs);
    m_chkIgnURL->setChecked(f.ignoreUrls);
    m_txtPages->setText(f.maxPagesText);
    m_txtSubDirs->setText(f.maxSubdirLevelsText);
    m_list1->addItems(f.ignoreUrlList);
    m_list2->addItems(f.ignoreTypeList);
    // The name names the site's folder, so it stays; a mistyped start URL can be corrected.
    m_txtName->setEnabled(false);
    // accept_() compares against this to tell whether the start URL was changed.
    m_originalUrl = f.url;
    setWindowTitle(localization::localized(QStringLiteral("Edit Site")));
    return true;
}

// Builds a new form from the controls on every call and changes nothing in the dialog, so it may
// be called repeatedly. Limit texts can still be invalid when their switch is on.
catalogue::SiteForm SiteEditorDialog::form() const
{
    catalogue::SiteForm f;
    f.name = m_txtName->text();
    f.url = m_txtURL->text();
    f.status = m_txtStatus->text();
    f.ignoreFileTypes = m_chkIgnFile->isChecked();
    f.skipDynamicPages = m_chkIgnoreDynamic->isChecked();
    f.limitPages = m_chkIgnPages->isChecked();
    f.noParentDirs = m_chkIgnParents->isChecked();
    f.ignoreRobots = m_chkIgnoreRobots->isChecked();
    f.offsiteRequisites = m_chkOffsite->isChecked();
    f.renderPages = m_chkRender->isChecked();
    // The disabled box keeps its tick when m_chkRender is switched off, so the tick counts only
    // while pages are run at all.
    f.renderAllPages = f.renderPages && m_chkRenderAll->isChecked();
    f.alsoHosts = m_alsoHosts; // set with 'tollbrook add --also-host'; kept as it was
    f.requestsPerSecond = m_spinRequests->value();
    f.maxKBytesPerSecond = m_spinBandwidth->value();
    f.limitSubdirs = m_chkIgnSubdirs->isChecked();
    f.ignoreUrls = m_chkIgnURL->isChecked();
    // A limit that is switched off is not used: what its box holds is kept when it is a
    // number, else the default takes its place rather than blocking OK.
    f.maxPagesText = m_chkIgnPages->isChecked() || catalogue::isValidLimit(m_txtPages->text())
                         ? m_txtPages->text()
                         : QStringLiteral("1");
    f.maxSubdirLevelsText = m_chkIgnSubdirs->isChecked() || catalogue::isValidLimit(m_txtSubDirs->text())
                                ? m_txtSubDirs->text()
                                : QStringLiteral("2");
    for (int i = 0; i < m_list1->count(); ++i)
        f.ignoreUrlList << m_list1->item(i)->text();
    for (int i = 0; i < m_list2->count(); ++i)
        f.ignoreTypeList << m_list2->item(i)->text();
    return f;
}

// Runs for the Add button and for Return in the box. The box is emptied and keeps the focus, so
// that several words can be typed in a row.
void SiteEditorDialog::addUrlWord()
{
    // A word is added to be obeyed: its rule goes on with it.
    if (!m_text3->text().trimmed().isEmpty())
        m_chkIgnURL->setChecked(true);
    m_list1->addItem(m_text3->text());
    m_text3->clear();
    m_text3->setFocus();
}

void SiteEditorDialog::addTypeWord()
{
    if (!catalogue::fileTypeWord(m_text4->text()).isEmpty())
        m_chkIgnFile->setChecked(true);
    // The list gets what fileTypeWord() makes of the text, the same form that decided about the
    // switch above.
    m_list2->addItem(catalogue::fileTypeWord(m_text4->text()));
    m_text4->clear();
    m_text4->setFocus();
}

void SiteEditorDialog::deleteUrlWord()
{
    const int row = m_list1->currentRow();
    // A list can have a current row that is not selected, and then nothing is deleted. The row is
    // tested first because there is no current item at -1.
    if (row >= 0 && m_list1->currentItem()->isSelected())
        delete m_list1->takeItem(row);
}

void SiteEditorDialog::deleteTypeWord()
{
    const int row = m_list2->currentRow();
    if (row >= 0 && m_list2->currentItem()->isSelected())
        delete m_list2->takeItem(row);
}

void SiteEditorDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter presses OK, except in the word boxes, where it adds the word.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // With no focus widget at all, Enter still counts as OK.
    if (enter && event->modifiers() == Qt::NoModifier
        && (!focusWidget() || (focusWidget() != m_text3 && focusWidget() != m_text4))) {
        // The key is used up here even if accept_() refuses and the dialog stays open.
        accept_();
        return;
    }
    // Everything else keeps the usual dialog behaviour, such as Escape closing it.
    QDialog::keyPressEvent(event);
}

// Returns true only when the form was committed and the dialog closed. Either catalogue call can
// refuse, and then the controls keep their contents for another try.
bool SiteEditorDialog::accept_()
{
    // The URL check runs only for an existing site whose URL differs from the one loaded; a new
    // site goes straight to the commit.
    if (m_editMode && form().url != m_originalUrl && !catalogue::checkChangedUrl(*m_catalogue, form()))
        return false;
    if (!catalogue::commitSiteForm(*m_catalogue, form(), m_editMode))
        return false;
    // Closing a visible QDialog ends it as rejected, so its result code does not tell OK from
    // Cancel.
    close();
    return true;
}

bool SiteEditorDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_txtName && event->type() == QEvent::KeyPress) {
        // Before the key's own character goes in, the box loses every "\", "/" and ":".
        const QString before = m_txtName->text();
        const QString after = catalogue::filterSiteName(before);
        if (after != before) {
            const int cursor = m_txtName->cursorPosition();
            // Counts the characters dropped to the left of the cursor. In "a/b:c" with the cursor
            // at 3, "a/b" shrinks to "ab", so one was removed and the cursor goes to 2 in "abc".
            const int removedBefore = cursor - catalogue::filterSiteName(before.left(cursor)).size();
            m_txtName->setText(after);
            // setText() moves the cursor to the end, so it is put back where the user was typing.
            m_txtName->setCursorPosition(cursor - removedBefore);
        }
    } else if (watched == m_txtURL && event->type() == QEvent::FocusIn) {
        QTimer::singleShot(0, m_txtURL, &QLineEdit::selectAll); // after the click places the cursor
    }
    // The event is passed on and not swallowed, so the key still reaches the name box after the
    // clean-up.
    return QDialog::eventFilter(watched, event);
}

} // namespace ui
