/*
 * Drives the site editor dialog through its child widgets, found by object name, and checks the
 * result in four places: the form the dialog reports, the captured messages, the catalogue rows
 * and the bytes of a site's data.dat. Before each test, init() empties the application data
 * folder, builds a new catalogue and clears the shared edit request. Add tests open the dialog
 * with that request empty. Edit tests first commit a site, then set the request from its row, and
 * only then create the dialog and call load().
 */
#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitecatalogue.h"
#include "testsupport.h"
#include "ui/siteeditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

class TestSiteEditor : public QObject {
    Q_OBJECT
    QStringList m_messages;
    // Owned by the fixture: init() replaces it before each test and cleanupTestCase() deletes the
    // last one, so a pointer to it must not be kept from one test to the next.
    catalogue::SiteCatalogue *m_cat = nullptr;

    // Both the type and the object name must match, since findChild() returns null otherwise and
    // the callers use the result without checking it.
    template <typename T> T *child(QWidget *w, const char *name) { return w->findChild<T *>(QLatin1String(name)); }

private Q_SLOTS:
    // The handler is installed before the catalogue loads, so a message raised while loading lands
    // in m_messages too. The folder is emptied before loadSites(), which makes each test start
    // with no sites. siteEditRequest() returns a reference to state that outlives a test, so a
    // path left by an edit test has to be cleared here.
    void init()
    {
        m_messages.clear();
        catalogue::setMessageHandler([this](const QString &t) { m_messages << t; });
        QDir(catalogue::appDataFolder()).removeRecursively();
        QDir().mkpath(catalogue::appDataFolder());
        delete m_cat;
        m_cat = new catalogue::SiteCatalogue;
        m_cat->loadSites();
        catalogue::siteEditRequest().clear();
    }

    void addModeDefaultsAndTexts()
    {
        ui::SiteEditorDialog dlg(m_cat);
        QVERIFY(dlg.load());
        QCOMPARE(dlg.objectName(), QStringLiteral("Form2"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Add Site"));
        // The examples are placeholders: the boxes start empty, so typing replaces them.
        QCOMPARE(child<QLineEdit>(&dlg, "txtName")->text(), QString());
        QCOMPARE(child<QLineEdit>(&dlg, "txtName")->placeholderText(), QStringLiteral("My Site Name"));
        QCOMPARE(child<QLineEdit>(&dlg, "txtURL")->text(), QString());
        QVERIFY(child<QLineEdit>(&dlg, "txtURL")->placeholderText().startsWith("http://"));
        QCOMPARE(child<QCheckBox>(&dlg, "chkIgnURL")->text(), QStringLiteral("Ingore urls that contain:"));
        QCOMPARE(child<QToolButton>(&dlg, "cmdCancel")->text(), QStringLiteral("Cancel"));
        QCOMPARE(child<QLineEdit>(&dlg, "txtSubDirs")->text(), QStringLiteral("2"));
        QCOMPARE(child<QLineEdit>(&dlg, "txtPages")->text(), QStringLiteral("1"));
        QVERIFY(!child<QCheckBox>(&dlg, "chkIgnParents")->isChecked());
        // What pages load from other hosts is copied unless the user says otherwise.
        QVERIFY(child<QCheckBox>(&dlg, "chkOffsite")->isChecked());
        QCOMPARE(child<QCheckBox>(&dlg, "chkOffsite")->text(), QStringLiteral("Copy what pages load from other sites"));
        QVERIFY(dlg.form().offsiteRequisites);
        // Page scripts are run only when asked for.
        QVERIFY(!child<QCheckBox>(&dlg, "chkRender")->isChecked());
        QCOMPARE(child<QCheckBox>(&dlg, "chkRender")->text(), QStringLiteral("Run page scripts while copying"));
        QVERIFY(!dlg.form().renderPages);
        // Every page, or a sample once pages stop finding more: asked only with scripts on.
        QCOMPARE(child<QCheckBox>(&dlg, "chkRenderAll")->text(), QStringLiteral("Run them on every page"));
        QVERIFY(!child<QCheckBox>(&dlg, "chkRenderAll")->isEnabled());
        child<QCheckBox>(&dlg, "chkRender")->setChecked(true);
        QVERIFY(child<QCheckBox>(&dlg, "chkRenderAll")->isEnabled());
        QVERIFY(dlg.form().renderPages && !dlg.form().renderAllPages);
        child<QCheckBox>(&dlg, "chkRenderAll")->setChecked(true);
        QVERIFY(dlg.form().renderAllPages);
        child<QCheckBox>(&dlg, "chkRender")->setChecked(false);
        QVERIFY(!child<QCheckBox>(&dlg, "chkRenderAll")->isEnabled());
        // chkRenderAll was ticked above and is not unticked by the test, yet the form must report
        // false: the choice counts only while chkRender is on.
        QVERIFY(!dlg.form().renderPages && !dlg.form().renderAllPages);
        QCOMPARE(dlg.form().status, QStringLiteral("1"));
    }

    // The filter cleans the text already in the box before a new key goes in, so a forbidden
    // character stays until the next key. Typing "my/" leaves the slash in place, and the "s" that
    // follows removes it.
    void nameFilterRunsBeforeEachKey()
    {
        ui::SiteEditorDialog dlg(m_cat);
        dlg.show();
        auto *name = child<QLineEdit>(&dlg, "txtName");
        name->clear();
        QTest::keyClicks(name, "my/site:");
        QCOMPARE(name->text(), QStringLiteral("mysite:")); // the last colon waits for the next key
        QTest::keyClick(name, Qt::Key_X);
        QCOMPARE(name->text(), QStringLiteral("mysitex"));
    }

    // The two lists treat words differently. Text3 keeps a word as typed, so "Banner" keeps its
    // capital, while Text4 lowers the case and drops every dot: ".HTML" becomes "html" and
    // "tar.gz" becomes "targz".
    void wordLists()
    {
        ui::SiteEditorDialog dlg(m_cat);
        dlg.show();
        auto *text3 = child<QLineEdit>(&dlg, "Text3");
        auto *text4 = child<QLineEdit>(&dlg, "Text4");
        QTest::keyClicks(text3, "Banner");
        QTest::keyClick(text3, Qt::Key_Return);
        QCOMPARE(text3->text(), QString());
        QTest::keyClick(text3, Qt::Key_Return); // an empty word is added too
        text4->setText(".HTML");
        child<QToolButton>(&dlg, "Command3")->click();
        text4->setText("tar.gz");
        child<QToolButton>(&dlg, "Command3")->click();
        QCOMPARE(dlg.form().ignoreUrlList, QStringList({"Banner", ""}));
        QCOMPARE(dlg.form().ignoreTypeList, QStringList({"html", "targz"}));
        child<QToolButton>(&dlg, "Command4")->click(); // nothing selected: nothing removed
        QCOMPARE(dlg.form().ignoreTypeList.size(), 2);
        auto *list2 = child<QListWidget>(&dlg, "List2");
        // Removal needs a current row. Row 0 is "html", so "targz" is what remains.
        list2->setCurrentRow(0);
        child<QToolButton>(&dlg, "Command4")->click();
        QCOMPARE(dlg.form().ignoreTypeList, QStringList{"targz"});
    }

    void okWritesAndRefuses()
    {
        // The dialog must be on the heap because WA_DeleteOnClose makes Qt delete it. The QPointer
        // turns null at that moment, which is how the test sees that OK really closed the window.
        auto *dlg = new ui::SiteEditorDialog(m_cat);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<ui::SiteEditorDialog> guard(dlg);
        QVERIFY(dlg->load());
        dlg->show();
        // A lone space does not count as a name, and the URL box is still empty, so OK must refuse
        // with one message and leave the dialog open.
        child<QLineEdit>(dlg, "txtName")->setText(" ");
        child<QToolButton>(dlg, "cmdOK")->click();
        QCOMPARE(m_messages, QStringList{"You must enter both a site name and a URL."});
        QVERIFY(dlg->isVisible());
        child<QLineEdit>(dlg, "txtName")->setText("Docs");
        child<QLineEdit>(dlg, "txtURL")->setText("http://docs.example/");
        child<QCheckBox>(dlg, "chkIgnParents")->setChecked(true);
        // In data.dat each word is followed by "{}", as in "ads{}", so a word that holds "{}"
        // itself could not be read back as one word. It can be added to the list, and the refusal
        // comes only at OK.
        child<QLineEdit>(dlg, "Text3")->setText("a{}b");
        child<QToolButton>(dlg, "Command1")->click();
        child<QToolButton>(dlg, "cmdOK")->click();
        QCOMPARE(m_messages.size(), 2); // the "{}" word is refused
        QVERIFY(dlg->isVisible());
        // Emptying the list widget directly removes the bad word but leaves the rule's tick box
        // alone, so the rule is saved as on with no words.
        child<QListWidget>(dlg, "List1")->clear();
        child<QToolButton>(dlg, "cmdOK")->click();
        QCOMPARE(m_messages.size(), 2);
        // Closing only schedules the deletion, so the check has to keep running the event loop
        // until the pointer clears.
        QTRY_VERIFY(!guard);
        QCOMPARE(m_cat->count(), 1);
        QFile f(catalogue::siteFolder("Docs") + "/data.dat");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Adding a word switched its rule on; the list was emptied after.
        QCOMPARE(f.readAll(), QByteArray("0|0|0|1|0|1|1|2||\r\n"));
    }

    // A rule is on when it has words, and a limit that is off does not block OK.
    void rulesAreOnWhenUsedAndOffWhenNot()
    {
        // No rule box is ticked by hand here: adding a word must tick the box of its own list.
        auto *dlg = new ui::SiteEditorDialog(m_cat);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        QVERIFY(dlg->load());
        dlg->show();
        QPointer<ui::SiteEditorDialog> guard(dlg);
        child<QLineEdit>(dlg, "txtName")->setText("Rules");
        child<QLineEdit>(dlg, "txtURL")->setText("http://rules.example/");
        child<QLineEdit>(dlg, "Text4")->setText(".PDF");
        child<QToolButton>(dlg, "Command3")->click();
        QVERIFY(child<QCheckBox>(dlg, "chkIgnFile")->isChecked());
        child<QLineEdit>(dlg, "Text3")->setText("ads");
        child<QToolButton>(dlg, "Command1")->click();
        QVERIFY(child<QCheckBox>(dlg, "chkIgnURL")->isChecked());
        child<QLineEdit>(dlg, "txtSubDirs")->setText("abc"); // its box is not ticked
        child<QToolButton>(dlg, "cmdOK")->click();
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
        QTRY_VERIFY(!guard);
        QFile f(catalogue::siteFolder("Rules") + "/data.dat");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The limit typed as "abc" is not stored. The last number is still 2, the default that
        // txtSubDirs shows in a new form, and ".PDF" is saved in its cleaned form, "pdf".
        QCOMPARE(f.readAll(), QByteArray("1|0|0|0|0|1|1|2|ads{}|pdf{}\r\n"));
    }

    // The saved options are the opposite of the add mode defaults, with offsite copying off and
    // both script options on. A dialog that ignored the file and showed its defaults would
    // therefore fail the checks.
    void editModeLocksTheName()
    {
        catalogue::SiteForm form;
        form.name = "Docs";
        form.url = "http://docs.example/";
        form.ignoreTypeList = QStringList{"exe"};
        form.offsiteRequisites = false;
        form.renderPages = true;
        form.renderAllPages = true;
        QVERIFY(catalogue::commitSiteForm(*m_cat, form, false));
        m_cat->setSelectedRow(0);
        // The request has to be set before load(), which takes the site to edit from it.
        catalogue::siteEditRequest() = catalogue::makeSiteEditRequest(m_cat->row(0));
        ui::SiteEditorDialog dlg(m_cat);
        QVERIFY(dlg.load());
        QVERIFY(dlg.editMode());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Edit Site"));
        QVERIFY(!child<QLineEdit>(&dlg, "txtName")->isEnabled()); // it names the site's folder
        QVERIFY(child<QLineEdit>(&dlg, "txtURL")->isEnabled());   // a mistyped URL can be corrected
        QCOMPARE(child<QListWidget>(&dlg, "List2")->count(), 1);
        QVERIFY(!child<QCheckBox>(&dlg, "chkOffsite")->isChecked()); // as the site was saved
        QVERIFY(!dlg.form().offsiteRequisites);
        QVERIFY(child<QCheckBox>(&dlg, "chkRender")->isChecked());
        QVERIFY(dlg.form().renderPages);
        QVERIFY(child<QCheckBox>(&dlg, "chkRenderAll")->isChecked()); // as the site was saved
        QVERIFY(dlg.form().renderAllPages);
        child<QCheckBox>(&dlg, "chkRender")->setChecked(false);
        QVERIFY(!dlg.form().renderPages);
        QVERIFY(!dlg.form().renderAllPages);
        child<QCheckBox>(&dlg, "chkRender")->setChecked(true);
        QCOMPARE(catalogue::siteEditRequest(), catalogue::siteFolder("Docs") + "/data.dat");

        // The catalogue still lists the site after its file is gone, so a request can be made from
        // the row and the second dialog has to cope with the missing file.
        QFile::remove(catalogue::siteFolder("Docs") + "/data.dat");
        catalogue::siteEditRequest() = catalogue::makeSiteEditRequest(m_cat->row(0));
        // A missing settings file still opens the editor, so the site can be repaired.
        ui::SiteEditorDialog missing(m_cat);
        QVERIFY(missing.load());
        QVERIFY(missing.editMode());
        // The count covers the whole test, so it also shows that the first dialog loaded without a
        // message.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().endsWith("The editor shows the default settings; press OK to save them."));
        // The saved "exe" went with the file, so the list falls back to empty.
        QCOMPARE(child<QListWidget>(&missing, "List2")->count(), 0);
    }

    // Runs once after the last test. Earlier catalogues were already deleted by init(), so one is
    // left.
    void cleanupTestCase() { delete m_cat; }

    // Enter presses OK from the name, URL and limit boxes; in the word boxes it adds the word.
    void enterPressesOk_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("commits");
        QTest::newRow("name") << "txtName" << true;
        QTest::newRow("url") << "txtURL" << true;
        QTest::newRow("limit") << "txtPages" << true;
        QTest::newRow("url words") << "Text3" << false;
        QTest::newRow("type words") << "Text4" << false;
    }
    void enterPressesOk()
    {
        QFETCH(QString, box);
        QFETCH(bool, commits);
        auto *dlg = new ui::SiteEditorDialog(m_cat);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<ui::SiteEditorDialog> guard(dlg);
        QVERIFY(dlg->load());
        dlg->show();
        // A widget gets keyboard focus only in the active window, so this comes before setFocus().
        QApplication::setActiveWindow(dlg);
        QTest::keyClicks(child<QLineEdit>(dlg, "txtName"), "Docs");
        child<QLineEdit>(dlg, "txtURL")->setText("http://docs.example/");
        auto *target = dlg->findChild<QLineEdit *>(box);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        // The count is read straight after the key press, so the commit must happen while the key
        // is handled. Only the deletion of the dialog is waited for.
        QCOMPARE(m_cat->count(), commits ? 1 : 0);
        if (commits)
            QTRY_VERIFY(!guard);
        else
            QVERIFY(dlg->isVisible());
        QVERIFY(m_messages.isEmpty());
        // In the word box rows the dialog is still open here, and closing it lets WA_DeleteOnClose
        // dispose of it.
        if (guard)
            dlg->close();
    }

    void editCorrectsTheUrlAndKeepsTheFolder_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("corrected") << "http://docs.example/manual/" << true;
        QTest::newRow("unusable") << "docs.example" << false;
        QTest::newRow("another site's") << "http://other.example/" << false;
    }
    void editCorrectsTheUrlAndKeepsTheFolder()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        catalogue::SiteForm form;
        form.name = "Docs";
        // The host is misspelt on purpose: it is the address the edit corrects, and the one that
        // must survive when the new URL is refused.
        form.url = "http://docs.exmaple/";
        QVERIFY(catalogue::commitSiteForm(*m_cat, form, false));
        form.name = "Other";
        form.url = "http://other.example/";
        QVERIFY(catalogue::commitSiteForm(*m_cat, form, false));
        m_cat->setSelectedRow(0);
        catalogue::siteEditRequest() = catalogue::makeSiteEditRequest(m_cat->row(0));
        ui::SiteEditorDialog dlg(m_cat);
        QVERIFY(dlg.load());
        child<QLineEdit>(&dlg, "txtURL")->setText(url);
        // accept_() is called directly and its result tells whether the form was taken, so the
        // dialog need not be shown or clicked.
        QCOMPARE(dlg.accept_(), accepted);
        const int row = m_cat->findByName("Docs");
        // A refusal must leave the stored URL untouched and give exactly one message, while an
        // accepted edit changes the row and gives none.
        QCOMPARE(m_cat->row(row).url, accepted ? url : QStringLiteral("http://docs.exmaple/"));
        QCOMPARE(m_messages.size(), accepted ? 0 : 1);
        // The folder is named after the site and not after its URL, so the settings file must be
        // in the same place whether or not the URL changed.
        QVERIFY(QFile::exists(catalogue::siteFolder("Docs") + "/data.dat"));
    }
};

TB_TEST_MAIN(QApplication, TestSiteEditor)
#include "test_siteeditor.moc"
