#include "ui/mainwindow.h"

#include "branding.h"
#include "catalogue/files.h"
#include "catalogue/freememory.h"
#include "catalogue/messages.h"
#include "catalogue/sitecatalogue.h"
#include "catalogue/siteform.h"
#include "crawl/engine/copycheck.h"
#include "crawl/engine/crawlengine.h"
#include "crawl/sitelock.h"
#include "localization/programtexts.h"
#include "ui/colours.h"
#include "ui/dlcontrolwidget.h"
#include "ui/localizewindow.h"
#include "ui/queuemodel.h"
#include "ui/siteeditor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QStyleOptionGroupBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QFontMetrics>
#include <QStyle>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

namespace ui {

using localization::localized;

namespace {

// Sizes, errors and states read from their start ("Error Ho…", not "…otFound"), where the
// addresses beside them give way on the left.
class FromStartDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};
const char *const channelHeaders[3] = {"Page", "Image", "File"};
const char *const frameNames[3] = {"frmWebpages", "frmImages", "frmMisc"};
const char *const frameCaptions[3] = {"Webpages", "Images", "Others"};
const char *const listNames[3] = {"lstWebpages", "lstImages", "lstOthers"};

QFont windowFont(bool bold = false)
{
    QFont f(QStringLiteral("Verdana")); // falls back to the desktop's sans face when missing
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8.25);
    f.setBold(bold);
    return f;
}

QIcon picture(const QString &name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

QIcon statusIcon(int code)
{
    return code >= 1 && code <= 3 ? picture(QStringLiteral("status-%1").arg(code)) : QIcon();
}

void setGeometryTwips(QWidget *w, const QRect &r, const MainWindow *win)
{
    w->setGeometry(win->toPixelsX(r.left()), win->toPixelsY(r.top()), win->toPixelsX(r.width()),
                   win->toPixelsY(r.height()));
}
} // namespace

void installMessageBoxes(QWidget *parent)
{
    QPointer<QWidget> owner(parent);
    catalogue::setMessageHandler([owner](const QString &text) {
        // Work off the window's thread (the copy check) reports through the window's.
        if (QThread::currentThread() != qApp->thread()) {
            QMetaObject::invokeMethod(qApp, [text] { catalogue::showMessage(text); }, Qt::QueuedConnection);
            return;
        }
        // A splash screen stays on top of everything: it goes first, so the box is seen.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() == Qt::SplashScreen)
                w->hide();
        // The engines word their messages in English; the box shows them in the chosen language.
        auto *box = new QMessageBox(QMessageBox::NoIcon, branding::productName(), localization::localized(text),
                                    QMessageBox::Ok, owner.data());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        box->raise();
        box->activateWindow();
    });
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    auto *cat = new catalogue::SiteCatalogue(this);
    m_engine = new engine::CrawlEngine(cat, this);
    m_ownsEngine = true;
    build();
}

MainWindow::MainWindow(engine::CrawlEngine *engine, QWidget *parent) : QMainWindow(parent), m_engine(engine)
{
    build();
}

MainWindow::~MainWindow()
{
    delete m_editor;
}

catalogue::SiteCatalogue *MainWindow::siteCatalogue() const
{
    return m_engine->catalogue();
}

int MainWindow::toPixelsX(int twips) const
{
    return qRound(twips * logicalDpiX() / 1440.0);
}
int MainWindow::toPixelsY(int twips) const
{
    return qRound(twips * logicalDpiY() / 1440.0);
}
int MainWindow::toTwipsX(int pixels) const
{
    return qRound(pixels * 1440.0 / logicalDpiX());
}
int MainWindow::toTwipsY(int pixels) const
{
    return qRound(pixels * 1440.0 / logicalDpiY());
}

QToolButton *MainWindow::makeButton(QWidget *parent, const QString &name, const QString &caption,
                                    const QString &icon, bool bold)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(picture(icon));
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFont(windowFont(bold));
    b->setAutoRaise(false);
    return b;
}

void MainWindow::build()
{
    setObjectName(QStringLiteral("Form1"));
    setFont(windowFont());
    m_layout = designLayout();

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralArea"));
    setCentralWidget(central);

    auto frame = [&](const char *name, const QString &caption) {
        auto *g = new QGroupBox(caption, central);
        g->setObjectName(QLatin1String(name));
        g->setFont(windowFont(true));
        return g;
    };
    m_frmWebsites = frame("frmWebsites", QStringLiteral("Website Controls"));
    m_cmdAddSite = makeButton(m_frmWebsites, QStringLiteral("cmdAddSite"), QStringLiteral("Add"),
                              QStringLiteral("add"), true);
    m_cmdAddSite->setProperty("tipEnglish", QStringLiteral("Add a website"));
    m_cmdDelSite = makeButton(m_frmWebsites, QStringLiteral("cmdDelSite"), QStringLiteral("Delete"),
                              QStringLiteral("delete"), true);
    m_cmdDelSite->setProperty("tipEnglish", QStringLiteral("Delete the selected website"));
    m_cmdEdit = makeButton(m_frmWebsites, QStringLiteral("cmdEdit"), QStringLiteral("Edit"), QStringLiteral("edit"),
                           true);
    m_cmdEdit->setProperty("tipEnglish", QStringLiteral("Edit the selected website"));

    m_frame2 = frame("Frame2", QStringLiteral("Downloading Controls"));
    m_cmdStartDL = makeButton(m_frame2, QStringLiteral("cmdStartDL"), QStringLiteral("Start"),
                              QStringLiteral("start"), true);
    m_cmdStopDL = makeButton(m_frame2, QStringLiteral("cmdStopDL"), QStringLiteral("Stop"), QStringLiteral("stop"),
                             true);
    m_cmdResumeDL = makeButton(m_frame2, QStringLiteral("cmdResumeDL"), QStringLiteral("Resume"),
                               QStringLiteral("resume"), true);

    m_frame3 = frame("Frame3", QStringLiteral("Browsing Controls"));
    m_cmdBrowse = makeButton(m_frame3, QStringLiteral("cmdBrowse"), QStringLiteral("Browse"),
                             QStringLiteral("browse"), true);
    m_cmdExplore = makeButton(m_frame3, QStringLiteral("cmdExplore"), QStringLiteral("Explore"),
                              QStringLiteral("explore"), true);
    m_cmdWebsite = makeButton(m_frame3, QStringLiteral("cmdWebsite"), QString(), QStringLiteral("website"), true);

    m_frame1 = frame("Frame1", QStringLiteral("Your Websites"));
    m_lstSites = new QTreeWidget(m_frame1);
    m_lstSites->setObjectName(QStringLiteral("lstSites"));
    m_lstSites->setFont(windowFont());
    m_lstSites->setColumnCount(2);
    m_lstSites->setHeaderLabels({QStringLiteral("Site"), QStringLiteral("Status")});
    m_lstSites->setRootIsDecorated(false);
    m_lstSites->setUniformRowHeights(true);
    m_lstSites->setAllColumnsShowFocus(true);
    m_lstSites->setSelectionMode(QAbstractItemView::SingleSelection);
    m_progressBar1 = new QProgressBar(m_frame1);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Tenths of a percent; the bar writes the same figure as the panel below it.
    m_progressBar1->setRange(0, 1000);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(true);
    m_progressBar1->setFormat(QString());
    m_statusBar1 = new QStatusBar(m_frame1);
    m_statusBar1->setObjectName(QStringLiteral("StatusBar1"));
    m_statusBar1->setSizeGripEnabled(false);
    m_statusBar1->setFont(windowFont());
    m_panel1 = new QLabel(m_statusBar1);
    m_panel1->setObjectName(QStringLiteral("StatusBar1Panel1"));
    m_panel1->setFrameShape(QFrame::Panel);
    m_panel1->setFrameShadow(QFrame::Sunken);
    m_statusBar1->addWidget(m_panel1);

    for (int c = 0; c < 3; ++c) {
        QGroupBox *f = frame(frameNames[c], QLatin1String(frameCaptions[c]));
        m_frames[c] = f;
        auto *list = new QTreeView(f);
        list->setObjectName(QLatin1String(listNames[c]));
        list->setFont(windowFont());
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->setAllColumnsShowFocus(true);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setTextElideMode(Qt::ElideMiddle);
        // The path is what tells entries apart; the host is the same on most rows.
        list->setTextElideMode(Qt::ElideLeft);
        for (const int column : {QueueModel::SizeColumn, QueueModel::CompletedColumn})
            list->setItemDelegateForColumn(column, new FromStartDelegate(list));
        m_models[c] = new QueueModel(m_engine->queue(c), QLatin1String(channelHeaders[c]), list);
        m_filters[c] = new QueueFilter(list);
        m_filters[c]->setSourceModel(m_models[c]);
        list->setModel(m_filters[c]);
        m_lists[c] = list;
        connect(list, &QTreeView::clicked, this,
                [this, c](const QModelIndex &i) { queueRowClicked(c, sourceRow(c, i)); });
        // Keyboard moves select as clicks do, so Skip and View follow the focused row.
        connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, c](const QModelIndex &i) { queueRowClicked(c, sourceRow(c, i)); });

        auto *failures = new QCheckBox(f);
        // Unnamed on purpose: its caption carries a live count, which a translation would
        // overwrite with a fixed text.
        failures->setFont(windowFont());
        failures->setToolTip(localized(QStringLiteral("List only the entries that failed")));
        m_failuresOnly[c] = failures;
        connect(failures, &QCheckBox::toggled, this, [this, c](bool on) { m_filters[c]->setFailuresOnly(on); });
        connect(m_models[c], &QueueModel::shownChanged, this, [this, c] { updateFailureCount(c); });
        updateFailureCount(c);

        m_view[c] = makeButton(f, QStringLiteral("cmdOpenSite"), QStringLiteral("View"), QStringLiteral("view"),
                               false);
        m_view[c]->setIconSize(QSize(16, 16));
        m_view[c]->setProperty("controlIndex", c);
        m_view[c]->setEnabled(false);
        m_skip[c] = makeButton(f, QStringLiteral("cmdSkipSite"), QStringLiteral("Skip"), QStringLiteral("skip"),
                               false);
        m_skip[c]->setIconSize(QSize(16, 16));
        m_skip[c]->setProperty("controlIndex", c);
        m_skip[c]->setEnabled(false);
        connect(m_view[c], &QToolButton::clicked, this, [this, c] { Q_EMIT viewRequested(c); });
        connect(m_skip[c], &QToolButton::clicked, this, [this, c] { skipClicked(c); });

        auto *dl = new LumDLControl(nullptr, f);
        dl->setTransfers(m_engine->transfers(c));
        dl->setObjectName(QStringLiteral("DL%1").arg(c));
        dl->setProperty("controlIndex", c);
        m_dl[c] = dl;
    }
    m_lblSite = new QLabel(m_frames[0]);
    m_lblSite->setObjectName(QStringLiteral("lblSite"));
    m_lblSite->setFont(windowFont());
    m_lblSite->setTextFormat(Qt::PlainText);

    const char *checkTexts[2] = {"Download Images", "Download Others"};
    for (int i = 0; i < 2; ++i) {
        auto *chk = new QCheckBox(QLatin1String(checkTexts[i]), m_frames[i + 1]);
        // Two names, so each box keeps its own caption in every language.
        chk->setObjectName(i == 0 ? QStringLiteral("chkDownload") : QStringLiteral("chkDownloadOthers"));
        chk->setProperty("controlIndex", i);
        chk->setFont(windowFont());
        chk->setChecked(true);
        m_checks[i] = chk;
        connect(chk, &QCheckBox::toggled, this, [this, i](bool on) {
            if (i == 0)
                m_engine->context().downloadImages = on;
            else
                m_engine->context().downloadOthers = on;
        });
    }
    m_engine->context().downloadImages = m_engine->context().downloadOthers = true;

    m_txtUrl = new QLineEdit(central);
    m_txtUrl->setObjectName(QStringLiteral("txtUrl"));
    m_txtUrl->hide();
    m_txtSaveAs = new QLineEdit(central);
    m_txtSaveAs->setObjectName(QStringLiteral("txtSaveAs"));
    m_txtSaveAs->hide();

    // Initial enabling: only Add (and the web-site button) until a site is selected.
    for (QToolButton *b : {m_cmdDelSite, m_cmdEdit, m_cmdStartDL, m_cmdStopDL, m_cmdResumeDL, m_cmdBrowse,
                           m_cmdExplore})
        b->setEnabled(false);

    connect(m_cmdAddSite, &QToolButton::clicked, this, &MainWindow::addSite);
    connect(m_cmdEdit, &QToolButton::clicked, this, &MainWindow::editSite);
    connect(m_cmdDelSite, &QToolButton::clicked, this, &MainWindow::deleteSite);
    connect(m_cmdStartDL, &QToolButton::clicked, this, &MainWindow::startClicked);
    connect(m_cmdStopDL, &QToolButton::clicked, m_engine, &engine::CrawlEngine::stop);
    connect(m_cmdResumeDL, &QToolButton::clicked, m_engine, &engine::CrawlEngine::resume);
    connect(m_cmdBrowse, &QToolButton::clicked, this, &MainWindow::browseRequested);
    connect(m_cmdExplore, &QToolButton::clicked, this, &MainWindow::exploreRequested);
    connect(m_cmdWebsite, &QToolButton::clicked, this, [this] {
        if (openWebsite)
            openWebsite();
    });
    // Opening the copy is the engine's work; the signals stay for other observers.
    connect(this, &MainWindow::browseRequested, m_engine, &engine::CrawlEngine::browse);
    connect(this, &MainWindow::exploreRequested, m_engine, &engine::CrawlEngine::explore);
    connect(this, &MainWindow::viewRequested, m_engine, &engine::CrawlEngine::view);

    connect(m_lstSites, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        selectSite(m_lstSites->indexOfTopLevelItem(item));
    });
    // The whole run at a glance, under the site list: the site list gives up the rows it
    // takes, where a line across the window would take a band from all three lists.
    m_crawlStatus = new QLabel(m_frame1);
    m_crawlStatus->setObjectName(QStringLiteral("crawlStatus"));
    m_crawlStatus->setFont(windowFont()); // not the frame's bold caption face
    m_crawlStatus->setTextFormat(Qt::PlainText);
    // The end summary is read, not guessed at: it wraps rather than being cut at the edge.
    m_crawlStatus->setWordWrap(true);
    m_crawlStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    central->installEventFilter(this);
    // Notes (a manual that could not be opened) take a line of their own while they last.
    statusBar()->setObjectName(QStringLiteral("windowStatus"));
    statusBar()->hide();
    connect(statusBar(), &QStatusBar::messageChanged, this,
            [this](const QString &message) { statusBar()->setVisible(!message.isEmpty()); });

    buildMenus();
    connectEngine();
    applyPaletteColours();
    applyLayout(m_layout);
    // Below this the lists hold too few rows to be of use and the captions are cut.
    setMinimumSize(760, 520);
    resize(toPixelsX(12000), toPixelsY(9000));
}

void MainWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    auto menu = [&](const char *name, const QString &title) {
        QMenu *m = bar->addMenu(title);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        return m;
    };
    // A command item runs its button's handler only while that button is enabled.
    auto item = [&](QMenu *m, const char *name, const QString &text, QToolButton *button) {
        QAction *a = m->addAction(button->icon(), text);
        a->setObjectName(QLatin1String(name));
        QPointer<QToolButton> b(button);
        m_buttonActions.insert(button, a);
        a->setEnabled(button->isEnabled());
        button->installEventFilter(this);
        connect(a, &QAction::triggered, this, [b] {
            if (b && b->isEnabled())
                b->click();
        });
        return a;
    };
    // Every command has a mnemonic and a standard key; the buttons' tooltips name the key.
    auto keyed = [this](QAction *a, const QKeySequence &key, QToolButton *button = nullptr) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        if (button)
            m_tips.append({button, button->property("tipEnglish").toString(), a});
        return a;
    };
    QMenu *file = menu("mnuFile", QStringLiteral("&File"));
    keyed(item(file, "mnuAddSite", QStringLiteral("&Add Website"), m_cmdAddSite), QKeySequence::New, m_cmdAddSite);
    keyed(item(file, "mnuDelSite", QStringLiteral("&Delete Selected Website"), m_cmdDelSite), QKeySequence::Delete,
          m_cmdDelSite);
    keyed(item(file, "mnuEditSite", QStringLiteral("&Edit Selected Website"), m_cmdEdit),
          QKeySequence(Qt::CTRL | Qt::Key_E), m_cmdEdit);
    file->addSeparator();
    QAction *exit = file->addAction(picture(QStringLiteral("exit")), QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    keyed(exit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *dl = menu("mnuDownloading", QStringLiteral("&Downloading"));
    keyed(item(dl, "mnuStartDL", QStringLiteral("&Start Downloading"), m_cmdStartDL), QKeySequence(Qt::Key_F5),
          m_cmdStartDL);
    // Update asks again for every file of the copy and fetches only what changed.
    m_mnuUpdateDL = dl->addAction(m_cmdStartDL->icon(), QStringLiteral("&Update Copy"));
    m_mnuUpdateDL->setObjectName(QStringLiteral("mnuUpdateDL"));
    m_mnuUpdateDL->setToolTip(localized(QStringLiteral("Bring the selected website's copy up to date")));
    m_mnuUpdateDL->setEnabled(false);
    keyed(m_mnuUpdateDL, QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(m_mnuUpdateDL, &QAction::triggered, this, [this] {
        if (m_mnuUpdateDL->isEnabled() && !m_engine->isDownloading())
            m_engine->update();
    });
    keyed(item(dl, "mnuStopDL", QStringLiteral("S&top Downloading"), m_cmdStopDL), QKeySequence(Qt::Key_Escape),
          m_cmdStopDL);
    keyed(item(dl, "mnuResumeDL", QStringLiteral("&Resume Download"), m_cmdResumeDL),
          QKeySequence(Qt::SHIFT | Qt::Key_F5), m_cmdResumeDL);

    QMenu *browsing = menu("mnuBrowsing", QStringLiteral("&Browsing"));
    keyed(item(browsing, "mnuBrowse", QStringLiteral("&Browse Selected Website Offline"), m_cmdBrowse),
          QKeySequence(Qt::CTRL | Qt::Key_B), m_cmdBrowse);
    keyed(item(browsing, "mnuExplore", QStringLiteral("E&xplore Selected Website Offline"), m_cmdExplore),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), m_cmdExplore);
    browsing->addSeparator();
    QAction *check = browsing->addAction(QStringLiteral("&Check Selected Website Copy"));
    check->setObjectName(QStringLiteral("mnuCheckCopy"));
    keyed(check, QKeySequence(Qt::CTRL | Qt::Key_K));
    connect(check, &QAction::triggered, this, &MainWindow::checkSelectedCopy);

    QMenu *languages = menu("mnuLanguages", QStringLiteral("&Languages"));
    QAction *change = languages->addAction(QStringLiteral("&Change Languages"));
    change->setObjectName(QStringLiteral("mnuChangeLanguages"));
    connect(change, &QAction::triggered, this, [this] {
        if (openLanguages)
            openLanguages();
    });

    QMenu *help = menu("mnuHelp", QStringLiteral("&Help"));
    QAction *viewHelp = help->addAction(picture(QStringLiteral("help")), QStringLiteral("&View Help"));
    viewHelp->setObjectName(QStringLiteral("mnuViewHelp"));
    keyed(viewHelp, QKeySequence::HelpContents);
    connect(viewHelp, &QAction::triggered, this, [this] {
        if (openHelp)
            openHelp();
    });
    QMenu *about = menu("mnuAbout", QStringLiteral("A&bout"));
    QAction *aboutItem = about->addAction(picture(QStringLiteral("about")), QStringLiteral("&About this software"));
    aboutItem->setObjectName(QStringLiteral("mnuAboutSoftware"));
    connect(aboutItem, &QAction::triggered, this, [this] {
        if (openAbout)
            openAbout();
    });
    applyTips();
}

void MainWindow::applyTips()
{
    for (const Tip &t : m_tips) {
        const QString what = t.english.isEmpty() ? QString(t.action->text()).remove(QLatin1Char('&')) : localized(t.english);
        t.button->setToolTip(
            QStringLiteral("%1 (%2)").arg(what, t.action->shortcut().toString(QKeySequence::NativeText)));
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The area under the menu changes with the window and with the status line's lines.
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        relayout();
    // A menu item is offered exactly when its button is.
    if (event->type() == QEvent::EnabledChange)
        if (QAction *a = m_buttonActions.value(watched))
            a->setEnabled(static_cast<QWidget *>(watched)->isEnabled());
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::connectEngine()
{
    catalogue::SiteCatalogue *cat = siteCatalogue();
    connect(cat, &catalogue::SiteCatalogue::rowsReset, this, &MainWindow::rebuildSiteList);
    connect(cat, &catalogue::SiteCatalogue::rowChanged, this, &MainWindow::updateSiteRow);
    connect(m_engine, &engine::CrawlEngine::crawlStarted, this, [this] {
        catalogue::keepFreedMemory(); // the crawl reuses what it frees
        setCrawlEnabling(false, true, false, false);
        m_progressBar1->setValue(0);
        m_progressBar1->setFormat(QString());
        m_statusKind = StatusKind::None;
        m_checkLine.clear();
        showStatusText();
        updateCopyCommands();
    });
    connect(m_engine, &engine::CrawlEngine::crawlStopped, this, [this] {
        catalogue::releaseFreeMemory();
        setCrawlEnabling(true, false, true, true);
        showPanelsIdle();
        showCrawlEnd(QStringLiteral("Stopped"));
    });
    connect(m_engine, &engine::CrawlEngine::crawlFinished, this, [this] {
        // Entries that got no answer leave the copy Partial (or, files from other hosts,
        // Complete): Resume asks for them again.
        const auto *site = m_engine->catalogue()->selected();
        const bool partial = site && site->status == QLatin1String("Partial");
        setCrawlEnabling(true, false, site && m_engine->resumable(site->status), true);
        showPanelsIdle();
        showCrawlEnd(partial ? QStringLiteral("Partial") : QStringLiteral("Complete"));
        // What the crawl freed goes back before the check takes memory of its own.
        catalogue::releaseFreeMemory();
        startCopyCheck(true);
    });
    // The reasons come as message boxes through the engine's messages.
    connect(m_engine, &engine::CrawlEngine::crawlFailed, this, [this] {
        catalogue::releaseFreeMemory();
        setCrawlEnabling(true, false, false, true);
        showPanelsIdle();
        updateCopyCommands();
        // The reason is longer than the panel under the site list: the status line below
        // the window's whole width shows all of it.
        m_statusKind = StatusKind::Failed;
        showStatusText();
    });
    connect(m_engine, &engine::CrawlEngine::crawlHalted, this, [this] {
        catalogue::releaseFreeMemory();
        setCrawlEnabling(true, false, true, true);
        showPanelsIdle();
        showCrawlEnd(QStringLiteral("Halted"));
    });
    connect(m_engine, &engine::CrawlEngine::progressChanged, this, [this](float value, const QString &text) {
        // The bar shows the same figure the panel writes, to the tenth of a percent.
        m_progressBar1->setValue(qBound(0, int(std::lround(value * 10.0f)), 1000));
        // An error's 0 says nothing: the bar stays blank and the panel gives the reason.
        const bool figure = text.endsWith(QLatin1Char('%')) || value >= 100.0f;
        m_progressBar1->setFormat(figure ? QStringLiteral("%1 %").arg(QLocale().toString(double(value), 'f', 1))
                                         : QString());
        m_panelEnglish = text;
        m_panel1->setText(localized(text, false));
        m_panel1->setToolTip(m_panel1->text()); // an error's reason is longer than the panel
    });
    connect(m_engine, &engine::CrawlEngine::statsChanged, this, [this] {
        if (m_engine->isDownloading())
            showStats();
    });
    connect(m_engine, &engine::CrawlEngine::queueRowSelected, this, [this](int channel, int row) {
        if (channel < 0 || channel > 2)
            return;
        m_models[channel]->flush();
        QModelIndex idx = m_filters[channel]->mapFromSource(m_models[channel]->index(row, 0));
        if (!idx.isValid() && m_failuresOnly[channel]->isChecked()) {
            m_failuresOnly[channel]->setChecked(false); // the row asked for is not a failure
            idx = m_filters[channel]->mapFromSource(m_models[channel]->index(row, 0));
        }
        if (!idx.isValid())
            return;
        m_lists[channel]->setCurrentIndex(idx);
        m_lists[channel]->scrollTo(idx);
        queueRowClicked(channel, row);
    });
}

int MainWindow::sourceRow(int channel, const QModelIndex &viewIndex) const
{
    return m_filters[channel]->mapToSource(viewIndex).row();
}

void MainWindow::showStats()
{
    m_statusKind = StatusKind::Running;
    m_statusLines = {engine::progressLine(m_engine->stats())};
    showStatusText();
}

namespace {
// A line the engine joined from parts, each part in the current language.
QString localizedParts(const QString &line, const QString &separator)
{
    QStringList parts = line.split(separator);
    for (QString &p : parts)
        p = localized(p, false); // figures ("1.2 MB") are parts too
    return parts.join(separator);
}
} // namespace

void MainWindow::showStatusText()
{
    const auto place = qScopeGuard([this] { placeCrawlStatus(); });
    switch (m_statusKind) {
    case StatusKind::None:
        m_crawlStatus->clear();
        m_crawlStatus->setToolTip(QString());
        return;
    case StatusKind::Running:
        m_crawlStatus->setText(localizedParts(m_statusLines.value(0), QStringLiteral(" · ")));
        m_crawlStatus->setToolTip(QString());
        return;
    case StatusKind::Failed:
        m_crawlStatus->setText(localized(m_panelEnglish, false));
        m_crawlStatus->setToolTip(QString());
        return;
    case StatusKind::Ended:
        break;
    }
    QStringList shown, details;
    for (const QString &l : m_statusLines)
        shown << localized(l);
    for (const QString &l : m_statusDetails)
        details << localized(l);
    if (!m_checkLine.isEmpty()) {
        shown << localized(QStringLiteral("Check of the copy: %1")).arg(localized(m_checkLine, false));
        details << shown.last();
    }
    // "Stopped: …", "Complete: …", "Halted: …"
    m_crawlStatus->setText(localized(m_statusHow + QStringLiteral(": %1")).arg(shown.join(QLatin1Char(' '))));
    m_crawlStatus->setToolTip(details.join(QLatin1Char('\n')));
}

// The run's line takes the rows its text needs under the site list.
void MainWindow::placeCrawlStatus()
{
    const QRect sites(m_lstSites->pos(), QSize(m_lstSites->width(), toPixelsY(m_layout.lstSites.height())));
    const int h = m_crawlStatus->text().isEmpty() ? 0 : m_crawlStatus->heightForWidth(sites.width());
    // The site list keeps a few rows whatever the summary's length.
    const int room = std::max(0, std::min(h, sites.height() - 4 * m_lstSites->fontMetrics().height() - 40));
    m_crawlStatus->setVisible(room > 0);
    m_lstSites->resize(sites.width(), sites.height() - (room > 0 ? room + 4 : 0));
    m_crawlStatus->setGeometry(sites.x(), sites.bottom() + 1 - room, sites.width(), room);
}

void MainWindow::showPanelsIdle()
{
    // The last transfer's words ("Downloading /missing2.html") would read as work still
    // going on once the crawl has ended.
    for (QWidget *w : m_dl)
        if (auto *dl = qobject_cast<LumDLControl *>(w))
            dl->showIdle();
}

void MainWindow::showCrawlEnd(const QString &how)
{
    const engine::CrawlStats &s = m_engine->stats();
    const catalogue::SiteRow *row = siteCatalogue()->selected();
    const QString folder = row ? QDir::toNativeSeparators(catalogue::siteFolder(row->name)) : QString();
    QStringList lines = engine::summaryLines(s, folder, m_engine->isUpdateRun());
    // What the pages' scripts found follows the counts it added to.
    lines = engine::renderSummaryLines(*m_engine) + lines;
    QStringList details = lines;
    if (m_engine->isUpdateRun()) {
        const QStringList update = engine::updateSummaryLines(*m_engine, 30);
        lines.prepend(update.first() + QLatin1Char('.'));
        details = update + details;
    }
    m_statusKind = StatusKind::Ended;
    m_statusHow = how;
    m_statusLines = lines;
    m_statusDetails = details;
    m_checkLine.clear();
    showStatusText();
    for (int c = 0; c < 3; ++c)
        updateFailureCount(c);
    updateCopyCommands();
}

void MainWindow::checkSelectedCopy()
{
    const catalogue::SiteRow *row = siteCatalogue()->selected();
    if (!row) {
        catalogue::showMessage(QStringLiteral("You must first select a site from the list."));
        return;
    }
    if (m_engine->isDownloading()) {
        catalogue::showMessage(QStringLiteral("The site is being copied. Check it once the crawl ends."));
        return;
    }
    startCopyCheck(false);
}

// After a crawl the check runs quietly and its counts join the end summary; asked for, it
// shows its progress and then every place it found.
void MainWindow::startCopyCheck(bool afterCrawl)
{
    const catalogue::SiteRow *row = siteCatalogue()->selected();
    if (!row)
        return;
    if (m_checkJob) {
        if (m_checkJob->siteName() == row->name && !afterCrawl)
            return; // already on its way
        m_checkJob->disconnect(this);
        m_checkJob->cancel();
    }
    if (m_checkProgress)
        m_checkProgress->close();
    const QString name = row->name;
    auto *job = new engine::CopyCheckJob(name, row->url, this);
    m_checkJob = job;
    if (afterCrawl) {
        // The crawl's queues are what it just saved: shared with the check rather than read
        // back from the file as a second copy.
        job->setQueueRows(engine::queueRowsOf(m_engine->context().queues));
    }
    QPointer<QProgressDialog> dialog;
    if (!afterCrawl) {
        dialog = new QProgressDialog(localized(QStringLiteral("Checking the copy of \"%1\"...")).arg(name),
                                     localized(QStringLiteral("Cancel")), 0, 0, this);
        dialog->setObjectName(QStringLiteral("frmCheckProgress"));
        dialog->setWindowTitle(branding::productName());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setMinimumDuration(300);
        connect(dialog, &QProgressDialog::canceled, job, &engine::CopyCheckJob::cancel);
        m_checkProgress = dialog;
        connect(job, &engine::CopyCheckJob::progress, dialog, [dialog](int done, int total) {
            dialog->setMaximum(total);
            dialog->setValue(done);
        });
    }
    connect(job, &engine::CopyCheckJob::finished, this,
            [this, name, afterCrawl, dialog](const engine::CopyReport &report) {
                if (dialog)
                    dialog->close();
                if (afterCrawl) {
                    if (!report.read)
                        return;
                    // A crawl started since then has its own status.
                    if (!m_engine->isDownloading() && m_statusKind == StatusKind::Ended) {
                        m_checkLine = report.countsLine();
                        showStatusText();
                    }
                    return;
                }
                if (report.cancelled)
                    return;
                if (!report.read) {
                    catalogue::showMessage(report.error);
                    return;
                }
                showCheckReport(name, report);
            });
    job->start();
}

void MainWindow::showCheckReport(const QString &name, const engine::CopyReport &report)
{
    if (m_checkReport)
        m_checkReport->close();
    auto *box = new QDialog(this);
    box->setObjectName(QStringLiteral("frmCheckCopy"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("%1 - %2").arg(branding::productName(), name));
    auto *layout = new QVBoxLayout(box);
    // The verdict ends with a colon when the places follow.
    const QString verdict = report.whole() || report.onlySiteErrors() ? report.verdictLine()
                                                                      : QStringLiteral("The copy is not whole:");
    auto *summary = new QLabel(localized(report.countsLine()) + QLatin1Char('\n') + localized(verdict), box);
    summary->setWordWrap(true);
    summary->setObjectName(QStringLiteral("lblCheckSummary"));
    layout->addWidget(summary);
    auto *list = new QPlainTextEdit(box);
    list->setObjectName(QStringLiteral("txtCheckProblems"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList lines = report.groupedLines();
    for (QString &line : lines)
        line = localized(line, false); // paths and addresses stay as they are
    list->setPlainText(lines.join(QLatin1Char('\n')));
    list->setVisible(!report.whole());
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    layout->addWidget(buttons);
    box->resize(report.whole() ? QSize(420, 120) : QSize(760, 420));
    m_checkReport = box;
    box->open();
}

void MainWindow::updateFailureCount(int channel)
{
    const int failed = m_models[channel]->failedCount();
    QCheckBox *box = m_failuresOnly[channel];
    box->setText(localized(QStringLiteral("Failures only (%1)")).arg(failed));
    // A list with no failures has nothing to filter, unless the filter is on (then it can
    // still be switched off).
    box->setEnabled(failed > 0 || box->isChecked());
}

void MainWindow::applyPaletteColours()
{
    for (auto *m : m_models)
        m->setErrorColour(errorColour(palette()));
    rebuildSiteList();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyPaletteColours();
}

void MainWindow::setCrawlEnabling(bool start, bool stop, bool resume, bool siteList)
{
    m_cmdStartDL->setEnabled(start);
    m_mnuUpdateDL->setEnabled(start && m_engine->hasCopy());
    m_cmdStopDL->setEnabled(stop);
    m_cmdResumeDL->setEnabled(resume);
    m_lstSites->setEnabled(siteList);
}

void MainWindow::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // 1. Icons.
    if (applyWindowIcons)
        applyWindowIcons(this);
    else
        setWindowIcon(picture(QStringLiteral("product")));
    // 2, 3, 4, 5. Data folder, captions, the placeholder folder.
    const QString appData = catalogue::appDataFolder();
    setWindowTitle(localized(QStringLiteral("%1 by %2")).arg(branding::productName(), branding::companyName()));
    m_cmdWebsite->setText(QStringLiteral("Visit ") + branding::productWebsite());
    m_txtSaveAs->setText(appData + QStringLiteral("/unnamed"));
    // 6. Panel 1 as wide as the progress bar.
    m_panel1->setFixedWidth(m_progressBar1->width());
    // 7. Columns, from the lists' widths before the first layout pass.
    // The URL takes whatever width the size and state leave.
    for (int c = 0; c < 3; ++c) {
        QHeaderView *h = m_lists[c]->header();
        h->setStretchLastSection(false);
        h->setSectionResizeMode(0, QHeaderView::Stretch);

    }
    sizeColumns();
    const int sitesWidth = m_lstSites->width();
    m_lstSites->header()->setStretchLastSection(true);
    m_lstSites->header()->resizeSection(0, sitesWidth * 3 / 4);
    m_lstSites->header()->resizeSection(1, sitesWidth / 4);
    // 8. The catalogue.
    siteCatalogue()->loadSites();
    // 9. The first-run help.
    if (openHelpOnce)
        openHelpOnce();
}

void MainWindow::showEvent(QShowEvent *event)
{
    load();
    QMainWindow::showEvent(event);
    // Without a window manager a maximized state is never carried out: fill the screen.
    QTimer::singleShot(300, this, [this] {
        if (!(windowState() & Qt::WindowMaximized) || !screen())
            return;
        const QRect avail = screen()->availableGeometry();
        if (frameGeometry().width() < avail.width() / 2 || frameGeometry().height() < avail.height() / 2
            || frameGeometry().size() == QSize(toPixelsX(12000), toPixelsY(9000)))
            setGeometry(avail);
    });
}

void MainWindow::rebuildSiteList()
{
    m_lstSites->clear();
    const auto &rows = siteCatalogue()->rows();
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const auto &r : rows) {
        auto *it = new QTreeWidgetItem({r.name, localized(r.status)});
        // The catalogue's colour where it reads on this palette; Pending keeps the text colour.
        if (r.colour != 0) {
            const QColor colour = readableOn(QColor(QRgb(r.colour)), m_lstSites->palette().color(QPalette::Base));
            it->setForeground(0, colour);
            it->setForeground(1, colour);
        }
        it->setIcon(0, statusIcon(r.icon));
        it->setToolTip(0, r.url);
        items.append(it);
    }
    m_lstSites->addTopLevelItems(items);
    const int sel = siteCatalogue()->selectedRow();
    if (sel >= 0 && sel < items.size())
        m_lstSites->setCurrentItem(items[sel]);
}

void MainWindow::updateSiteRow(int row)
{
    QTreeWidgetItem *it = m_lstSites->topLevelItem(row);
    if (!it || row >= siteCatalogue()->count())
        return;
    const auto &r = siteCatalogue()->row(row);
    it->setText(0, r.name);
    it->setText(1, localized(r.status));
    it->setIcon(0, statusIcon(r.icon));
    if (row == siteCatalogue()->selectedRow())
        updateCopyCommands();
}

void MainWindow::selectSite(int row)
{
    catalogue::SiteCatalogue *cat = siteCatalogue();
    if (row < 0 || row >= cat->count())
        return;
    if (m_lstSites->topLevelItem(row) && m_lstSites->currentItem() != m_lstSites->topLevelItem(row))
        m_lstSites->setCurrentItem(m_lstSites->topLevelItem(row));
    const QString url = cat->row(row).url;
    const QString status = cat->row(row).status;
    // What was shown of the site selected before goes with it.
    if (row != cat->selectedRow())
        clearSiteView();
    m_lblSite->setText(url);
    relayout(); // a long address takes a row of its own
    m_lstSites->setToolTip(url);
    const bool ok = m_engine->selectSite(row);
    m_txtUrl->setText(m_engine->context().txtUrl);
    m_txtSaveAs->setText(m_engine->context().txtSaveAs);
    if (!ok)
        return;
    for (QToolButton *b : {m_cmdDelSite, m_cmdEdit, m_cmdStartDL})
        b->setEnabled(true);
    m_cmdResumeDL->setEnabled(m_engine->resumable(status));
    updateCopyCommands();
    m_copiedElsewhere = false;
    m_sitesStamp.clear();
    watchOtherRuns();
}

void MainWindow::updateCopyCommands()
{
    // Browse, Explore and Update need a copy to work on; without one they are not offered.
    const bool site = siteCatalogue()->selected() != nullptr;
    const bool copy = site && m_engine->hasCopy();
    m_cmdBrowse->setEnabled(copy);
    m_cmdExplore->setEnabled(copy);
    m_mnuUpdateDL->setEnabled(copy && m_cmdStartDL->isEnabled() && !m_engine->isDownloading());
}

void MainWindow::clearSiteView()
{
    m_lblSite->clear();
    m_lstSites->setToolTip(QString());
    m_progressBar1->setValue(0);
    m_progressBar1->setFormat(QString());
    m_panelEnglish.clear();
    m_panel1->clear();
    m_panel1->setToolTip(QString());
    m_statusKind = StatusKind::None;
    m_checkLine.clear();
    showStatusText();
    if (!m_engine->isDownloading())
        showPanelsIdle();
    for (int c = 0; c < 3; ++c) {
        m_failuresOnly[c]->setChecked(false); // each site starts with its whole lists
        m_view[c]->setEnabled(false);
        m_skip[c]->setEnabled(false);
        m_skip[c]->setText(localized(QStringLiteral("Skip")));
        m_skip[c]->setIcon(picture(QStringLiteral("skip")));
    }
}

void MainWindow::startClicked()
{
    const catalogue::SiteRow *row = siteCatalogue()->selected();
    // Nothing to replace, or a start the engine refuses anyway (another run holds the site).
    if (!row || row->status == QLatin1String("Pending") || m_engine->isDownloading()
        || crawl::SiteLock::heldElsewhere(catalogue::siteFolder(row->name))) {
        m_engine->start();
        return;
    }
    // Starting over replaces a copy: the user says so, or resumes it instead.
    auto *box = new QMessageBox(QMessageBox::Question, branding::productName(),
                                localized(QStringLiteral("Start copies %1 again from the start; the saved files are "
                                                         "replaced as they come in. Resume continues where it "
                                                         "stopped."))
                                    .arg(row->name),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("startQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *again = box->addButton(localized(QStringLiteral("Start again")), QMessageBox::AcceptRole);
    again->setObjectName(QStringLiteral("cmdStartAgain"));
    QPushButton *resume = nullptr;
    if (row->status == QLatin1String("Partial")) {
        resume = box->addButton(localized(QStringLiteral("Resume")), QMessageBox::ActionRole);
        resume->setObjectName(QStringLiteral("cmdResumeInstead"));
    }
    QPushButton *cancel = box->addButton(localized(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancelStart"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    const QString name = row->name;
    connect(box, &QMessageBox::finished, this, [this, box, again, resume, name] {
        // The answer holds for the site it was asked about, and only while nothing runs.
        const catalogue::SiteRow *sel = siteCatalogue()->selected();
        if (!sel || sel->name != name || m_engine->isDownloading())
            return;
        if (box->clickedButton() == again)
            m_engine->start();
        else if (resume && box->clickedButton() == resume && m_cmdResumeDL->isEnabled())
            m_engine->resume();
    });
    box->open();
}

// "Size" and "Completed" are as wide as their longest words in the current language
// ("Excluded by robots.txt", "Error 404", "999.9 KB"), so no state is cut.
void MainWindow::sizeColumns()
{
    const QFontMetrics fm(m_lists[0]->font());
    const int pad = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_lists[0]) + 12;
    int size = 0, state = 0, excluded = 0;
    for (const char *t : {"999.9 KB", "Error 404", "Error"})
        size = std::max(size, fm.horizontalAdvance(localized(QLatin1String(t), false)));
    for (const char *t : {"Yes", "No", "Skipped", "Failed"})
        state = std::max(state, fm.horizontalAdvance(localized(QLatin1String(t))));
    for (const char *t : {"Excluded by rule", "Excluded by robots.txt", "Excluded by rule (redirect)"})
        excluded = std::max(excluded, fm.horizontalAdvance(localized(QLatin1String(t))));
    // The addresses keep at least 45% of a narrow list; only the long exclusions give way.
    const int width = m_lists[0]->width() - 2 * m_lists[0]->frameWidth();
    if (width <= 0 || width - size - excluded - 2 * pad - 24 >= width * 45 / 100)
        state = std::max(state, excluded);
    // The failure's warning sign sits beside the size.
    size += style()->pixelMetric(QStyle::PM_SmallIconSize) + 6;
    for (int c = 0; c < 3; ++c) {
        QHeaderView *h = m_lists[c]->header();
        const QFontMetrics hm(h->font());
        h->resizeSection(1, std::max(size, hm.horizontalAdvance(m_models[c]->headerData(1, Qt::Horizontal).toString()) + 16) + pad);
        h->resizeSection(2, std::max(state, hm.horizontalAdvance(m_models[c]->headerData(2, Qt::Horizontal).toString()) + 16) + pad);
    }
}

void MainWindow::retranslate()
{
    sizeColumns();
    setWindowTitle(localized(QStringLiteral("%1 by %2")).arg(branding::productName(), branding::companyName()));
    applyTips();
    m_mnuUpdateDL->setToolTip(localized(QStringLiteral("Bring the selected website's copy up to date")));
    rebuildSiteList();
    for (int c = 0; c < 3; ++c) {
        updateFailureCount(c);
        m_failuresOnly[c]->setToolTip(localized(QStringLiteral("List only the entries that failed")));
        m_models[c]->retranslate();
        if (auto *dl = qobject_cast<LumDLControl *>(m_dl[c]))
            dl->retranslate();
        const int row = m_engine->queue(c)->selectedRow();
        if (m_skip[c]->isEnabled() && row >= 0)
            queueRowClicked(c, row);
        else
            m_skip[c]->setText(localized(QStringLiteral("Skip")));
    }
    m_panel1->setText(localized(m_panelEnglish, false));
    m_panel1->setToolTip(m_panel1->text());
    showStatusText();
    relayout(); // captions of another length
}

// Another run of the program (a command-line crawl) may copy the selected site: its status
// in sites.dat changes as it starts and ends, and it holds the site's lock while it runs.
// Either change shows the site as that run left it.
void MainWindow::watchOtherRuns()
{
    if (!m_otherRunTimer) {
        m_otherRunTimer = new QTimer(this);
        m_otherRunTimer->setInterval(1500);
        connect(m_otherRunTimer, &QTimer::timeout, this, [this] {
            const catalogue::SiteRow *row = siteCatalogue()->selected();
            if (!row || m_engine->isDownloading())
                return;
            const bool busy = crawl::SiteLock::heldElsewhere(catalogue::siteFolder(row->name));
            const bool ended = m_copiedElsewhere && !busy;
            m_copiedElsewhere = busy;
            const QFileInfo file(siteCatalogue()->sitesFile());
            const QString stamp = QString::number(file.lastModified().toMSecsSinceEpoch()) + QLatin1Char(':')
                                  + QString::number(file.size());
            bool statusChanged = false;
            if (stamp != m_sitesStamp) {
                m_sitesStamp = stamp;
                catalogue::SiteCatalogue onDisk;
                onDisk.loadSites();
                const int r = onDisk.findByName(row->name);
                statusChanged = r >= 0 && onDisk.row(r).status != row->status;
            }
            if (ended || statusChanged)
                refreshFromDisk();
        });
    }
    m_otherRunTimer->start();
}

void MainWindow::refreshFromDisk()
{
    if (m_engine->isDownloading())
        return;
    const catalogue::SiteRow *row = siteCatalogue()->selected();
    const QString name = row ? row->name : QString();
    siteCatalogue()->loadSites();
    for (int r = 0; r < siteCatalogue()->count(); ++r) {
        if (siteCatalogue()->row(r).name == name) {
            siteCatalogue()->setSelectedRow(-1); // selected anew: its queues are read again
            selectSite(r);
            return;
        }
    }
}

void MainWindow::queueRowClicked(int channel, int row)
{
    crawl::CrawlQueue *q = m_engine->queue(channel);
    if (row < 0 || row >= q->count())
        return;
    q->setSelectedRow(row);
    const QString &st = q->at(row).state;
    if (st == crawl::state::No) {
        m_skip[channel]->setEnabled(true);
        m_skip[channel]->setText(localized(QStringLiteral("Skip")));
        m_skip[channel]->setIcon(picture(QStringLiteral("skip")));
        m_view[channel]->setEnabled(false);
    } else if (st == crawl::state::Yes) {
        m_skip[channel]->setEnabled(false);
        m_skip[channel]->setText(localized(QStringLiteral("Skip")));
        m_skip[channel]->setIcon(picture(QStringLiteral("skip")));
        m_view[channel]->setEnabled(true);
    } else if (st == crawl::state::Skipped) {
        m_skip[channel]->setEnabled(true);
        m_skip[channel]->setText(localized(QStringLiteral("Restore")));
        m_skip[channel]->setIcon(picture(QStringLiteral("restore")));
        m_view[channel]->setEnabled(false);
    } else { // excluded: nothing to skip, nothing saved to view
        m_skip[channel]->setEnabled(false);
        m_skip[channel]->setText(localized(QStringLiteral("Skip")));
        m_skip[channel]->setIcon(picture(QStringLiteral("skip")));
        m_view[channel]->setEnabled(false);
    }
}

void MainWindow::skipClicked(int channel)
{
    m_engine->skipOrRestore(channel);
    // The button says what it does to the row now.
    queueRowClicked(channel, m_engine->queue(channel)->selectedRow());
}

void MainWindow::openEditor(bool editMode)
{
    auto *dlg = new SiteEditorDialog(siteCatalogue(), this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    applyCurrentLanguage(dlg);
    if (!dlg->load()) // edit mode with an unreadable settings file: message shown
        return;
    m_editor = dlg;
    if (!editMode) // the site just added is the one the user goes on with
        connect(dlg, &QObject::destroyed, this, [this, before = siteCatalogue()->count()] {
            const int count = siteCatalogue()->count();
            if (count > before && !m_engine->isDownloading())
                selectSite(count - 1);
        });
    if (editMode) // a changed start URL is the one the next Start uses
        connect(dlg, &QObject::destroyed, this, [this] {
            const int row = siteCatalogue()->selectedRow();
            if (row >= 0 && !m_engine->isDownloading())
                selectSite(row);
        });
    dlg->setWindowModality(editMode ? Qt::ApplicationModal : Qt::NonModal);
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
}

void MainWindow::addSite()
{
    if (m_editor) { // one editor at a time: it consumes the shared request
        m_editor->raise();
        m_editor->activateWindow();
        return;
    }
    catalogue::siteEditRequest().clear();
    openEditor(false);
}

void MainWindow::editSite()
{
    if (m_editor) {
        m_editor->raise();
        m_editor->activateWindow();
        return;
    }
    const catalogue::SiteRow *row = siteCatalogue()->selected();
    if (!row) {
        catalogue::showMessage(QStringLiteral("You must first select a site from the list."));
        return;
    }
    catalogue::SiteRow request = *row;
    request.url = m_txtUrl->text().isEmpty() ? row->url : m_txtUrl->text();
    catalogue::siteEditRequest() = catalogue::makeSiteEditRequest(request);
    openEditor(true);
}

void MainWindow::deleteSite()
{
    const int row = siteCatalogue()->selectedRow();
    if (row < 0) {
        catalogue::showMessage(QStringLiteral("You must first select a site from the list."));
        return;
    }
    const QString name = siteCatalogue()->row(row).name;
    // A crawl another program runs on this site would go on writing into it.
    qint64 holder = 0;
    if (!m_engine->isDownloading() && crawl::SiteLock::heldElsewhere(catalogue::siteFolder(name), &holder)) {
        catalogue::showMessage(QStringLiteral("The site \"%1\" is being copied by another run of the program "
                                              "(process %2).\nStop that crawl first, then delete the site.")
                                   .arg(name)
                                   .arg(holder));
        return;
    }
    // The crawl of this window runs on the selected site: it is stopped before the site goes.
    const bool crawling = m_engine->isDownloading();
    // The question names the site, so the answer is given for the right one.
    const QString text =
        localized(crawling ? QStringLiteral("The site \"%1\" is being copied now.  Stop the crawl and delete the "
                                            "site?\n\nAny downloaded files will not be deleted until you remove "
                                            "them from:\n%2")
                           : QStringLiteral("Are you sure you want to delete the site \"%1\"?\n\nAny downloaded "
                                            "files will not be deleted until you remove them from:\n%2"))
            .arg(name, catalogue::siteFolder(name) + QLatin1Char('/'));
    auto *box = new QMessageBox(QMessageBox::Question, branding::productName(), text,
                                QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("deleteQuestion"));
    box->button(QMessageBox::Cancel)->setText(localized(QStringLiteral("Cancel")));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QMessageBox> guard(box);
    connect(box, &QMessageBox::finished, this, [this, box, name] {
        // The answer applies to the row it was asked about, wherever it stands now.
        if (box->standardButton(box->clickedButton()) != QMessageBox::Ok)
            return;
        if (m_engine->isDownloading())
            m_engine->stop();
        const catalogue::SiteRow *sel = siteCatalogue()->selected();
        if (sel && sel->name == name)
            finishDelete(siteCatalogue()->selectedRow());
    });
    box->open();
}

void MainWindow::finishDelete(int row)
{
    siteCatalogue()->removeRow(row);
    for (QToolButton *b : {m_cmdEdit, m_cmdDelSite, m_cmdBrowse, m_cmdExplore, m_cmdStartDL, m_cmdStopDL,
                           m_cmdResumeDL})
        b->setEnabled(false);
    m_mnuUpdateDL->setEnabled(false);
    for (int c = 0; c < 3; ++c)
        m_engine->queue(c)->clear();
    siteCatalogue()->saveSites();
    clearSiteView();
    m_txtUrl->clear();
    if (m_otherRunTimer)
        m_otherRunTimer->stop();
}

void MainWindow::relayout()
{
    if (isMinimized())
        return;
    const QSize outer = frameGeometry().size();
    // The rows of frames end where the area under the menu ends (above the status line):
    // the design's rule keeps 1200 twips for a caption and a menu bar that the outer
    // height holds, which here would stay an empty band under the lists.
    const int area = toTwipsY(centralWidget()->height());
    m_layout = layoutMainWindow(m_layout, toTwipsX(outer.width()), area - 60 + 1200);
    applyLayout(m_layout);
}

void MainWindow::applyLayout(const MainLayout &l)
{
    m_layout = l;
    setGeometryTwips(m_frmWebsites, l.frmWebsites, this);
    setGeometryTwips(m_frame2, l.frame2, this);
    setGeometryTwips(m_frame3, l.frame3, this);
    const QRect buttons[3] = {QRect(120, 240, 915, 855), QRect(1080, 240, 915, 855), QRect(2040, 240, 915, 855)};
    QToolButton *top[3][3] = {{m_cmdAddSite, m_cmdDelSite, m_cmdEdit},
                              {m_cmdStartDL, m_cmdStopDL, m_cmdResumeDL},
                              {m_cmdBrowse, m_cmdExplore, nullptr}};
    for (auto &group : top)
        for (int i = 0; i < 3; ++i)
            if (group[i]) {
                setGeometryTwips(group[i], buttons[i], this);
                // A longer caption (a translation) is shown in the plain face rather than cut.
                QFont f = windowFont(true);
                f.setBold(QFontMetrics(f).horizontalAdvance(group[i]->text()) + 6 <= group[i]->width());
                group[i]->setFont(f);
            }
    setGeometryTwips(m_cmdWebsite, l.cmdWebsite, this);
    // A narrow window keeps the whole address readable in the plain face.
    {
        QFont f = windowFont(true);
        f.setBold(QFontMetrics(f).horizontalAdvance(m_cmdWebsite->text()) + 8 <= m_cmdWebsite->width());
        m_cmdWebsite->setFont(f);
    }
    setGeometryTwips(m_frame1, l.frame1, this);
    setGeometryTwips(m_lstSites, l.lstSites, this);
    placeCrawlStatus();
    setGeometryTwips(m_progressBar1, l.progressBar1, this);
    setGeometryTwips(m_statusBar1, l.statusBar1, this);
    // The panel's text needs more height than the design gave the strip: the strip grows
    // upwards into the bar above it, so its text is never cut at the bottom.
    const int stripNeeds = m_statusBar1->sizeHint().height();
    if (const int missing = stripNeeds - m_statusBar1->height(); missing > 0) {
        const QRect strip = m_statusBar1->geometry();
        m_statusBar1->setGeometry(strip.x(), strip.bottom() + 1 - stripNeeds, strip.width(), stripNeeds);
        const QRect bar = m_progressBar1->geometry();
        m_progressBar1->setGeometry(bar.x(), bar.y(), bar.width(),
                                    std::max(8, std::min(bar.height(), m_statusBar1->y() - bar.y())));
    }
    if (m_loaded)
        m_panel1->setFixedWidth(toPixelsX(l.panel1Width));
    // The URL label may use the width of the list below it, so long addresses stay readable.
    setGeometryTwips(m_lblSite, QRect(l.lblSite.topLeft(), QSize(std::max(l.lblSite.width(), l.lists[0].width()),
                                                                    l.lblSite.height())), this);
    for (int c = 0; c < 3; ++c) {
        setGeometryTwips(m_frames[c], l.frames[c], this);
        setGeometryTwips(m_lists[c], l.lists[c], this);
        // "Failures only" sits above the list's right end, where the frame's top row is free.
        const QRect list = m_lists[c]->geometry();
        const int w = m_failuresOnly[c]->sizeHint().width();
        m_failuresOnly[c]->setGeometry(list.right() - w, list.top() - m_failuresOnly[c]->sizeHint().height() - 2, w,
                                       m_failuresOnly[c]->sizeHint().height());
        setGeometryTwips(m_view[c], l.view[c], this);
        setGeometryTwips(m_skip[c], l.skip[c], this);
        setGeometryTwips(m_dl[c], l.dl[c], this);
        if (c > 0) {
            setGeometryTwips(m_checks[c - 1], l.checks[c], this);
            // A longer caption (a translation) takes the room beside it.
            QCheckBox *chk = m_checks[c - 1];
            chk->resize(std::max(chk->width(), chk->sizeHint().width()), chk->height());
        }
        // View and Skip as wide as their longest caption ("Restore" in some languages is
        // long): the list gives up the width.
        int need = 0;
        for (QToolButton *b : {m_view[c], m_skip[c]})
            need = std::max(need, b->sizeHint().width());
        {
            const QString shown = m_skip[c]->text();
            m_skip[c]->setText(localized(QStringLiteral("Restore")));
            need = std::max(need, m_skip[c]->sizeHint().width());
            m_skip[c]->setText(localized(QStringLiteral("Skip")));
            need = std::max(need, m_skip[c]->sizeHint().width());
            m_skip[c]->setText(shown);
        }
        if (const int grow = need - m_view[c]->width(); grow > 0) {
            const int gap = m_skip[c]->x() - m_view[c]->geometry().right();
            const int right = m_skip[c]->geometry().right();
            m_skip[c]->setGeometry(right + 1 - need, m_skip[c]->y(), need, m_skip[c]->height());
            m_view[c]->setGeometry(m_skip[c]->x() - gap - need, m_view[c]->y(), need, m_view[c]->height());
            QRect list = m_lists[c]->geometry();
            list.setRight(m_view[c]->x() - 4);
            m_lists[c]->setGeometry(list);
        }
        fitChannelFrame(c);
    }
    if (m_loaded) {
        sizeColumns();
        // The status column as wide as its longest word; the name takes the rest.
        int status = m_lstSites->header()->fontMetrics().horizontalAdvance(m_lstSites->headerItem()->text(1));
        for (const char *t : {"Pending", "Partial", "Complete", "Error"})
            status = std::max(status, m_lstSites->fontMetrics().horizontalAdvance(localized(QLatin1String(t))));
        status += 16;
        // The list's own width: its viewport follows only at the next layout pass.
        const int room = m_lstSites->width() - 2 * m_lstSites->frameWidth();
        m_lstSites->header()->resizeSection(0, std::max(room / 2, room - status));
    }
}

// The design keeps a row between a channel's title and its list for the check boxes, and a
// margin under its panel. Here the list takes both bands: "Failures only" sits under View
// and Skip, the other check box (or the site's address) in the title's row. Only what does
// not fit there takes a row under the title, as designed.
void MainWindow::fitChannelFrame(int c)
{
    QGroupBox *f = m_frames[c];
    QStyleOptionGroupBox opt;
    opt.initFrom(f);
    opt.text = f->title();
    opt.lineWidth = 1;
    opt.textAlignment = f->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label = f->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, f);
    const QRect box = f->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, f);
    QRect list = m_lists[c]->geometry();
    QWidget *view = m_view[c];
    QWidget *skip = m_skip[c];
    QCheckBox *failures = m_failuresOnly[c];
    QWidget *caption = c > 0 ? static_cast<QWidget *>(m_checks[c - 1]) : static_cast<QWidget *>(m_lblSite);
    const QSize failuresSize = failures->sizeHint();
    const int panelTop = box.bottom() - 5 - m_dl[c]->height();
    const int titleTop = std::max(box.top(), label.bottom()) + 8; // the frame's line runs under the title
    const int rowTop = titleTop - 2;                                // a row of its own under the title

    // Places the list from `top` down to the panel, View and Skip beside its top, and tells
    // whether the filter fits under them.
    auto placeList = [&](int top) {
        const int shift = list.top() - top;
        list.setTop(top);
        list.setBottom(std::max(top, panelTop - 5));
        for (QWidget *b : {view, skip})
            b->move(b->x(), b->y() - shift);
        return failuresSize.width() <= skip->geometry().right() - view->x() + 1
            && std::max(view->geometry().bottom(), skip->geometry().bottom()) + 4 + failuresSize.height()
                   <= list.bottom();
    };
    auto inTitleRow = [&label](QWidget *w, int x, int width) {
        const int h = w->sizeHint().height();
        w->setGeometry(x, std::max(0, label.center().y() - h / 2), std::max(0, width), h);
    };
    const int x = label.right() + 12;
    const int captionWidth = c > 0 ? std::max(caption->width(), caption->sizeHint().width()) : caption->sizeHint().width();
    bool besideButtons = placeList(titleTop);
    // Where the filter does not fit under the buttons it ends the title's row.
    const int rowEnd = besideButtons ? list.right() : list.right() - failuresSize.width() - 8;
    const bool ownRow = x + captionWidth > rowEnd;
    int top = titleTop;
    if (ownRow) {
        caption->setGeometry(list.left(), rowTop, c > 0 ? captionWidth : std::max(0, rowEnd - list.left()),
                             caption->sizeHint().height());
        top = std::max(titleTop, caption->geometry().bottom() + 4);
        besideButtons = placeList(top);
    } else {
        inTitleRow(caption, x, c > 0 ? captionWidth : rowEnd - x);
    }
    if (besideButtons) {
        const QRect under(view->x(), std::max(view->geometry().bottom(), skip->geometry().bottom()) + 4,
                          skip->geometry().right() - view->x() + 1, failuresSize.height());
        failures->setGeometry(under.right() + 1 - failuresSize.width(), under.top(), failuresSize.width(),
                              failuresSize.height());
    } else if (ownRow) {
        failures->setGeometry(list.right() + 1 - failuresSize.width(),
                              caption->geometry().center().y() - failuresSize.height() / 2, failuresSize.width(),
                              failuresSize.height());
    } else {
        inTitleRow(failures, list.right() + 1 - failuresSize.width(), failuresSize.width());
    }
    m_lists[c]->setGeometry(list);
    m_dl[c]->move(m_dl[c]->x(), panelTop);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    relayout();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A link scan in progress polls this flag and ends.
    m_engine->state().isDownloading = false;
    QCoreApplication::processEvents();
    event->accept();
    if (m_editor)
        m_editor->close();
    Q_EMIT closed();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible())
            w->close();
    if (endProcess)
        endProcess();
    else
        QCoreApplication::quit();
}

} // namespace ui
