#pragma once
// The main window "Form1": the site catalogue on the left, one panel per download channel
// on the right, three button groups along the top, the menus, the layout on resize, the
// add / edit / delete commands, site selection and the queue lists' row click and Skip.
#include "ui/mainlayout.h"
#include "ui/siteeditor.h"

#include <QMainWindow>
#include <QHash>
#include <QPointer>
#include <array>
#include <functional>

class QAction;
class QTimer;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStatusBar;
class QToolButton;
class QTreeView;
class QTreeWidget;

namespace catalogue {
class SiteCatalogue;
}
namespace engine {
class CrawlEngine;
class CopyCheckJob;
struct CopyReport;
}

namespace ui {

class QueueModel;
class QueueFilter;

// Shows the engine's messages as message boxes with the application's title.
void installMessageBoxes(QWidget *parent);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Creates its own catalogue and engine.
    explicit MainWindow(QWidget *parent = nullptr);
    // Works on the given engine (and its catalogue); the window does not own them.
    explicit MainWindow(engine::CrawlEngine *engine, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Seams completed by the desktop start-up. Each may stay empty.
    std::function<void(QWidget *)> applyWindowIcons; // startup step 1; default: product icon
    std::function<void()> openHelpOnce;              // startup's first-run help
    std::function<void()> openHelp;                  // "View Help"
    std::function<void()> openAbout;                 // "About this software"
    std::function<void()> openWebsite;               // cmdWebsite
    std::function<void()> openLanguages;             // "Change Languages"
    std::function<void()> endProcess;                // after closing; default: quit the event loop

    // The start-up steps (icons, captions, columns, catalogue, first-run help). Runs once;
    // showing the window runs it when nobody did before.
    void load();
    bool isLoaded() const { return m_loaded; }

    engine::CrawlEngine *engine() const { return m_engine; }
    catalogue::SiteCatalogue *siteCatalogue() const;
    SiteEditorDialog *siteEditor() const { return m_editor; }

    // Site selection, as a click on catalogue row `row`.
    void selectSite(int row);
    // The row click of channel `channel`'s queue list.
    void queueRowClicked(int channel, int row);

    // The layout for the current size (twips conversion included); exposed for tests.
    const MainLayout &currentLayout() const { return m_layout; }
    void applyLayout(const MainLayout &layout);
    // Twips <-> pixels at the screen's logical DPI.
    int toPixelsX(int twips) const;
    int toPixelsY(int twips) const;
    int toTwipsX(int pixels) const;
    int toTwipsY(int pixels) const;

    QToolButton *viewButton(int channel) const { return m_view[channel]; }
    QToolButton *skipButton(int channel) const { return m_skip[channel]; }
    QCheckBox *downloadCheck(int index) const { return m_checks[index]; } // chkDownload(0..1)
    QTreeView *queueList(int channel) const { return m_lists[channel]; }
    QueueModel *queueModel(int channel) const { return m_models[channel]; }
    // What the list shows of the model: all rows, or only the failed ones.
    QueueFilter *queueFilter(int channel) const { return m_filters[channel]; }
    // "Failures only (N)" above each list.
    QCheckBox *failuresOnlyCheck(int channel) const { return m_failuresOnly[channel]; }
    // The window's status line: done of known, bytes, rate, time left; the summary at the end.
    QLabel *crawlStatusLabel() const { return m_crawlStatus; }
    QProgressBar *siteProgressBar() const { return m_progressBar1; }
    // "Check Selected Website Copy": reads the copy off the window's thread and shows what
    // it found. The window holding the last report (objectName "frmCheckCopy"), if any.
    void checkSelectedCopy();
    QWidget *checkReportWindow() const { return m_checkReport; }
    QWidget *downloadControl(int channel) const { return m_dl[channel]; }

    // Shows every text the window makes itself (statuses, states, counts, the status line,
    // the channel panels, tooltips) in the language just chosen.
    Q_INVOKABLE void retranslate();
    // Start: a site that has a copy asks first whether to start over or resume.
    void startClicked();
    // The site list, the selected site's queues and commands read again from disk when the
    // site's copy changed outside this window (a command-line crawl started or ended).
    void refreshFromDisk();

Q_SIGNALS:
    void browseRequested();
    void exploreRequested();
    void viewRequested(int channel);
    // The window has closed: the other windows close with it.
    void closed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void buildMenus();
    void connectEngine();
    void rebuildSiteList();
    void updateSiteRow(int row);
    void relayout();
    void addSite();
    void editSite();
    void deleteSite();
    void finishDelete(int row);
    void skipClicked(int channel);
    void setCrawlEnabling(bool start, bool stop, bool resume, bool siteList);
    void updateCopyCommands();
    void sizeColumns();
    void clearSiteView();
    void watchOtherRuns();
    void applyTips();
    void showStatusText();
    bool eventFilter(QObject *watched, QEvent *event) override;
    QToolButton *makeButton(QWidget *parent, const QString &name, const QString &caption, const QString &icon,
                            bool bold);
    void openEditor(bool editMode);
    void showStats();
    void showPanelsIdle();
    void showCrawlEnd(const QString &how);
    void updateFailureCount(int channel);
    void applyPaletteColours();
    void startCopyCheck(bool afterCrawl);
    void showCheckReport(const QString &name, const engine::CopyReport &report);
    void placeCrawlStatus();
    void fitChannelFrame(int channel);
    int sourceRow(int channel, const QModelIndex &viewIndex) const;

    engine::CrawlEngine *m_engine = nullptr;
    bool m_ownsEngine = false;
    bool m_loaded = false;
    MainLayout m_layout;

    QGroupBox *m_frmWebsites = nullptr, *m_frame2 = nullptr, *m_frame3 = nullptr, *m_frame1 = nullptr;
    std::array<QGroupBox *, 3> m_frames{};
    QToolButton *m_cmdAddSite = nullptr, *m_cmdDelSite = nullptr, *m_cmdEdit = nullptr;
    QToolButton *m_cmdStartDL = nullptr, *m_cmdStopDL = nullptr, *m_cmdResumeDL = nullptr;
    QAction *m_mnuUpdateDL = nullptr; // Update: enabled with Start when the site has a copy
    QToolButton *m_cmdBrowse = nullptr, *m_cmdExplore = nullptr, *m_cmdWebsite = nullptr;
    QTreeWidget *m_lstSites = nullptr;
    QProgressBar *m_progressBar1 = nullptr;
    QStatusBar *m_statusBar1 = nullptr;
    QLabel *m_panel1 = nullptr;
    QLabel *m_lblSite = nullptr;
    std::array<QTreeView *, 3> m_lists{};
    std::array<QueueModel *, 3> m_models{};
    std::array<QueueFilter *, 3> m_filters{};
    std::array<QCheckBox *, 3> m_failuresOnly{};
    QLabel *m_crawlStatus = nullptr;
    std::array<QToolButton *, 3> m_view{};
    std::array<QToolButton *, 3> m_skip{};
    std::array<QCheckBox *, 2> m_checks{}; // "Download Images", "Download Others"
    std::array<QWidget *, 3> m_dl{};
    QLineEdit *m_txtUrl = nullptr, *m_txtSaveAs = nullptr;
    QPointer<SiteEditorDialog> m_editor;
    QPointer<engine::CopyCheckJob> m_checkJob;
    QPointer<QWidget> m_checkProgress;
    QPointer<QWidget> m_checkReport;
    // The buttons' menu items follow their enabled state.
    QHash<QObject *, QAction *> m_buttonActions;
    struct Tip {
        QToolButton *button;
        QString english; // empty: the menu item's text
        QAction *action;
    };
    QList<Tip> m_tips;
    // The status line as the engine worded it (English), shown in the current language.
    enum class StatusKind { None, Running, Ended, Failed };
    StatusKind m_statusKind = StatusKind::None;
    QString m_statusHow;         // "Stopped", "Complete", "Halted"
    QStringList m_statusLines;   // the summary's lines
    QStringList m_statusDetails; // the tooltip's lines
    QString m_checkLine;         // the check's counts after a crawl
    QString m_panelEnglish;
    // Another run of the program copying the selected site (polled; -1 unknown).
    QTimer *m_otherRunTimer = nullptr;
    bool m_copiedElsewhere = false;
    QString m_sitesStamp; // sites.dat's time and size when last compared
};

} // namespace ui
