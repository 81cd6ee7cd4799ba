/*
 * Drives the real main window over a catalogue of four small sites written to disk before each
 * test. Tests select sites, press buttons or emit the engine's signals by hand, then read back
 * widgets, queues, files and recorded messages, so most crawl endings are played without any
 * network. Where a crawl must really run, the site is pointed at a local server that never
 * answers. Queue lists show their changes with a delay, so tests either flush the model or wait.
 * Questions to the user open without blocking, which lets a test find the box by name and press
 * its buttons.
 */
#include "branding.h"
#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitecatalogue.h"
#include "crawl/engine/crawlengine.h"
#include "pages/localnaming.h"
#include "testsupport.h"
#include "desktop/settings.h"
#include "localization/languages.h"
#include "ui/localizewindow.h"
#include "ui/mainwindow.h"
#include "ui/dlcontrolwidget.h"
#include "ui/startup.h"
#include "ui/queuemodel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QSysInfo>
#include <QTcpServer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

namespace {
// Creates the parent folders first, so a site's folder comes into being with its first file. A
// failed check in here returns from this helper only; the calling test is marked as failed but
// runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// The marker for a file that can't be opened keeps a missing file apart from an empty one when
// contents are compared.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// The leading slash lets it be appended straight to a site's folder.
const QString data = QStringLiteral("/data.dat");
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
    QStringList m_messages;
    // Built anew by init() for each test and deleted by cleanup(), so no selection or queue
    // carries over from one test to the next.
    ui::MainWindow *m_win = nullptr;

    QToolButton *button(const char *name) { return m_win->findChild<QToolButton *>(QLatin1String(name)); }
    QAction *action(const char *name) { return m_win->findChild<QAction *>(QLatin1String(name)); }
    // The catalogue's site at `url` is served by `server` from now on.
    void moveSite(const QByteArray &url, const QTcpServer &server)
    {
        // Changes the address in the sites file itself and reloads the catalogue. A site has to be
        // selected after this call for the engine to get the new address.
        QByteArray sites = readAll(m_win->siteCatalogue()->sitesFile());
        sites.replace(url, "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/");
        writeFile(m_win->siteCatalogue()->sitesFile(), sites);
        m_win->siteCatalogue()->loadSites();
    }
    // Gives one digit per button, in the order of the list below. For example, 11101011 means that
    // Start and Resume are off and the others are on, which is the state during a crawl.
    QString enabling()
    {
        QString s;
        for (const char *n : {"cmdAddSite", "cmdDelSite", "cmdEdit", "cmdStartDL", "cmdStopDL", "cmdResumeDL",
                              "cmdBrowse", "cmdExplore"})
            s += button(n)->isEnabled() ? '1' : '0';
        return s;
    }

private Q_SLOTS:
    // The files have to be in place before load() reads them. The message handler is set after
    // load(), so m_messages holds only what the test itself brings about.
    void init()
    {
        m_messages.clear();
        QDir(catalogue::appDataFolder()).removeRecursively();
        const QString root = catalogue::appDataFolder();
        // Each record is name, status and URL, with 1 for pending, 2 for partial and 3 for
        // complete. The order fixes the row numbers used throughout: Part is 0, Done is 1, New is
        // 2 and Gone is 3.
        writeFile(root + "/sites.dat", "Part|2|http://example.com/\r\n\r\nDone|3|http://done.example/\r\n\r\n"
                                       "New|1|http://new.example/\r\n\r\nGone|3|http://gone.example/\r\n\r\n");
        for (const char *n : {"Part", "Done", "New", "Gone"})
            writeFile(catalogue::siteFolder(n) + data, "0|0|0|0|0|0|1|2||\r\n");
        // The first field picks the channel, counted from 1: two pages for queue 0, one image for
        // queue 1 and one other file for queue 2. Then come the URL, the size and the state.
        const QByteArray queues("1|example.com/|1 KB|Yes|1\r\n1|example.com/a.htm||No|1\r\n"
                                "2|example.com/x.gif||Skipped|5\r\n3|example.com/f.zip||No|12\r\n");
        // Only Part and Done get this file. Gone is listed as complete without it, which is the
        // case where the resume data can't be loaded.
        writeFile(catalogue::siteFolder("Part") + "/data2.dat", queues);
        writeFile(catalogue::siteFolder("Done") + "/data2.dat", queues);
        m_win = new ui::MainWindow;
        // Closing the window calls this hook. The empty one keeps a close from ending the test
        // program.
        m_win->endProcess = [] {};
        m_win->load();
        catalogue::setMessageHandler([this](const QString &t) { m_messages << t; });
    }
    // Deleting the window here also covers tests that returned early on a failed check.
    void cleanup()
    {
        delete m_win;
        m_win = nullptr;
    }

    void startupState()
    {
        QCOMPARE(m_win->objectName(), QStringLiteral("Form1"));
        QVERIFY(m_win->windowTitle().contains(" by "));
        QVERIFY(button("cmdWebsite")->text().startsWith("Visit "));
        // With no site selected only Add is on.
        QCOMPARE(enabling(), QStringLiteral("10000000"));
        QCOMPARE(button("cmdAddSite")->toolTip(), QStringLiteral("Add a website (Ctrl+N)")); // names its key
        QCOMPARE(button("cmdAddSite")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        auto *sites = m_win->findChild<QTreeWidget *>("lstSites");
        QCOMPARE(sites->topLevelItemCount(), 4);
        QCOMPARE(sites->topLevelItem(0)->foreground(0).color(), QColor(192, 0, 0));
        QCOMPARE(sites->headerItem()->text(0), QStringLiteral("Site"));
        // The sites are listed after loading, but queue rows appear only once a site is selected.
        for (int c = 0; c < 3; ++c)
            QCOMPARE(m_win->queueModel(c)->rowCount(), 0);
        QCOMPARE(m_win->queueModel(1)->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Image"));
        QVERIFY(action("mnuLanguages")->isVisible());
        QVERIFY(action("mnuChangeLanguages"));
        QVERIFY(m_win->downloadCheck(0)->isChecked());
        QCOMPARE(m_win->downloadCheck(1)->text(), QStringLiteral("Download Others"));
        QCOMPARE(m_win->downloadControl(2)->objectName(), QStringLiteral("DL2"));
    }

    // However a crawl ends, the channel panels say what they said before it began: the last
    // transfer's "Downloading /missing2.html (335 Bytes of 335 Bytes)" would read as work
    // still going on. Choosing another site does the same.
    void panelsAreIdleOnceTheCrawlEnds_data()
    {
        QTest::addColumn<int>("end");
        QTest::newRow("finished") << 0;
        QTest::newRow("stopped") << 1;
        QTest::newRow("failed") << 2;
        QTest::newRow("halted") << 3;
        QTest::newRow("another site chosen") << 4;
    }
    // The signals are emitted by hand, so each of the five endings can be played in turn without a
    // transfer. The panels are checked once while busy, to prove that there was something to
    // clear.
    void panelsAreIdleOnceTheCrawlEnds()
    {
        QFETCH(int, end);
        m_win->selectSite(0);
        // Collects what one channel's panel shows: its three texts and the value of its progress
        // bar.
        auto panels = [this](int c) {
            auto *dl = qobject_cast<LumDLControl *>(m_win->downloadControl(c));
            return QStringList{dl->panelText(1), dl->panelText(2), dl->panelText(3),
                               QString::number(dl->progressBar()->value())};
        };
        // Choosing another site is played without a crawl, because the site list is disabled while
        // one runs.
        if (end != 4)
            Q_EMIT m_win->engine()->crawlStarted();
        for (int c = 0; c < 3; ++c)
            Q_EMIT m_win->engine()->transfers(c)->displayChanged(
                50, "example.com/missing2.html", "Downloading", "/missing2.html (335 Bytes of 335 Bytes)");
        for (int c = 0; c < 3; ++c)
            QCOMPARE(panels(c), (QStringList{"example.com/missing2.html", "Downloading",
                                             "/missing2.html (335 Bytes of 335 Bytes)", "50"}));
        // One more, held back by the panels' 50 ms pace when the crawl ends.
        Q_EMIT m_win->engine()->transfers(0)->displayChanged(60, "example.com/late.html", "Downloading", "");
        switch (end) {
        case 0: Q_EMIT m_win->engine()->crawlFinished(); break;
        case 1: Q_EMIT m_win->engine()->crawlStopped(); break;
        case 2: Q_EMIT m_win->engine()->crawlFailed("the server refused the connection"); break;
        case 3: Q_EMIT m_win->engine()->crawlHalted("the disk is full"); break;
        default: m_win->selectSite(1); break;
        }
        // The wait is longer than the pace, so a late.html report that was still pending would
        // have been shown by now and would fail the comparison below.
        QTest::qWait(80); // a report held back by the panels' 50 ms pace does not come back
        for (int c = 0; c < 3; ++c)
            QCOMPARE(panels(c), (QStringList{"File", "Action", "Downloaded", "0"}));
    }

    // Triggering a menu item must act as a click on its button, and must do nothing while that
    // button is off. The spies count the clicks that really reach the buttons.
    void menuItemsFollowTheirButtons()
    {
        QSignalSpy stop(button("cmdStopDL"), &QToolButton::clicked);
        action("mnuStopDL")->trigger(); // Stop is disabled: nothing happens
        QCOMPARE(stop.count(), 0);
        // An item is offered exactly when its button is.
        auto items = [this] {
            // Lists the items in the same order as enabling() lists the buttons, so the two
            // strings can be compared digit by digit.
            QString s;
            for (const char *n : {"mnuAddSite", "mnuDelSite", "mnuEditSite", "mnuStartDL", "mnuStopDL",
                                  "mnuResumeDL", "mnuBrowse", "mnuExplore"})
                s += action(n)->isEnabled() ? '1' : '0';
            return s;
        };
        QCOMPARE(items(), enabling());
        QSignalSpy del(button("cmdDelSite"), &QToolButton::clicked);
        // No site is selected yet, so Delete is off and the trigger must not reach the button.
        action("mnuDelSite")->trigger();
        QCOMPARE(del.count(), 0);
        m_win->selectSite(0);
        QCOMPARE(items(), enabling());
        Q_EMIT m_win->engine()->crawlStarted();
        QCOMPARE(items(), enabling());
        Q_EMIT m_win->engine()->crawlStopped();
        QCOMPARE(items(), enabling());
        // Selecting a site turns Delete on, so the same trigger now gets through and raises the
        // question.
        m_win->selectSite(2);
        QCOMPARE(items(), enabling());
        action("mnuDelSite")->trigger();
        QCOMPARE(del.count(), 1);
        auto *box = m_win->findChild<QMessageBox *>("deleteQuestion");
        QVERIFY(box);
        // Cancel answers the question, so the site stays in the catalogue.
        box->button(QMessageBox::Cancel)->click();
    }

    void siteSelection_data()
    {
        // The digits in the enabling column follow the order of enabling(). The sixth one, Resume,
        // is what sets a partial site apart from a complete one.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("enabling");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("update"); // a copy to update
        QTest::newRow("partial enables resume") << 0 << "11110111" << 2 << true;
        QTest::newRow("complete loads queues, no resume") << 1 << "11110011" << 2 << true;
        // Nothing to browse or explore before a copy exists.
        QTest::newRow("pending leaves queues") << 2 << "11110000" << 0 << false;
    }

    // The lists belong to the selected site: a pending site after a crawled one shows none.
    void pendingSiteAfterACrawledOneShowsEmptyLists()
    {
        // The crawled site has to be shown first, since the lists start out empty and would pass
        // the check without it.
        m_win->selectSite(1);
        m_win->queueModel(0)->flush();
        QCOMPARE(m_win->queueModel(0)->rowCount(), 2);
        m_win->selectSite(2);
        // Applies any waiting row changes now, so that the zero rows below are not just rows that
        // have yet to appear.
        m_win->queueModel(0)->flush();
        for (int c = 0; c < 3; ++c)
            QCOMPARE(m_win->queueModel(c)->rowCount(), 0);
    }

    void shortcuts_data()
    {
        // Each row names a command, its key and the menu it belongs to. New, Delete and
        // HelpContents are Qt's standard keys, whose actual binding depends on the platform.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("mnemonicMenu");
        QTest::newRow("add") << "mnuAddSite" << QKeySequence(QKeySequence::New) << "mnuFile";
        QTest::newRow("delete") << "mnuDelSite" << QKeySequence(QKeySequence::Delete) << "mnuFile";
        QTest::newRow("edit") << "mnuEditSite" << QKeySequence(Qt::CTRL | Qt::Key_E) << "mnuFile";
        QTest::newRow("quit") << "mnuExit" << QKeySequence(Qt::CTRL | Qt::Key_Q) << "mnuFile";
        QTest::newRow("start") << "mnuStartDL" << QKeySequence(Qt::Key_F5) << "mnuDownloading";
        QTest::newRow("stop") << "mnuStopDL" << QKeySequence(Qt::Key_Escape) << "mnuDownloading";
        QTest::newRow("resume") << "mnuResumeDL" << QKeySequence(Qt::SHIFT | Qt::Key_F5) << "mnuDownloading";
        QTest::newRow("update") << "mnuUpdateDL" << QKeySequence(Qt::CTRL | Qt::Key_U) << "mnuDownloading";
        QTest::newRow("browse") << "mnuBrowse" << QKeySequence(Qt::CTRL | Qt::Key_B) << "mnuBrowsing";
        QTest::newRow("explore") << "mnuExplore" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E) << "mnuBrowsing";
        QTest::newRow("help") << "mnuViewHelp" << QKeySequence(QKeySequence::HelpContents) << "mnuHelp";
    }
    void shortcuts()
    {
        QFETCH(QString, item);
        QFETCH(QKeySequence, key);
        QFETCH(QString, mnemonicMenu);
        QAction *a = m_win->findChild<QAction *>(item);
        QVERIFY(a);
        QCOMPARE(a->shortcut(), key);
        // The ampersand marks the letter that works with Alt. A menu title must have it on its
        // first letter, a command may have it on another.
        QVERIFY2(a->text().contains('&'), qPrintable(a->text()));
        QVERIFY(m_win->findChild<QAction *>(mnemonicMenu)->text().startsWith('&'));
        // No two commands share a key.
        int sharing = 0;
        // The search finds the command itself as well, so a count of 1 means that no other action
        // has the key. Qt treats a key shared by two enabled actions as ambiguous and triggers
        // neither.
        for (QAction *other : m_win->findChildren<QAction *>())
            sharing += other->shortcut() == key ? 1 : 0;
        QCOMPARE(sharing, 1);
    }

    // Sends real key presses rather than triggering the actions, which shows that the shortcuts
    // are connected to the window.
    void keysRunTheirCommands()
    {
        m_win->show();
        QApplication::setActiveWindow(m_win);
        // Window shortcuts fire only in the active window, so the keys must wait until the window
        // has become active.
        QVERIFY(QTest::qWaitForWindowActive(m_win));
        QTest::keyClick(m_win, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(m_win->siteEditor());
        QVERIFY(!m_win->siteEditor()->editMode());
        m_win->siteEditor()->close();
        QTRY_VERIFY(!m_win->siteEditor());
        // Delete with no site selected says so; with one, it asks.
        QApplication::setActiveWindow(m_win);
        // Delete is off until a site is selected, and the key of a disabled action does nothing.
        m_win->selectSite(2);
        QTest::keyClick(m_win, Qt::Key_Delete);
        auto *box = m_win->findChild<QMessageBox *>("deleteQuestion");
        QVERIFY(box);
        box->button(QMessageBox::Cancel)->click();
        QCOMPARE(m_win->siteCatalogue()->count(), 4);
    }

    void savedLanguageIsAppliedAtStart()
    {
        // Translations are read from the source tree, which the test run names in TB_SOURCE_DIR.
        localization::languageEngine().setProgramFolder(qEnvironmentVariable("TB_SOURCE_DIR") + "/resources");
        // The language setting and the language engine outlast the window. The guard puts both
        // back even when a check below returns early, so later tests still find English texts.
        const auto restore = qScopeGuard([this] {
            desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection, desktop::keys::language,
                                     QString());
            ui::changeLanguage(m_win, QStringLiteral("English")); // the next tests read English
        });
        ui::applySavedLanguage(m_win); // nothing chosen: the window stays as built
        QCOMPARE(action("mnuFile")->text(), QStringLiteral("&File"));
        // The saved setting alone changes nothing on the window; the next call reads it and
        // translates the texts.
        desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection, desktop::keys::language,
                                 QStringLiteral("Deutsch"));
        ui::applySavedLanguage(m_win);
        QCOMPARE(action("mnuFile")->text(), QStringLiteral("&Datei")); // translated, mnemonic kept
    }

    void crawlEndShowsASummary()
    {
        // Selecting Done gives the summary a site folder to name in its tooltip.
        m_win->selectSite(1);
        // No transfer has run, so the summary has to report 0 copied pages.
        Q_EMIT m_win->engine()->crawlFinished();
        const QString text = m_win->crawlStatusLabel()->text();
        QVERIFY2(text.startsWith("Complete: Copied 0 pages"), qPrintable(text));
        QVERIFY2(m_win->crawlStatusLabel()->toolTip().contains(catalogue::siteFolder("Done")),
                 qPrintable(m_win->crawlStatusLabel()->toolTip()));
        // The bar writes the figure the panel shows.
        Q_EMIT m_win->engine()->progressChanged(35.26f, "Site Progress: 35.26%");
        // The bar counts in tenths of a percent: 35.26 becomes 352.6, which rounds to 353 and
        // reads as 35.3 %.
        QCOMPARE(m_win->siteProgressBar()->value(), 353);
        QCOMPARE(m_win->siteProgressBar()->text(), QStringLiteral("35.3 %"));
    }

    // Check reads the copy off the window's thread and shows what it found; after a crawl
    // its counts join the summary.
    void checkCommandListsWhatTheCopyLacks()
    {
        m_win->selectSite(1);
        const crawl::CrawlContext &ctx = m_win->engine()->context();
        // Asks the program where the start page is saved, so the check will look for it in that
        // same place.
        const QString start = pages::getLocalPath(ctx, ctx.txtUrl);
        // The page names two files, but only pic.gif is written below. That leaves a.htm as the
        // one missing target that the report has to list.
        writeFile(start, "<html><body><a href=\"a.htm\">a</a> <img src=\"pic.gif\"></body></html>");
        writeFile(QFileInfo(start).path() + "/pic.gif", "GIF89a");
        action("mnuCheckCopy")->trigger();
        // The report arrives only after the reading off the window's thread is done, so the window
        // has to be waited for.
        QTRY_VERIFY(m_win->checkReportWindow());
        QWidget *report = m_win->checkReportWindow();
        QCOMPARE(report->objectName(), QStringLiteral("frmCheckCopy"));
        const QString summary = report->findChild<QLabel *>("lblCheckSummary")->text();
        QVERIFY2(summary.contains("1 leads nowhere, 0 point online, 0 lead to error pages"), qPrintable(summary));
        const QString problems = report->findChild<QPlainTextEdit *>("txtCheckProblems")->toPlainText();
        QVERIFY2(problems.startsWith("1 missing page, named by 1 link: ") && problems.contains("/a.htm (e.g. from "),
                 qPrintable(problems));
        // A reference whose file exists is not a problem and must not be listed.
        QVERIFY(!problems.contains("pic.gif"));
        QVERIFY(m_messages.isEmpty());
        // In German the grouped lines are German; the paths stay as they are.
        ui::changeLanguage(m_win, QStringLiteral("Deutsch"));
        // Returns the window to English if a check in the German part fails. Once the language has
        // been changed back in the normal course, the guard is dismissed so that it doesn't run
        // again.
        auto english = qScopeGuard([this] { ui::changeLanguage(m_win, QStringLiteral("English")); });
        report->close();
        action("mnuCheckCopy")->trigger();
        // Looks the window up again on every call, because the first report was closed and a new
        // one comes later. Until it is there the text is empty, so the waiting check just tries
        // again.
        auto shown = [this] {
            QWidget *w = m_win->checkReportWindow();
            auto *text = w ? w->findChild<QPlainTextEdit *>("txtCheckProblems") : nullptr;
            return text ? text->toPlainText() : QString();
        };
        QTRY_VERIFY(shown().startsWith("1 fehlende"));
        QVERIFY2(shown().startsWith("1 fehlende Seite, genannt von 1 Verweis: ") && shown().contains("/a.htm (z. B. von "),
                 qPrintable(shown()));
        ui::changeLanguage(m_win, QStringLiteral("English"));
        english.dismiss();
        report = m_win->checkReportWindow();

        // The end of a crawl builds a new summary, which must take in the counts of the check: one
        // page read, two references in it and one of them missing.
        Q_EMIT m_win->engine()->crawlFinished();
        QTRY_VERIFY2(m_win->crawlStatusLabel()->text().contains("Check of the copy: 1 file, 2 references: 1 leads nowhere"),
                     qPrintable(m_win->crawlStatusLabel()->text()));
        // A site without a copy says so instead of showing an empty report.
        m_win->selectSite(2);
        report->close();
        action("mnuCheckCopy")->trigger();
        // The message is waited for rather than expected at once, and it must be the only one in
        // the whole test so far.
        QTRY_COMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().contains("no saved copy"), qPrintable(m_messages.first()));
    }

    void failuresOnlyFollowsTheCount()
    {
        // The rows come from the stored queue of Done: example.com/ as row 0 and a.htm as row 1,
        // neither of them failed.
        m_win->selectSite(1);
        crawl::CrawlQueue *q = m_win->engine()->queue(0);
        QCheckBox *box = m_win->failuresOnlyCheck(0);
        m_win->queueModel(0)->flush();
        QCOMPARE(box->text(), QStringLiteral("Failures only (0)"));
        QVERIFY(!box->isEnabled());
        // A row counts as failed by the error in its size column. The state Yes only says that the
        // row has been dealt with, so a failed row can have it too.
        q->setSize(1, "Error 404");
        q->setState(1, crawl::state::Yes);
        m_win->queueModel(0)->flush();
        QCOMPARE(box->text(), QStringLiteral("Failures only (1)"));
        QVERIFY(box->isEnabled());
        box->setChecked(true);
        // The filter hides the row that didn't fail, which leaves a.htm alone in the view.
        QCOMPARE(m_win->queueList(0)->model()->rowCount(), 1);
        // A click on the one listed row acts on its row of the queue.
        m_win->queueRowClicked(0, m_win->queueFilter(0)->mapToSource(m_win->queueFilter(0)->index(0, 0)).row());
        // The view's row 0 is row 1 of the queue. Without mapping back through the filter, the
        // click would have selected the start page instead.
        QCOMPARE(q->selectedRow(), 1);
        box->setChecked(false);
        QCOMPARE(m_win->queueList(0)->model()->rowCount(), 2);
    }
    // QTEST compares each value with the named column of the current data row.
    void siteSelection()
    {
        QFETCH(int, row);
        m_win->selectSite(row);
        QTEST(enabling(), "enabling");
        // Brings the delayed rows into the model now, so their number can be compared straight
        // away.
        m_win->queueModel(0)->flush();
        QTEST(m_win->queueModel(0)->rowCount(), "pages");
        QTEST(action("mnuUpdateDL")->isEnabled(), "update");
        const QString url = m_win->siteCatalogue()->row(row).url;
        QCOMPARE(m_win->findChild<QLabel *>("lblSite")->text(), url);
        QCOMPARE(m_win->findChild<QTreeWidget *>("lstSites")->toolTip(), url);
        QCOMPARE(m_win->engine()->context().txtUrl, url);
        QCOMPARE(m_win->engine()->context().txtSaveAs,
                 catalogue::siteFolder(m_win->siteCatalogue()->row(row).name));
        // None of these three sites may raise a message when selected. Gone, which does, is
        // covered in selectionDetails().
        QVERIFY(m_messages.isEmpty());
    }

    void selectionDetails()
    {
        m_win->selectSite(0);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(m_win->engine()->channel(c).channelHost, QStringLiteral("www.example.com"));
        // A pending site after a partial one has no queues of its own.
        m_win->selectSite(2);
        // The engine's own queue is checked here, not the list model, so no flush is needed.
        QCOMPARE(m_win->engine()->queue(0)->count(), 0);
        // Selecting again reads the files again.
        writeFile(catalogue::siteFolder("Part") + "/data2.dat", "1|example.com/only.htm||No|1\r\n");
        // The file now holds a single page. One page and no image prove that the old rows were
        // replaced and not added to.
        m_win->selectSite(0);
        QCOMPARE(m_win->engine()->queue(0)->count(), 1);
        QCOMPARE(m_win->engine()->queue(1)->count(), 0);
        // A finished site without its resume file: the message, empty queues.
        m_win->selectSite(3);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().startsWith("Error: Could not load resume data."));
        QCOMPARE(m_win->engine()->queue(0)->count(), 0);
        QCOMPARE(enabling(), QStringLiteral("11110000"));
        // An unreadable data.dat: its message, and the selection still goes on.
        writeFile(catalogue::siteFolder("Done") + data, "junk\r\n");
        // Drops the message about Gone, so that the count below covers this selection alone.
        m_messages.clear();
        m_win->selectSite(1);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().startsWith("Error: the data file could not be read."));
        // Only the settings file was damaged, so the two pages from data2.dat are still loaded.
        QCOMPARE(m_win->engine()->queue(0)->count(), 2);
    }

    // Plays one ending after another on the same site. The stored status and the queue rows carry
    // over from step to step, so the order of the blocks matters.
    void crawlEnabling()
    {
        m_win->selectSite(0);
        auto *list = m_win->findChild<QTreeWidget *>("lstSites");
        Q_EMIT m_win->engine()->crawlStarted();
        // During a crawl Stop is on while Start and Resume are off. Add, Delete and Edit stay
        // available, as do browsing and exploring the copy.
        QCOMPARE(enabling(), QStringLiteral("11101011"));
        // The list is locked while a crawl runs, so the site can't be changed under it.
        QVERIFY(!list->isEnabled());
        Q_EMIT m_win->engine()->crawlStopped();
        QCOMPARE(enabling(), QStringLiteral("11110111"));
        QVERIFY(list->isEnabled());
        // The engine records the site's status before it reports the end: Complete leaves
        // nothing to resume, Partial (entries that got no answer) offers Resume.
        Q_EMIT m_win->engine()->crawlStarted();
        // The status has to be set before the signal is emitted, because the window decides on
        // Resume while it handles the signal.
        m_win->engine()->catalogue()->setSiteStatus(catalogue::StatusComplete);
        Q_EMIT m_win->engine()->crawlFinished();
        QCOMPARE(enabling(), QStringLiteral("11110011"));
        QVERIFY(list->isEnabled());
        Q_EMIT m_win->engine()->crawlStarted();
        m_win->engine()->catalogue()->setSiteStatus(catalogue::StatusPartial);
        Q_EMIT m_win->engine()->crawlFinished();
        QCOMPARE(enabling(), QStringLiteral("11110111"));
        // Complete, but a file from another host got no answer: Resume asks for it again.
        crawl::CrawlQueue *others = m_win->engine()->queue(crawl::ChannelOthers);
        const int row = others->append({QStringLiteral("cdn.example.net/analytics.js"), QString(), crawl::state::No});
        QVERIFY(row >= 0);
        // A failed row in the queue of other files is enough to turn Resume on, even though the
        // site itself is recorded as complete.
        others->fail(row, QStringLiteral("Refused"));
        Q_EMIT m_win->engine()->crawlStarted();
        m_win->engine()->catalogue()->setSiteStatus(catalogue::StatusComplete);
        Q_EMIT m_win->engine()->crawlFinished();
        QCOMPARE(enabling(), QStringLiteral("11110111"));
        // The row has to go before the next ending is played, as it would turn Resume on there as
        // well.
        others->remove(row);
        // A failed start page leaves nothing to resume; a halted crawl can be resumed.
        Q_EMIT m_win->engine()->crawlStarted();
        Q_EMIT m_win->engine()->crawlFailed("the start page could not be fetched");
        QCOMPARE(enabling(), QStringLiteral("11110011"));
        QVERIFY(list->isEnabled());
        // The status is still Complete at this point, so it is the halt itself that makes Resume
        // available.
        Q_EMIT m_win->engine()->crawlStarted();
        Q_EMIT m_win->engine()->crawlHalted("the disk is full");
        QCOMPARE(enabling(), QStringLiteral("11110111"));
        QVERIFY(list->isEnabled());
    }

    void deleteWhileCrawlingStopsTheCrawlFirst()
    {
        // A server that takes the connection and never answers: the crawl stays running.
        QTcpServer silent;
        // No port is given, so the system picks a free one. moveSite() then writes that port into
        // the site's address.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        moveSite("http://new.example/", silent);
        m_win->selectSite(2);
        // New has no saved copy, so Start begins at once without asking first.
        button("cmdStartDL")->click();
        QVERIFY(m_win->engine()->isDownloading());
        QVERIFY(button("cmdStopDL")->isEnabled());
        // The lock file marks a site as being crawled. It exists as long as the crawl runs and has
        // to be gone once the site is deleted.
        const QString lock = catalogue::siteFolder("New") + "/crawl.lock";
        QVERIFY(QFile::exists(lock));

        button("cmdDelSite")->click();
        auto *box = m_win->findChild<QMessageBox *>("deleteQuestion");
        QVERIFY(box);
        QVERIFY2(box->text().startsWith("The site \"New\" is being copied now.  Stop the crawl and delete the site?"),
                 qPrintable(box->text()));
        box->button(QMessageBox::Cancel)->click();
        // Lets the window handle the answer before its effect is checked.
        QCoreApplication::processEvents();
        QVERIFY(m_win->engine()->isDownloading()); // Cancel leaves the crawl alone
        QCOMPARE(m_win->siteCatalogue()->count(), 4);

        button("cmdDelSite")->click();
        box = m_win->findChild<QMessageBox *>("deleteQuestion");
        QVERIFY(box);
        // OK has to do two things: end the running crawl and take the site out of the catalogue.
        box->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
        QVERIFY(!m_win->engine()->isDownloading());
        QCOMPARE(m_win->siteCatalogue()->count(), 3);
        QVERIFY(m_win->siteCatalogue()->findByName("New") < 0);
        QVERIFY(!QFile::exists(lock));
        // With the selected site gone, the buttons are back to where they were at startup.
        QCOMPARE(enabling(), QStringLiteral("10000000"));
    }

    void deleteRefusedWhileAnotherProgramCrawls()
    {
        // Another program's crawl: a live process named in the site's lock file.
        QProcess other;
        // Any process that lives through the test will do. It has to be a real one, since the lock
        // counts only while its process is alive.
        other.start("sleep", {"60"});
        QVERIFY(other.waitForStarted());
        // Ends the helper process on every way out of the test, including a failed check.
        auto end = qScopeGuard([&] {
            other.kill();
            other.waitForFinished();
        });
        // The lock holds the process number, the program's name and the machine's name, each on a
        // line of its own.
        writeFile(catalogue::siteFolder("Done") + "/crawl.lock",
                  QByteArray::number(other.processId()) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        m_win->selectSite(1);
        button("cmdDelSite")->click();
        // The refusal comes before any question, so the user is told at once and has nothing to
        // confirm.
        QVERIFY(!m_win->findChild<QMessageBox *>("deleteQuestion"));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains("is being copied by another run of the program (process "
                                        + QString::number(other.processId()) + ")"),
                 qPrintable(m_messages[0]));
        QCOMPARE(m_win->siteCatalogue()->count(), 4);
        // Start is refused the same way, and the crawl never begins.
        m_messages.clear();
        // The refusal must also come ahead of the question about starting over, which Done would
        // otherwise raise because it has a saved copy.
        button("cmdStartDL")->click();
        QVERIFY(!m_win->engine()->isDownloading());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].contains("Wait until that crawl ends"));
        QVERIFY(button("cmdStartDL")->isEnabled());
    }

    // The state of the clicked row decides the two buttons: a copied row can be viewed, a waiting
    // one skipped and a skipped one restored. The click also tells the engine which row the Skip
    // button will act on.
    void queueRowClickAndSkip()
    {
        m_win->selectSite(0);
        m_win->queueModel(0)->flush();
        m_win->queueRowClicked(0, 0); // "Yes"
        QVERIFY(m_win->viewButton(0)->isEnabled());
        QVERIFY(!m_win->skipButton(0)->isEnabled());
        m_win->queueRowClicked(0, 1); // "No"
        QVERIFY(!m_win->viewButton(0)->isEnabled());
        QVERIFY(m_win->skipButton(0)->isEnabled());
        QCOMPARE(m_win->skipButton(0)->text(), QStringLiteral("Skip"));
        QCOMPARE(m_win->engine()->queue(0)->selectedRow(), 1);
        m_win->queueRowClicked(1, 0); // "Skipped"
        QCOMPARE(m_win->skipButton(1)->text(), QStringLiteral("Restore"));
        QVERIFY(m_win->skipButton(1)->isEnabled());
        // Any text that isn't one of the three known states would do here. Such a row can't be
        // toggled, so Skip has to stay off.
        m_win->engine()->queue(2)->setState(0, "Excluded by rule");
        m_win->queueRowClicked(2, 0); // any other state changes nothing
        QVERIFY(!m_win->skipButton(2)->isEnabled());

        // Skipping a waiting row and restoring it has to end where it began, at No. The button's
        // text changes each time without another click on the row.
        m_win->skipButton(0)->click(); // the engine toggles the selected row
        QCOMPARE(m_win->engine()->queue(0)->at(1).state, QStringLiteral("Skipped"));
        QCOMPARE(m_win->skipButton(0)->text(), QStringLiteral("Restore")); // says what it does now
        m_win->skipButton(0)->click();
        QCOMPARE(m_win->engine()->queue(0)->at(1).state, QStringLiteral("No"));
        QCOMPARE(m_win->skipButton(0)->text(), QStringLiteral("Skip"));
    }

    void deleteAsksFirst()
    {
        // The button is off while nothing is selected. Turning it on by hand reaches the check
        // behind it, which has to answer with a message instead of a question.
        button("cmdDelSite")->setEnabled(true);
        button("cmdDelSite")->click(); // nothing selected
        QCOMPARE(m_messages, QStringList{"You must first select a site from the list."});

        m_win->selectSite(1);
        // Keeping the exact bytes shows later that Cancel left the sites file as it was.
        const QByteArray before = readAll(m_win->siteCatalogue()->sitesFile());
        button("cmdDelSite")->click();
        auto *box = m_win->findChild<QMessageBox *>("deleteQuestion");
        QVERIFY(box);
        QCOMPARE(box->text(), "Are you sure you want to delete the site \"Done\"?\n\nAny downloaded files will not "
                              "be deleted until you remove them from:\n"
                                  + catalogue::siteFolder("Done") + "/");
        box->button(QMessageBox::Cancel)->click();
        QCoreApplication::processEvents();
        QCOMPARE(m_win->siteCatalogue()->count(), 4);
        QCOMPARE(readAll(m_win->siteCatalogue()->sitesFile()), before);

        button("cmdDelSite")->click();
        box = m_win->findChild<QMessageBox *>("deleteQuestion");
        QVERIFY(box);
        box->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
        QCOMPARE(m_win->siteCatalogue()->count(), 3);
        // Only the record of Done is gone; the others keep their order and contents.
        QCOMPARE(readAll(m_win->siteCatalogue()->sitesFile()),
                 QByteArray("Part|2|http://example.com/\r\n\r\nNew|1|http://new.example/\r\n\r\n"
                            "Gone|3|http://gone.example/\r\n\r\n"));
        QVERIFY(QFile::exists(catalogue::siteFolder("Done") + data)); // files stay on disk
        QCOMPARE(enabling(), QStringLiteral("10000000"));
        QCOMPARE(m_win->engine()->queue(0)->count(), 0);
    }

    void addAndEditOpenTheEditor()
    {
        // A new site is entered in a window that doesn't block the main one, while editing an
        // existing site blocks the whole application until it is closed.
        action("mnuAddSite")->trigger();
        QVERIFY(m_win->siteEditor());
        QVERIFY(!m_win->siteEditor()->editMode());
        QVERIFY(!m_win->siteEditor()->isModal());
        m_win->siteEditor()->close();
        // The dialog goes away through the event loop after it is closed, so its absence has to be
        // waited for.
        QTRY_VERIFY(!m_win->siteEditor());

        m_win->selectSite(1);
        button("cmdEdit")->click();
        QVERIFY(m_win->siteEditor());
        QVERIFY(m_win->siteEditor()->editMode());
        QCOMPARE(m_win->siteEditor()->windowModality(), Qt::ApplicationModal);
        // The editor has to be filled from the selected site; 3 is the stored status of Done.
        QCOMPARE(m_win->siteEditor()->form().status, QStringLiteral("3"));
        QCOMPARE(catalogue::siteEditRequest(), catalogue::siteFolder("Done") + data);
        m_win->siteEditor()->close();
    }

    // Appended and changed rows are gathered and passed to the view in one step, which spares it
    // thousands of updates during a crawl. Removing rows can't wait like that, since the view
    // would go on asking for rows that no longer exist.
    void queueListsCoalesceAppends()
    {
        ui::QueueModel *model = m_win->queueModel(0);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        crawl::CrawlQueue *q = m_win->engine()->queue(0);
        for (int i = 0; i < 2000; ++i)
            q->append({QStringLiteral("example.com/p%1.htm").arg(i), QString(), "No", 1});
        // This change falls on a row that the view hasn't been told about yet. It goes out with
        // the insertion and needs no signal of its own.
        q->setState(5, "Yes");
        QCOMPARE(model->rowCount(), 0); // not yet shown
        QTRY_COMPARE(model->rowCount(), 2000);
        // All 2000 rows have to arrive in a single insertion.
        QCOMPARE(inserted.count(), 1);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        q->setState(3, "Yes");
        q->setSize(7, "2 KB");
        // The changes to rows 3 and 7 are merged into one signal for the range 3 to 7, which also
        // covers the unchanged rows between them.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 7);
        q->remove(0);
        // Seen at once, without a flush or a wait.
        QCOMPARE(model->rowCount(), 1999);
        QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral("example.com/p1.htm"));
        // Page p3 was set to Yes as row 3. With the first row removed it is row 2, and the last
        // index picks the state column.
        QCOMPARE(model->data(model->index(2, 2)).toString(), QStringLiteral("Yes"));
        QVERIFY(!model->data(model->index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
        // Clearing has to reach the model at once as well, just like removing a single row.
        q->clear();
        QCOMPARE(model->rowCount(), 0);
    }

    // Start over a copy asks first; Resume is offered only for a stopped crawl.
    void startOverAsksFirst_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("partial") << 0 << QStringList{"Cancel", "Resume", "Start again"};
        QTest::newRow("complete") << 1 << QStringList{"Cancel", "Start again"};
    }
    void startOverAsksFirst()
    {
        QFETCH(int, row);
        m_win->selectSite(row);
        // Both sites have a saved copy, so the click may only raise the question and must not
        // start anything yet.
        button("cmdStartDL")->click();
        auto *box = m_win->findChild<QMessageBox *>("startQuestion");
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Start copies %1 again from the start; the saved files are replaced as "
                                             "they come in. Resume continues where it stopped.")
                                  .arg(m_win->siteCatalogue()->row(row).name));
        QStringList shown;
        for (QAbstractButton *b : box->buttons())
            shown << b->text();
        // The order of the buttons in a message box depends on the platform. Sorting makes it
        // comparable with the expected lists, which are in alphabetical order.
        shown.sort();
        QTEST(shown, "buttons");
        box->findChild<QPushButton *>("cmdCancelStart")->click();
        QCoreApplication::processEvents();
        QVERIFY(!m_win->engine()->isDownloading());
        QCOMPARE(m_win->engine()->queue(0)->count(), 2); // the copy's rows untouched
        QCOMPARE(m_win->siteCatalogue()->row(row).status, row == 0 ? QStringLiteral("Partial") : QStringLiteral("Complete"));
    }

    // "Start again" starts over from the start URL (a server that never answers keeps it running).
    void startAgainStartsOver()
    {
        // Declared before the crawl begins, so the port stays open until the crawl has been
        // stopped at the end.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        moveSite("http://done.example/", silent);
        m_win->selectSite(1);
        button("cmdStartDL")->click();
        // Nothing may run before the question has been answered.
        QVERIFY(!m_win->engine()->isDownloading());
        auto *box = m_win->findChild<QMessageBox *>("startQuestion");
        QVERIFY(box);
        box->findChild<QPushButton *>("cmdStartAgain")->click();
        QCoreApplication::processEvents();
        QVERIFY(m_win->engine()->isDownloading());
        // The server never answers, so the crawl wouldn't end by itself before the window is
        // deleted.
        m_win->engine()->stop();
    }

    // What the window shows of a site goes with it: another site starts with its whole lists
    // and no status; a deleted one leaves nothing behind.
    void nothingStaleAfterSelectOrDelete()
    {
        // Builds up as much visible state as possible first: an enabled View button, a set filter,
        // progress and a status text. Each of them is then checked after a new selection and again
        // after a deletion.
        m_win->selectSite(1);
        m_win->queueModel(0)->flush();
        m_win->queueRowClicked(0, 0); // done: View is on
        QVERIFY(m_win->viewButton(0)->isEnabled());
        // The filter's box can be used only when there is a failure to show, so one row is turned
        // into a failed one.
        m_win->engine()->queue(0)->setSize(0, "Error 404");
        m_win->queueModel(0)->flush();
        m_win->failuresOnlyCheck(0)->setChecked(true);
        Q_EMIT m_win->engine()->progressChanged(50.0f, "Site Progress: 50.00%");
        Q_EMIT m_win->engine()->crawlStopped();
        QVERIFY(!m_win->crawlStatusLabel()->text().isEmpty());

        m_win->selectSite(0);
        QVERIFY(!m_win->failuresOnlyCheck(0)->isChecked());
        QVERIFY(!m_win->viewButton(0)->isEnabled());
        QVERIFY(m_win->crawlStatusLabel()->text().isEmpty());
        QCOMPARE(m_win->siteProgressBar()->value(), 0);

        // The selection has just cleared everything, so some state is set up again to give the
        // deletion something to clear.
        m_win->queueRowClicked(0, 0);
        QVERIFY(m_win->viewButton(0)->isEnabled());
        Q_EMIT m_win->engine()->progressChanged(50.0f, "Site Progress: 50.00%");
        button("cmdDelSite")->click();
        auto *box = m_win->findChild<QMessageBox *>("deleteQuestion");
        QVERIFY(box);
        box->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
        QCOMPARE(m_win->findChild<QLabel *>("lblSite")->text(), QString());
        QCOMPARE(m_win->siteProgressBar()->value(), 0);
        QCOMPARE(m_win->findChild<QLabel *>("StatusBar1Panel1")->text(), QString());
        QVERIFY(!m_win->viewButton(0)->isEnabled());
        QCOMPARE(enabling(), QStringLiteral("10000000"));
        // Update needs a saved copy of a selected site, so it has to go off along with the
        // buttons.
        QVERIFY(!action("mnuUpdateDL")->isEnabled());
    }

    // The site just added is selected, ready to Start.
    void addSelectsTheNewSite()
    {
        // Fills in the editor and confirms it as a user would, so the whole way from the dialog to
        // the selection in the list is covered.
        action("mnuAddSite")->trigger();
        ui::SiteEditorDialog *dlg = m_win->siteEditor();
        QVERIFY(dlg);
        dlg->findChild<QLineEdit *>("txtName")->setText("Added");
        dlg->findChild<QLineEdit *>("txtURL")->setText("http://added.example/");
        dlg->findChild<QToolButton *>("cmdOK")->click();
        QTRY_VERIFY(!m_win->siteEditor());
        QVERIFY(m_win->siteCatalogue()->selected());
        // Both the catalogue and the list have to point to the new site. If they differed, Start
        // would act on another site than the one shown.
        QCOMPARE(m_win->siteCatalogue()->selected()->name, QStringLiteral("Added"));
        QCOMPARE(m_win->findChild<QTreeWidget *>("lstSites")->currentItem()->text(0), QStringLiteral("Added"));
        // The new site is pending: it can be started, edited or deleted, but has nothing to stop,
        // resume or browse.
        QCOMPARE(enabling(), QStringLiteral("11110000"));
    }

    // A command-line crawl of the selected site changes its status on disk: the window shows
    // the site as that run left it.
    void copyChangedByAnotherRunIsShown()
    {
        m_win->selectSite(2); // "New", pending, no rows
        QCOMPARE(m_win->engine()->queue(0)->count(), 0);
        QByteArray sites = readAll(m_win->siteCatalogue()->sitesFile());
        // Raises the status of New from pending to complete, as a crawl that finished elsewhere
        // would record it.
        sites.replace("New|1|", "New|3|");
        // The rows are written before the sites file, so they are already there when the window
        // notices the new status and reads the copy again.
        writeFile(catalogue::siteFolder("New") + "/data2.dat", "1|new.example/|2 KB|Yes|1\r\n");
        writeFile(m_win->siteCatalogue()->sitesFile(), sites);
        auto *list = m_win->findChild<QTreeWidget *>("lstSites");
        // Nothing tells the window about the change. It has to notice the rewritten file by
        // itself, which is why the check waits.
        QTRY_COMPARE(list->topLevelItem(2)->text(1), QStringLiteral("Complete"));
        QCOMPARE(m_win->siteCatalogue()->selected()->name, QStringLiteral("New"));
        QCOMPARE(m_win->engine()->queue(0)->count(), 1);
        QCOMPARE(enabling(), QStringLiteral("11110011"));
    }

    void closingClearsTheCrawlFlag()
    {
        bool ended = false;
        // Replaces the empty hook from init() with one that records the call.
        m_win->endProcess = [&ended] { ended = true; };
        // Set by hand, so the close meets a crawl flag that is on although no transfer is running.
        m_win->engine()->state().isDownloading = true;
        m_win->show();
        m_win->close();
        QVERIFY(!m_win->engine()->state().isDownloading);
        QVERIFY(ended);
    }
};

// Widgets need a QApplication, where a test without any gets by with QCoreApplication.
TB_TEST_MAIN(QApplication, TestMainWindow)
#include "test_mainwindow.moc"
