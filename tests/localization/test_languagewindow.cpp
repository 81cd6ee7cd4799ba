/*
 * Drives ui::LanguageWindow with real widgets, a translations file in a temporary folder and a
 * local HTTP server in place of the update address. initTestCase() points the program-wide
 * languageEngine() at the folder and puts a recorder where outside programs would be started;
 * init() then restores the file, the record and the saved language before a test. The tests act
 * through the combo box, the buttons or the window's methods and check widget texts, the saved
 * setting and the bytes of the file. The engine keeps its loaded language from test to test, so a
 * test that changes it must return to English.
 */
#include "desktop/execute.h"
#include "desktop/settings.h"
#include "localization/languages.h"
#include "localization/localizationfile.h"
#include "ui/languagewindow.h"
#include "ui/localizewindow.h"
#include "branding.h"
#include "languagegroup.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeView>
#include <unistd.h>

using namespace localization;

namespace {

// Passes no attributes, so the opening tags here are bare.
QByteArray group(const QByteArray &name, const QList<QByteArray> &items)
{
    return languageGroup(name, items);
}

// The combo box is expected to list the groups in this order. Deutsch has MNUFILEITEM1 but no
// MNUFILEITEM0 and COL1 but no COL2, so the tests can see that an entry without an item keeps its
// text.
const QByteArray kFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<XML_DIZ_INFO>\r\n" +
    group("English", {"<FORM1_CMDSTARTDL>Start</FORM1_CMDSTARTDL>",
                      "<FRMLANGUAGE_COMMAND1>Check for language updates</FRMLANGUAGE_COMMAND1>",
                      "<MSG_TITLELANGUAGE>Language Selection</MSG_TITLELANGUAGE>"}) +
    group("Deutsch", {"<FORM1_CMDSTARTDL>Starten</FORM1_CMDSTARTDL>",
                      "<FORM1_FRAME2>Herunterladen</FORM1_FRAME2>",
                      "<FORM1_CHKDOWNLOAD>Bilder laden</FORM1_CHKDOWNLOAD>",
                      "<FORM1_LSTWEBPAGES_COL1>Seite</FORM1_LSTWEBPAGES_COL1>",
                      "<FORM1_MNUFILE0>&Datei</FORM1_MNUFILE0>",
                      "<FORM1_MNUFILEITEM1>Löschen</FORM1_MNUFILEITEM1>",
                      "<FORM1_MNULANGUAGES0>Sprachen</FORM1_MNULANGUAGES0>",
                      "<FRMLANGUAGE_COMMAND1>Nach Aktualisierungen suchen</FRMLANGUAGE_COMMAND1>",
                      "<FRMLANGUAGE_LABEL1>Sprache wählen</FRMLANGUAGE_LABEL1>",
                      "<MSG_TITLELANGUAGE>Sprachauswahl</MSG_TITLELANGUAGE>"}) +
    group("Español", {"<FORM1_CMDSTARTDL>Iniciar</FORM1_CMDSTARTDL>",
                      "<FRMLANGUAGE_COMMAND3>Traducir este programa</FRMLANGUAGE_COMMAND3>"}) +
    "</XML_DIZ_INFO>\r\n";

// A composite component of the program's own kind: its inner label is not the window's.
class StatusStrip : public QWidget {
public:
    // The inner label has an object name, so a missing name cannot be what keeps it out of the
    // description; its place inside this component must be.
    explicit StatusStrip(QWidget *parent) : QWidget(parent)
    {
        auto *inner = new QLabel(QStringLiteral("0 bytes"), this);
        inner->setObjectName(QStringLiteral("lblInner"));
    }
};

// A small main window shaped like the program's own.
class FakeMain : public QMainWindow {
public:
    // The pointers are for the tests to look at; the widgets, model and actions belong to their Qt
    // parents and go with the window.
    QPushButton *start = nullptr;
    QGroupBox *frame = nullptr;
    QCheckBox *images = nullptr;
    QCheckBox *others = nullptr;
    QStandardItemModel *model = nullptr;
    QMenu *file = nullptr;
    QMenu *languages = nullptr;
    QAction *item0 = nullptr;
    QAction *item1 = nullptr;

    // The order of creation counts: describesWidgetsByTheirNames() compares the template line by
    // line, with the frame ahead of the button inside it and the menus last. A control added here
    // needs its line there.
    FakeMain()
    {
        setObjectName(QStringLiteral("Form1"));
        auto *central = new QWidget(this);
        setCentralWidget(central);
        frame = new QGroupBox(QStringLiteral("Downloading Controls"), central);
        frame->setObjectName(QStringLiteral("Frame2"));
        start = new QPushButton(QStringLiteral("Start"), frame);
        start->setObjectName(QStringLiteral("cmdStartDL"));
        images = new QCheckBox(QStringLiteral("Download Images"), central);
        images->setObjectName(QStringLiteral("chkDownload"));
        // Shares its object name with the box above. Both give the key FORM1_CHKDOWNLOAD, and one
        // item must translate both.
        others = new QCheckBox(QStringLiteral("Download Others"), central);
        others->setObjectName(QStringLiteral("chkDownload"));
        auto *list = new QTreeView(central);
        list->setObjectName(QStringLiteral("lstWebpages"));
        // The column titles live in the model, not in the view, so the tests read them back
        // through headerData().
        model = new QStandardItemModel(0, 3, list);
        model->setHorizontalHeaderLabels({"Page", "Size", "Completed"});
        list->setModel(model);
        auto *strip = new StatusStrip(central);
        strip->setObjectName(QStringLiteral("DL"));
        // Without an object name there is no key to build, so this label must not appear in the
        // template.
        auto *unnamed = new QLabel(QStringLiteral("no name"), central);
        Q_UNUSED(unnamed);

        file = menuBar()->addMenu(QStringLiteral("&File"));
        file->setObjectName(QStringLiteral("mnuFile"));
        // The two actions share one name and are told apart by position: this one becomes
        // MNUFILEITEM0, the next MNUFILEITEM1. The separator after them adds no line.
        item0 = file->addAction(QStringLiteral("Add Website"));
        item0->setObjectName(QStringLiteral("mnuFileItem"));
        item1 = file->addAction(QStringLiteral("Delete Selected Website"));
        item1->setObjectName(QStringLiteral("mnuFileItem"));
        file->addSeparator();
        languages = menuBar()->addMenu(QStringLiteral("Languages"));
        languages->setObjectName(QStringLiteral("mnuLanguages"));
        // A hidden menu is still described, as MNULANGUAGES0, but translating it must not make it
        // visible.
        languages->menuAction()->setVisible(false);
    }
};

// Answers every connection on 127.0.0.1 with one scripted HTTP response.
class ScriptedServer : public QTcpServer {
public:
    // Read when the answer is written, so body and status have to be set before a request comes
    // in.
    QByteArray body;
    QByteArray status = "200 OK";
    // Holds a request once its blank line has arrived, so the size tells how many complete
    // requests were made.
    QList<QByteArray> requests;

    ScriptedServer()
    {
        // One signal may stand for several waiting connections, hence the loop until none is left.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request can come in pieces, so its bytes are gathered by socket until the
                    // header is complete.
                    QByteArray &seen = m_pending[s];
                    seen += s->readAll();
                    if (!seen.contains("\r\n\r\n"))
                        return;
                    requests.append(seen);
                    s->write("HTTP/1.0 " + status + "\r\nContent-Type: text/xml\r\n"
                             "Content-Length: " + QByteArray::number(body.size()) +
                             "\r\n\r\n" + body);
                    // Closes after the bytes still waiting have been written, so the body is not
                    // cut short.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // Usable after listen() has succeeded, because the port is 0 before that. The slash at the end
    // matters: the request is expected as /Languages/24/Localization.xml.
    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/Languages/").arg(serverPort());
    }

private:
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace

class TestLanguageWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Verb and target of each recorded call, emptied by init().
    QList<QStringList> m_executed;

    QString languageFile() const { return m_dir.filePath("Localization.xml"); }
    void writeLanguageFile(const QByteArray &bytes)
    {
        QFile f(languageFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The marker keeps a file that is gone from looking like an empty one.
    QByteArray readLanguageFile() const
    {
        QFile f(languageFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The default tells a setting that was never written from one with a real value.
    QString savedLanguage() const
    {
        return desktop::getUserSetting(branding::productName(), "Settings", "Language",
                                       "<unset>");
    }
    QStringList comboItems(QComboBox *c) const
    {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        return items;
    }
    // Chooses a row as a user would. setCurrentIndex() does not emit activated(), which Qt keeps
    // for user actions, so it is emitted by hand. An unknown language ends this helper, not the
    // test that called it.
    void pick(ui::LanguageWindow *w, const QString &language)
    {
        const int row = w->combo()->findText(language);
        QVERIFY(row >= 0);
        w->combo()->setCurrentIndex(row);
        Q_EMIT w->combo()->activated(row);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        languageEngine().setProgramFolder(m_dir.path());
        // The last two arguments are ignored; verb and target are what the tests compare.
        desktop::setExecuteFunction([this](const QString &verb, const QString &target,
                                           const QString &, const QString &) {
            m_executed.append({verb, target});
            return 42;
        });
    }
    // Runs before each test and each data row. WriteOnly with Truncate also brings the file back
    // after a test removed or replaced it.
    void init()
    {
        writeLanguageFile(kFile);
        m_executed.clear();
        desktop::saveUserSetting(branding::productName(), "Settings", "Language", "English");
    }

    void describesWidgetsByTheirNames()
    {
        FakeMain main;
        const LocalizableWindow d = ui::describeWindow(&main);
        QCOMPARE(d.name, QStringLiteral("Form1"));
        const QByteArray text = makeTemplateText({d}, {});
        // The header is cut by its size in UTF-8 bytes, because mid() on a QByteArray counts bytes
        // and not characters.
        const QByteArray items = text.mid(templateHeader().toUtf8().size());
        // Compared line by line, so a difference names its line.
        const auto lines = [](const QByteArray &b) { return QString::fromUtf8(b).split("\r\n"); };
        // Shows the key rules: columns count from 1, a menu without siblings of its name gets 0,
        // and the two check boxes repeat one key. The strip, its inner label, the unnamed label
        // and the separator have no line.
        QCOMPARE(lines(items), lines(QByteArray("\t\t<FORM1_FRAME2>Downloading Controls</FORM1_FRAME2>\r\n"
                                   "\t\t<FORM1_CMDSTARTDL>Start</FORM1_CMDSTARTDL>\r\n"
                                   "\t\t<FORM1_CHKDOWNLOAD>Download Images</FORM1_CHKDOWNLOAD>\r\n"
                                   "\t\t<FORM1_CHKDOWNLOAD>Download Others</FORM1_CHKDOWNLOAD>\r\n"
                                   "\t\t<FORM1_LSTWEBPAGES_COL1>Page</FORM1_LSTWEBPAGES_COL1>\r\n"
                                   "\t\t<FORM1_LSTWEBPAGES_COL2>Size</FORM1_LSTWEBPAGES_COL2>\r\n"
                                   "\t\t<FORM1_LSTWEBPAGES_COL3>Completed</FORM1_LSTWEBPAGES_COL3>\r\n"
                                   "\t\t<FORM1_MNUFILE0>&File</FORM1_MNUFILE0>\r\n"
                                   "\t\t<FORM1_MNUFILEITEM0>Add Website</FORM1_MNUFILEITEM0>\r\n"
                                   "\t\t<FORM1_MNUFILEITEM1>Delete Selected Website</FORM1_MNUFILEITEM1>\r\n"
                                   "\t\t<FORM1_MNULANGUAGES0>Languages</FORM1_MNULANGUAGES0>\r\n") +
                     templateClosing().toUtf8()));
    }

    void languageWindowLoads()
    {
        auto *w = new ui::LanguageWindow;
        QCOMPARE(w->objectName(), QStringLiteral("frmLanguage"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Language Selection"));
        QCOMPARE(comboItems(w->combo()), QStringList({"English", "Deutsch", "Español"}));
        QCOMPARE(w->combo()->currentText(), QStringLiteral("English"));
        // kFile has no English item for Command2 or Command3, so these texts are the window's own.
        QCOMPARE(w->findChild<QPushButton *>("Command2")->text(), QStringLiteral("OK"));
        QCOMPARE(w->findChild<QPushButton *>("Command3")->text(),
                 QStringLiteral("Translate this program"));
        // Checks the end of the address alone, so the host may change without breaking this.
        QVERIFY(w->updateUrl().endsWith(QLatin1String("24/Localization.xml")));
        delete w;
    }

    void savedChoicePreselected()
    {
        desktop::saveUserSetting(branding::productName(), "Settings", "Language", "Español");
        auto *w = new ui::LanguageWindow;
        QCOMPARE(w->combo()->currentText(), QStringLiteral("Español"));
        delete w;
    }

    // With no groups to list, the combo box shows its prompt as the current text. Handling that
    // prompt as a choice must not save it as a language, and translateProgram() must not try to
    // open a file that is gone.
    void noFileMeansEmptyListAndNothingToOpen()
    {
        QFile::remove(languageFile());
        auto *w = new ui::LanguageWindow;
        QCOMPARE(w->combo()->count(), 0);
        QCOMPARE(w->combo()->currentText(), ui::LanguageWindow::chooseLanguageText());
        w->onComboClicked();
        QCOMPARE(savedLanguage(), QStringLiteral("English"));
        w->translateProgram();
        QVERIFY(m_executed.isEmpty());
        delete w;
    }

    void choosingTranslatesBothWindows()
    {
        FakeMain main;
        // Given the main window, the language window is expected to translate it along with
        // itself.
        auto *w = new ui::LanguageWindow(&main);
        pick(w, "Deutsch");
        QCOMPARE(savedLanguage(), QStringLiteral("Deutsch"));
        QCOMPARE(main.start->text(), QStringLiteral("Starten"));
        QCOMPARE(main.frame->title(), QStringLiteral("Herunterladen"));
        QCOMPARE(main.images->text(), QStringLiteral("Bilder laden"));
        QCOMPARE(main.others->text(), QStringLiteral("Bilder laden"));
        QCOMPARE(main.model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Seite"));
        // Deutsch has no COL2 item, so this title stays English between translated ones, like
        // item0 below.
        QCOMPARE(main.model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
        QCOMPARE(main.file->title(), QStringLiteral("&Datei"));
        QCOMPARE(main.item0->text(), QStringLiteral("Add Website"));
        QCOMPARE(main.item1->text(), QStringLiteral("Löschen"));
        QCOMPARE(main.languages->menuAction()->isVisible(), false);
        // The strip's label keeps its text, as it is not part of Form1's description.
        QCOMPARE(main.findChild<QLabel *>("lblInner")->text(), QStringLiteral("0 bytes"));
        QCOMPARE(w->findChild<QPushButton *>("Command1")->text(),
                 QStringLiteral("Nach Aktualisierungen suchen"));
        QCOMPARE(w->findChild<QLabel *>("Label1")->text(), QStringLiteral("Sprache wählen"));
        // The message table of the shared engine follows the choice too, not just the widgets.
        QCOMPARE(languageEngine().getMessages("MSG_TITLELANGUAGE"),
                 QStringLiteral("Sprachauswahl"));
        // The non-ASCII name is listed and matches its group.
        pick(w, "Español");
        QCOMPARE(savedLanguage(), QStringLiteral("Español"));
        QCOMPARE(main.start->text(), QStringLiteral("Iniciar"));
        QCOMPARE(w->findChild<QPushButton *>("Command3")->text(),
                 QStringLiteral("Traducir este programa"));
        // The next window opens in the language chosen last.
        delete w;
        auto *again = new ui::LanguageWindow(&main);
        QCOMPARE(again->combo()->currentText(), QStringLiteral("Español"));
        QCOMPARE(again->findChild<QPushButton *>("Command3")->text(),
                 QStringLiteral("Traducir este programa"));
        delete again;
        // Back to English for the other cases.
        FakeMain scratch;
        // A change needs a window to work on, so a spare one takes the texts. The English group
        // also holds MSG_TITLELANGUAGE, which puts back the title other tests compare.
        ui::changeLanguage(&scratch, "English");
    }

    // The prompt text is put in the edit field and the handler called directly; neither the saved
    // language nor the main window may react.
    void placeholderChoiceDoesNothing()
    {
        FakeMain main;
        auto *w = new ui::LanguageWindow(&main);
        w->combo()->setEditText(ui::LanguageWindow::chooseLanguageText());
        w->onComboClicked();
        QCOMPARE(savedLanguage(), QStringLiteral("English"));
        QCOMPARE(main.start->text(), QStringLiteral("Start"));
        delete w;
    }

    void translateOpensTheFile()
    {
        auto *w = new ui::LanguageWindow;
        // The test goes on after click() with nobody to close a dialog, so the note must be shown
        // without blocking.
        w->findChild<QPushButton *>("Command3")->click();
        // Its folder, with a word on what to do there: a browser would only show the XML.
        QCOMPARE(m_executed.size(), 1);
        // absolutePath() gives the folder that holds the file, not the file itself.
        QCOMPARE(m_executed[0], QStringList({"explore", QFileInfo(languageFile()).absolutePath()}));
        // Found by object name among the children of the window, so the note has to be parented to
        // it.
        auto *note = w->findChild<QMessageBox *>("translateNote");
        QVERIFY(note);
        QVERIFY(note->text().contains(QDir::toNativeSeparators(languageFile())));
        delete w;
    }

    void okClosesAndDeletes()
    {
        // The window deletes itself after OK, so there is no delete here. QPointer turns null at
        // that moment, and QTRY_VERIFY keeps the event loop running until then.
        QPointer<ui::LanguageWindow> w = new ui::LanguageWindow;
        w->show();
        w->findChild<QPushButton *>("Command2")->click();
        QTRY_VERIFY(w.isNull());
    }

    void update_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QByteArray>("stored"); // empty: the old file stays
        // Starts with the tag <LANGUAGE_GROUP, so a lead-in such as "junk " must be cut up to the
        // first tag. It already ends in CR LF; the stored file is expected to have one more.
        const QByteArray fresh = group("English", {"<K_A>a</K_A>"}) +
                                 group("Français", {"<K_A>b</K_A>"});
        QTest::newRow("byte-order mark stripped")
            << QByteArray("200 OK") << "\xEF\xBB\xBF" + fresh << true << fresh + "\r\n";
        QTest::newRow("lead-in text stripped")
            << QByteArray("200 OK") << "junk " + fresh << true << fresh + "\r\n";
        // The body is not well-formed XML, so acceptance rests on the translation_items tag in
        // whatever case, not on a parse.
        QTest::newRow("tag in other case accepted")
            << QByteArray("200 OK") << QByteArray("<x><translation_items></x>") << true
            << QByteArray("<x><translation_items></x>\r\n");
        // A 200 status is not enough: without the tag the old file stays.
        QTest::newRow("page without translations")
            << QByteArray("200 OK") << QByteArray("<html>Not here</html>") << false
            << QByteArray();
        QTest::newRow("server error page")
            << QByteArray("404 Not Found") << QByteArray("<html>404</html>") << false
            << QByteArray();
        QTest::newRow("empty answer") << QByteArray("200 OK") << QByteArray() << false
                                      << QByteArray();
    }
    void update()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, replaced);
        QFETCH(QByteArray, stored);
        // Client and server share this thread, so nothing is answered until an event loop runs,
        // which the QTRY macro below does.
        ScriptedServer server;
        server.status = status;
        server.body = body;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        auto *w = new ui::LanguageWindow;
        w->setUpdateBaseUrl(server.baseUrl());
        QSignalSpy checked(w, &ui::LanguageWindow::updateChecked);
        w->findChild<QPushButton *>("Command1")->click();
        w->checkForUpdates(); // a second click while the first is pending is ignored
        QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 20000);
        QCOMPARE(checked[0][0].toBool(), replaced);
        // One request for two calls shows that the second was dropped while the first was pending.
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(server.requests[0].startsWith("GET /Languages/24/Localization.xml "));
        QCOMPARE(readLanguageFile(), replaced ? stored : kFile);
        auto *notice = w->findChild<QMessageBox *>("updateNotice");
        // A refused or empty answer brings no such notice; a replaced file does.
        QCOMPARE(notice != nullptr, replaced);
        if (replaced) {
            QCOMPARE(notice->text(), languageEngine().getMessages("MSG_DOWNLOADED"));
            QVERIFY(!notice->text().isEmpty());
            QCOMPARE(notice->windowTitle(), branding::productName());
            QCOMPARE(notice->standardButtons(), QMessageBox::Ok);
            // The row with the bare tag has no groups, so the list is compared just where the new
            // file names languages. Deutsch and Español must be gone from it.
            if (stored.contains("Français"))
                QCOMPARE(comboItems(w->combo()), QStringList({"English", "Français"}));
        }
        delete w;
    }

    void unreachableServerChangesNothing()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port is read before close(), after which it would be 0. Nothing listens there any
        // more, so the connection is refused.
        const quint16 port = closed.serverPort();
        closed.close();
        auto *w = new ui::LanguageWindow;
        w->setUpdateBaseUrl(QStringLiteral("http://127.0.0.1:%1/Languages/").arg(port));
        QSignalSpy checked(w, &ui::LanguageWindow::updateChecked);
        w->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 20000);
        QCOMPARE(checked[0][0].toBool(), false);
        QCOMPARE(readLanguageFile(), kFile);
        // Said in the window, with the address it asked.
        auto *failed = w->findChild<QMessageBox *>("updateFailed");
        QVERIFY(failed);
        QVERIFY2(failed->text().contains(w->updateUrl()), qPrintable(failed->text()));
        delete w;
    }

    // A folder that cannot be written keeps the old translations.
    void unwritableFolderKeepsTheOldFile()
    {
        // Permission bits do not hold root back, so the update would succeed there.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        ScriptedServer server;
        server.body = group("English", {"<K_A>a</K_A>"});
        QVERIFY(server.listen(QHostAddress::LocalHost));
        auto *w = new ui::LanguageWindow;
        w->setUpdateBaseUrl(server.baseUrl());
        QSignalSpy checked(w, &ui::LanguageWindow::updateChecked);
        // Without the write bit no file can be created or renamed in the folder, though the old
        // file itself stays writable. The expected failure therefore relies on the update bringing
        // in a new file instead of writing into the old one.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        w->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 20000);
        // Given back before the comparisons that follow, because a failing one returns at once and
        // the folder would stay read-only, in the way of its removal at the end.
        QFile::setPermissions(m_dir.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(checked[0][0].toBool(), false);
        QCOMPARE(readLanguageFile(), kFile);
        delete w;
    }
};

// QApplication is required here, as the tests create widgets.
TB_TEST_MAIN(QApplication, TestLanguageWindow)
#include "test_languagewindow.moc"
