/*
 * Drives the program's start from splash to main window, with the password window and the
 * first-run manual in between, and checks the neighbouring helpers: file lookup, website
 * addresses, password records, About box and icons. Calls to the desktop go to a recording
 * executor that fills m_calls, so a test can assert what would have been opened. init() puts
 * settings, manual and data folders back to a first-run state before each test, and cleanup()
 * deletes the main windows the tests made. Starts run on the event loop, so their results are
 * awaited, not read straight after start().
 */
#include "branding.h"
#include "desktop/datafiles.h"
#include "desktop/execute.h"
#include "desktop/help.h"
#include "catalogue/messages.h"
#include "desktop/settings.h"
#include "localization/languages.h"
#include "testsupport.h"
#include "ui/about.h"
#include "ui/password.h"
#include "ui/splash.h"
#include "ui/startup.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMainWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QStatusBar>

using namespace desktop;

namespace {

// Of the executor's four arguments only these two are kept. The equality operator lets QCOMPARE
// check a whole list of calls, order and count included.
struct Call {
    QString verb, target;
    bool operator==(const Call &o) const { return verb == o.verb && target == o.target; }
};

// Counts how often a window became visible.
class ShowCounter : public QObject {
public:
    int shows = 0;
    // Returning false lets the event go on to the window, so watching does not change its
    // behaviour.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

QString product()
{
    return branding::productName();
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
    QList<Call> m_calls;
    // Holds the Help.html that init() writes again for each test, since some tests delete it.
    QTemporaryDir m_dataDir;
    // QPointer turns null when a window is deleted elsewhere, so qDeleteAll in cleanup() cannot
    // delete it a second time.
    QList<QPointer<QWidget>> m_mainWindows;

    QString helpPath() const { return m_dataDir.path() + "/Help.html"; }
    // init() deletes this file to forget the user's settings. The path has to match the place
    // saveUserSetting() writes to, or values would leak from one test into the next.
    QString userStore() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/'
               + branding::companyName() + '/' + product() + ".ini";
    }
    // Supplies a bare widget as the main window. It is handed over hidden, so its becoming visible
    // is the splash's doing, and it is listed in m_mainWindows for cleanup() to delete.
    ui::SplashWindow::MainWindowFactory factory()
    {
        return [this] {
            auto *w = new QWidget;
            w->setObjectName("Form1");
            m_mainWindows << w;
            return w;
        };
    }
    // Runs one start to its main window.
    QWidget *startToMainWindow(ui::SplashWindow &splash)
    {
        splash.start();
        // QTRY_VERIFY leaves its function with a plain return, which does not fit one that returns
        // a pointer, hence the lambda. A timeout ends only the lambda and the result may be null,
        // so callers check it.
        [&] { QTRY_VERIFY(splash.mainWindow() && splash.mainWindow()->isVisible()); }();
        return splash.mainWindow();
    }
    // Goes through the top-level widgets because a message box is a window of its own even when it
    // has a parent.
    bool anyMessageBoxShown() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w) && w->isVisible())
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Stays installed for the whole run. A test that replaces the executor has to put this one
        // back, or later tests would find m_calls empty.
        setExecuteFunction([this](const QString &verb, const QString &target, const QString &,
                                  const QString &) {
            m_calls << Call{verb, target};
            return 42;
        });
    }
    // With both stores gone, showHelp is unset, which is what makes the next start count as the
    // first one.
    void init()
    {
        m_calls.clear();
        QFile::remove(userStore());
        QFile::remove(machineSettingsFile(product()));
        QFile help(helpPath());
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.write("<html><body>Manual</body></html>");
        help.close();
        setDataFolders({m_dataDir.path()});
    }
    // Runs after a failed test too. The test's local splash is already destroyed by then, so the
    // main windows outlive it.
    void cleanup()
    {
        qDeleteAll(m_mainWindows);
        m_mainWindows.clear();
    }

    void silentStartShowsNoSplash()
    {
        // QFile creates a missing file but not its folder.
        QDir().mkpath(QFileInfo(machineSettingsFile(product())).absolutePath());
        QFile store(machineSettingsFile(product()));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write("[Settings]\nchkStealth=1\n");
        store.close();
        // Not read on a silent start: no password window appears.
        saveUserSetting(product(), "Settings", "chkPassword", "1");

        ui::SplashWindow splash(factory());
        ShowCounter counter;
        // Installed before the start, so even a splash shown briefly and hidden again is counted;
        // the isVisible() check further down sees only the end state.
        splash.installEventFilter(&counter);
        QWidget *main = startToMainWindow(splash);
        QVERIFY(main);
        QVERIFY(splash.silentStart());
        QCOMPARE(counter.shows, 0);
        QVERIFY(!splash.isVisible());
        QVERIFY(!splash.passwordWindow());
    }

    void visibleStartThenMainWindowAndHelpOnce()
    {
        {
            // The inner scope destroys the first splash before the second start begins.
            ui::SplashWindow splash(factory());
            splash.start();
            QVERIFY(splash.isVisible());
            QVERIFY(!splash.mainWindow()); // the splash time runs first
            QTRY_VERIFY(splash.mainWindow() && splash.mainWindow()->isVisible());
            QVERIFY(!splash.isVisible());
            QCOMPARE(m_mainWindows.size(), 1);
        }
        QCOMPARE(m_calls, (QList<Call>{{"open", helpPath()}}));
        // The fallbacks "1" and "absent" differ from the expected "0", so a value that was never
        // written fails the comparison.
        QCOMPARE(getUserSetting(product(), "Settings", "showHelp", "1"), QString("0"));
        QCOMPARE(readMachineSetting(product(), "Settings", "showHelp", "absent"), QString("0"));

        // Second start: the manual stays closed.
        ui::SplashWindow again(factory());
        QVERIFY(startToMainWindow(again));
        // Still the one call from the first start; m_calls is not cleared in between.
        QCOMPARE(m_calls.size(), 1);
    }

    void missingHelpShowsNothingAndClearsFlag()
    {
        QVERIFY(QFile::remove(helpPath()));
        ui::SplashWindow splash(factory());
        QVERIFY(startToMainWindow(splash));
        QVERIFY(m_calls.isEmpty());
        QVERIFY(!anyMessageBoxShown());
        // The start clears the user's flag even though nothing was opened, while the machine-wide
        // value is written only when the manual was: here it stays absent.
        QCOMPARE(getUserSetting(product(), "Settings", "showHelp", "1"), QString("0"));
        QCOMPARE(readMachineSetting(product(), "Settings", "showHelp", "absent"),
                 QString("absent"));
    }

    // The very first start of a German run on a desktop that cannot open the manual: the
    // window comes up with no box over it, and its status line says why, in German: the
    // cause found at once (no opener installed) or when the opener ends (a browser that
    // refuses to run as root, in its own words).
    void firstStartWithoutManualIsAStatusNote_data()
    {
        QTest::addColumn<bool>("standIn"); // a stand-in xdg-open instead of the recording executor
        QTest::addColumn<QString>("note");
        QTest::newRow("no opener") << false
                                   << "Das Handbuch ließ sich nicht öffnen: Es wurde kein Programm zum Öffnen gefunden: "
                                      "xdg-open (Paket xdg-utils) ist nicht installiert.";
        QTest::newRow("browser refuses root")
            << true
            << "Das Handbuch ließ sich nicht öffnen: Der Desktop konnte es nicht öffnen (xdg-open endete mit Status "
               "4): Running as root without --no-sandbox is not supported.";
    }
    void firstStartWithoutManualIsAStatusNote()
    {
        QFETCH(bool, standIn);
        QFETCH(QString, note);
        // Folders are searched in order, so the manual still comes from m_dataDir; the second
        // folder adds the source tree's resources.
        setDataFolders({m_dataDir.path(), qEnvironmentVariable("TB_SOURCE_DIR") + "/resources"});
        saveUserSetting(product(), "Settings", "Language", "Deutsch");
        QTemporaryDir bin;
        const QByteArray path = qgetenv("PATH");
        ExecuteFunction recording;
        if (standIn) {
            QFile opener(bin.filePath("xdg-open"));
            QVERIFY(opener.open(QIODevice::WriteOnly));
            // The message on standard error and status 4 are the parts that come back in the
            // expected note.
            opener.write("#!/bin/sh\necho 'Running as root without --no-sandbox is not supported.' >&2\nexit 4\n");
            opener.close();
            // Without the execute permission a search of PATH would pass over the script.
            opener.setPermissions(opener.permissions() | QFile::ExeOwner);
            qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
            // An empty function takes the recorder out, so the opening really goes through PATH.
            // The previous executor is returned and kept for the guard.
            recording = setExecuteFunction({});
        } else {
            recording = setExecuteFunction(
                [](const QString &, const QString &, const QString &, const QString &) { return 31; });
        }
        // PATH, executor, message handler and language are process-wide, and a failed check
        // returns early, so a guard restores them. It is declared after the temporary folder and
        // before the splash: the splash goes first, then the settings are restored, then the
        // folder is removed.
        auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            setExecuteFunction(recording);
            catalogue::setMessageHandler({});
            localization::LocalizableWindow none;
            localization::languageEngine().ChangeLanguage(none, "English");
        });
        // Uses the real main window, since the bare widget from factory() has no status bar.
        ui::SplashWindow splash([this] {
            QWidget *w = ui::makeMainWindow();
            m_mainWindows << w;
            return w;
        });
        auto *main = qobject_cast<QMainWindow *>(startToMainWindow(splash));
        QVERIFY(main);
        QTRY_COMPARE(main->statusBar()->currentMessage(), note);
        QVERIFY(!anyMessageBoxShown());
        QCOMPARE(getUserSetting(product(), "Settings", "showHelp", "1"), QString("0"));
    }

    // Opening the manual by hand sets the machine-wide value but leaves the user's flag unset;
    // only a start clears that one.
    void helpMenuLeavesFirstRunFlag()
    {
        QVERIFY(openHelp());
        QCOMPARE(m_calls, (QList<Call>{{"open", helpPath()}}));
        QCOMPARE(getUserSetting(product(), "Settings", "showHelp", "unset"), QString("unset"));
        QCOMPARE(readMachineSetting(product(), "Settings", "showHelp", "absent"), QString("0"));
        QVERIFY(QFile::remove(helpPath()));
        QVERIFY(!openHelp());
        // The failed second attempt never reached the executor, so the count stays at one.
        QCOMPARE(m_calls.size(), 1);
    }

    void dataFileSearchOrder()
    {
        QTemporaryDir first;
        setDataFolders({first.path(), m_dataDir.path()});
        // The first folder has no such file yet, so the search falls through to the second.
        QCOMPARE(dataFile("Help.html"), helpPath());
        QFile near(first.path() + "/Help.html");
        QVERIFY(near.open(QIODevice::WriteOnly));
        // Left empty on purpose: being there is enough to win over the later folder.
        near.close();
        QCOMPARE(dataFile("Help.html"), first.path() + "/Help.html");
        QCOMPARE(dataFile("Nothing.xml"), QString());
        // An empty list brings back the default folders, the program's own among them.
        setDataFolders({});
        QVERIFY(dataFolders().contains(QCoreApplication::applicationDirPath()));
        // The build tree's copy of the manual is found without any install.
        QVERIFY(!dataFile("Help.html").isEmpty());
    }

    // With no stored record the window asks for a new password twice; once a record exists it asks
    // for that password. The first half creates the record the second half relies on.
    void passwordChosenOnFirstUseThenAsked()
    {
        saveUserSetting(product(), "Settings", "chkPassword", "1");
        {
            ui::SplashWindow splash(factory());
            splash.start();
            ui::PasswordWindow *pw = splash.passwordWindow();
            QVERIFY(pw);
            QVERIFY(pw->isVisible());
            QVERIFY(!splash.isVisible());
            QVERIFY(pw->choosing());
            pw->findChild<QLineEdit *>("txtPassword")->setText("s3cret");
            pw->findChild<QLineEdit *>("txtConfirm")->setText("different");
            // A mismatch keeps the window open with a message, so the same window can be corrected
            // and accepted again.
            pw->accept();
            QVERIFY(pw->isVisible());
            QCOMPARE(pw->findChild<QLabel *>("lblMessage")->text(),
                     QString("The two passwords do not match."));
            pw->findChild<QLineEdit *>("txtConfirm")->setText("s3cret");
            pw->accept();
            QVERIFY(!pw->isVisible());
            QTRY_VERIFY(splash.mainWindow() && splash.mainWindow()->isVisible());
        }
        const QString record = getUserSetting(product(), "Settings", "PasswordHash", "");
        QVERIFY(!record.isEmpty());
        QVERIFY(!record.contains("s3cret"));

        ui::SplashWindow splash(factory());
        splash.start();
        ui::PasswordWindow *pw = splash.passwordWindow();
        // The check for null comes first, so a missing window fails the test instead of crashing
        // it.
        QVERIFY(pw && !pw->choosing());
        pw->findChild<QLineEdit *>("txtPassword")->setText("wrong");
        pw->accept();
        QCOMPARE(pw->findChild<QLabel *>("lblMessage")->text(), QString("Incorrect password."));
        // That something does not happen cannot be polled for, so the event loop runs for a fixed
        // time in which a wrongly begun start would show.
        QTest::qWait(400);
        QVERIFY(!splash.mainWindow()); // a wrong password does not start the program
        pw->findChild<QLineEdit *>("txtPassword")->setText("s3cret");
        pw->accept();
        QTRY_VERIFY(splash.mainWindow() && splash.mainWindow()->isVisible());
    }

    // Two records of one password differ, so records cannot be compared as strings;
    // matchesRecord() has to decide. An empty password or an empty record must not match.
    void passwordRecordsAreSaltedHashes()
    {
        const QString a = ui::password::makeRecord("hunter2");
        const QString b = ui::password::makeRecord("hunter2");
        QVERIFY(a != b);
        QVERIFY(ui::password::matchesRecord("hunter2", a));
        QVERIFY(ui::password::matchesRecord("hunter2", b));
        QVERIFY(!ui::password::matchesRecord("hunter3", a));
        QVERIFY(!ui::password::matchesRecord("", a));
        QVERIFY(!ui::password::matchesRecord("hunter2", ""));
        QVERIFY(!ui::password::matchesRecord("hunter2", "pbkdf2-sha256$1$00$00"));
    }

    void websiteAddress_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("opened");
        QTest::newRow("no scheme") << "www.tollbrook.example" << "http://www.tollbrook.example";
        QTest::newRow("http kept") << "http://a.example/x" << "http://a.example/x";
        QTest::newRow("https any case") << "HTTPS://a.example" << "HTTPS://a.example";
        // A scheme inside the query is enough for the address to be left as it is, with nothing
        // put in front.
        QTest::newRow("scheme further in") << "go.example/?r=https://b" << "go.example/?r=https://b";
        // Empty input yields the bare prefix.
        QTest::newRow("empty") << "" << "http://";
    }
    void websiteAddress()
    {
        QFETCH(QString, site);
        QFETCH(QString, opened);
        // The namespace is needed: inside the class the plain name finds this test method, which
        // hides the function.
        QCOMPARE(desktop::websiteAddress(site), opened);
    }

    // The empty verb stands for the default action, unlike the manual, which is opened with
    // "open".
    void launchUsesDefaultAction()
    {
        launchWebsite();
        QCOMPARE(m_calls,
                 (QList<Call>{{QString(), desktop::websiteAddress(branding::productWebsite())}}));
    }

    void aboutBox()
    {
        // Declared before the box so that it is destroyed after it; the other way round the owner
        // would delete a child that lives on the stack.
        QWidget owner;
        ui::AboutBox about(&owner);
        about.show();
        QVERIFY(!about.isModal());
        QCOMPARE(about.objectName(), QString("frmAbout"));
        QCOMPARE(about.windowTitle(), "About " + product());
        const QList<std::pair<const char *, QString>> texts = {
            {"Label1", product()},
            {"Label2", "Version:"},
            {"Label3", "Owned By:"},
            {"Label4", "Website:"},
            {"lblVersion", QString("%1.%2").arg(branding::versionMajor).arg(branding::versionMinor)},
            {"lblCompany", branding::companyName()},
            {"lblWebsite", branding::productWebsite()},
        };
        for (const auto &[name, text] : texts) {
            auto *label = about.findChild<QLabel *>(name);
            // The label's name is the failure message, since the loop alone would not tell which
            // entry failed.
            QVERIFY2(label, name);
            QCOMPARE(label->text(), text);
            QVERIFY2(label->font().bold(), name);
            QCOMPARE(label->font().pointSizeF(), QString(name) == "Label1" ? 14.25 : 12.0);
        }
        auto *site = about.findChild<QLabel *>("lblWebsite");
        QCOMPARE(site->palette().color(QPalette::WindowText), QColor(Qt::blue));
        // Showing the box must open nothing; only the click below does.
        QVERIFY(m_calls.isEmpty());
        QTest::mouseClick(site, Qt::LeftButton);
        QCOMPARE(m_calls,
                 (QList<Call>{{QString(), desktop::websiteAddress(branding::productWebsite())}}));
        // Equal cache keys mean the very same icon data, not just pictures that look alike.
        QCOMPARE(about.windowIcon().cacheKey(), ui::productIcon().cacheKey());
    }

    void productIconSizes()
    {
        const QIcon icon = ui::productIcon("AAA");
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(),
                 (QList<QSize>{{32, 32}, {48, 48}, {64, 64}, {128, 128}}));
        // The small icon is the 32 px picture scaled down.
        QCOMPARE(icon.pixmap(16, 16).size(), QSize(16, 16));
        QCOMPARE(icon.pixmap(32, 32).size(), QSize(32, 32));
        // An unknown name gives a null icon rather than a substitute.
        QVERIFY(ui::productIcon("BBB").isNull());
    }

    void windowIconsOwnerFlag()
    {
        // The application icon is process-wide, so its present key is the reference for the two
        // calls that must leave it alone.
        const qint64 before = QApplication::windowIcon().cacheKey();
        QWidget window;
        ui::setWindowIcons(&window, "AAA", false);
        QCOMPARE(window.windowIcon().cacheKey(), ui::productIcon().cacheKey());
        QCOMPARE(QApplication::windowIcon().cacheKey(), before);

        QWidget other;
        // Even with the flag set, a name without an icon leaves the application icon untouched.
        ui::setWindowIcons(&other, "missing", true);
        QCOMPARE(QApplication::windowIcon().cacheKey(), before);

        QWidget main;
        ui::setWindowIcons(&main, "AAA", true);
        QCOMPARE(QApplication::windowIcon().availableSizes(), ui::productIcon().availableSizes());
    }
};

// A QApplication is needed because the tests create widgets.
TB_TEST_MAIN(QApplication, TestStartup)
#include "test_startup.moc"
