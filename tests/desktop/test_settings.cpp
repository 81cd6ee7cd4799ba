/*
 * Tests settings kept in two stores, one for the machine and one for the user, each addressed by
 * application, section and key. A read that finds nothing or fails returns the caller's default,
 * and a machine read can also report the reason through SettingsError. A machine write that is
 * refused lands in the user store instead. After each test cleanup() deletes the company folder of
 * the machine store; it leaves the user store alone, so tests keep apart there by using their own
 * application names.
 */
#include "branding.h"
#include "desktop/settings.h"
#include "testsupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>

using namespace desktop;

namespace {

// The first entry of the colon-separated list is where the machine store is looked for. The
// variable must point to a scratch folder, since cleanup() deletes the company folder below it.
QString systemConfigDir()
{
    return qEnvironmentVariable("XDG_CONFIG_DIRS").split(':').first();
}

// Writes a store file directly, bypassing the settings functions, and replaces what was there. A
// failed QVERIFY leaves just this helper: the test is marked as failed, but its next lines still
// run.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // The company folder is often missing, as cleanup() removes it after each test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Answers the permission question from a script and records how often it was asked.
struct ScriptedQuestion {
    QList<PermissionAnswer> answers;
    int asked = 0;
    QString caption, text;
    std::function<void()> beforeAnswer;
    PermissionQuestion previous;

    // The installed lambda holds a pointer to this object, so the object must not be copied and
    // must live until the destructor puts the previous question back.
    ScriptedQuestion()
    {
        previous = setPermissionQuestion([this](const QString &c, const QString &t) {
            ++asked;
            caption = c;
            text = t;
            if (beforeAnswer)
                beforeAnswer();
            // With the script used up the answer is Abort, so an unexpected extra question is
            // counted instead of failing on an empty list.
            return answers.isEmpty() ? PermissionAnswer::Abort : answers.takeFirst();
        });
    }
    ~ScriptedQuestion() { setPermissionQuestion(previous); }
};

} // namespace

Q_DECLARE_METATYPE(desktop::PermissionAnswer)

class TestSettings : public QObject {
    Q_OBJECT
    QString companyFolder() const { return systemConfigDir() + '/' + branding::companyName(); }

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, so every row starts without a
    // machine store.
    void cleanup()
    {
        // Whatever a test left in the machine-wide store (blockers included) goes.
        QFileInfo info(companyFolder());
        // The company name may be a plain file instead of a folder, as
        // refusedWritesGoToTheUserStore() makes it, and that needs another way of removal.
        if (info.isDir())
            QDir(companyFolder()).removeRecursively();
        else
            QFile::remove(companyFolder());
    }

    void defaultsWhenNothingStored()
    {
        QCOMPARE(getUserSetting("Defaults", "Settings", "showHelp", "1"), QString("1"));
        QCOMPARE(getUserSetting("Defaults", "Settings", "Language", "English"),
                 QString("English"));
        SettingsError err;
        QCOMPARE(readMachineSetting("Defaults", "Settings", "chkStealth", "0", &err),
                 QString("0"));
        QVERIFY(!err);
        // Reading must not create the store as a side effect.
        QVERIFY(!QFileInfo::exists(machineSettingsFile("Defaults")));
        // The store exists but the section or value does not: still the default.
        QVERIFY(writeMachineSetting("Defaults", "Other", "x", "y"));
        QCOMPARE(readMachineSetting("Defaults", "Settings", "chkStealth", "0", &err),
                 QString("0"));
        QVERIFY(!err);
    }

    // Most of these values mean something special in a QSettings INI file: an unquoted "a, b"
    // reads back as a list, a leading "@" marks a typed value, and blanks at the ends are dropped.
    // They must be stored in a form that returns the same string.
    void roundTrips_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("one") << "1";
        // An empty value that was stored differs from an absent one: it must come back empty, not
        // as the default.
        QTest::newRow("empty") << "";
        QTest::newRow("comma list") << "a, b";
        QTest::newRow("leading at") << "@ByteArray(x)";
        QTest::newRow("blanks kept") << "  spaced  ";
        QTest::newRow("quotes and equals") << "k=\"v\";x";
        QTest::newRow("non-latin") << QString::fromUtf8("Français – 日本語");
    }
    // The default differs from all the values, so a lost value shows up in either store.
    void roundTrips()
    {
        QFETCH(QString, value);
        saveUserSetting("Trips", "Settings", "Language", value);
        QCOMPARE(getUserSetting("Trips", "Settings", "Language", "default"), value);
        QVERIFY(writeMachineSetting("Trips", "Settings", "showHelp", value));
        SettingsError err;
        QCOMPARE(readMachineSetting("Trips", "Settings", "showHelp", "default", &err), value);
        QVERIFY(!err);
    }

    // Blanks around application and section names are dropped on writing and reading alike, so
    // both spellings reach one entry. Keys are taken as they are: " k " and "k" are two values.
    void namesTrimmedKeysNot()
    {
        QVERIFY(writeMachineSetting("  Trim App ", " Settings  ", "k", "outer"));
        QCOMPARE(readMachineSetting("Trim App", "Settings", "k", "-"), QString("outer"));
        QCOMPARE(machineSettingsFile("  Trim App "), machineSettingsFile("Trim App"));
        // The path is written like a registry key, with the trimmed names joined by backslashes.
        QCOMPARE(machineKeyPath(" Trim App ", " Settings "),
                 "SOFTWARE\\" + branding::companyName() + "\\Trim App\\Settings");
        // A key with blanks is a different value from the bare key.
        QVERIFY(writeMachineSetting("Trim App", "Settings", " k ", "spaced"));
        QCOMPARE(readMachineSetting("Trim App", "Settings", " k ", "-"), QString("spaced"));
        QCOMPARE(readMachineSetting("Trim App", "Settings", "k", "-"), QString("outer"));

        saveUserSetting(" User App ", "Settings", " key", "a");
        QCOMPARE(getUserSetting("User App", "Settings", " key", "-"), QString("a"));
        QCOMPARE(getUserSetting("User App", "Settings", "key", "-"), QString("-"));
    }

    // An installer may write bare values with no quotes or type marks; 1 and 0 must be read as
    // strings.
    void installerWrittenValuesRead()
    {
        writeFile(machineSettingsFile("Installed"), "[Settings]\nchkStealth=1\nshowHelp=0\n");
        QCOMPARE(readMachineSetting("Installed", "Settings", "chkStealth", "0"), QString("1"));
        QCOMPARE(readMachineSetting("Installed", "Settings", "showHelp", "1"), QString("0"));
        QCOMPARE(readMachineSetting("Installed", "Settings", "absent", "d"), QString("d"));
    }

    void readErrors_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("storeFile"); // contents of the store; empty: none
        QTest::addColumn<bool>("storeIsFolder");
        QTest::addColumn<quint32>("number");
        QTest::addColumn<QString>("text");
        // Error numbers are this base plus an offset: 1000 to 1002 for an empty name, 2000 plus
        // the system's error number when the store cannot be opened, and 2000 plus the Qt type id
        // when the value is no string. The empty application gives 0x800403E8.
        const quint32 base = 0x80040000u;
        QTest::newRow("empty application") << "" << "Settings" << "k" << QByteArray() << false
                                           << base + 1000 << "AppName may not be empty";
        // Names are trimmed before the check, so blanks alone count as empty.
        QTest::newRow("blank application") << "   " << "Settings" << "k" << QByteArray()
                                           << false << base + 1000
                                           << "AppName may not be empty";
        QTest::newRow("empty section") << "Errs" << " " << "k" << QByteArray() << false
                                       << base + 1001 << "Section may not be empty";
        QTest::newRow("empty key") << "Errs" << "Settings" << "" << QByteArray() << false
                                   << base + 1002 << "Key may not be empty";
        // A folder stands where the store file should be, so opening it fails with error 21 on
        // Linux.
        QTest::newRow("store cannot be opened")
            << "Errs" << "Settings" << "k" << QByteArray() << true << base + 2000 + 21 // EISDIR
            << "Could not open registry section";
        QTest::newRow("binary value")
            << "Errs" << "Settings" << "k" << QByteArray("[Settings]\nk=@ByteArray(xy)\n")
            << false << base + 2000 + QMetaType::QByteArray << "Registry data not a string";
        // The comma without quotes makes this a list, the case that the "comma list" row of
        // roundTrips_data() must avoid when it writes.
        QTest::newRow("list value")
            << "Errs" << "Settings" << "k" << QByteArray("[Settings]\nk=a, b\n") << false
            << base + 2000 + QMetaType::QStringList << "Registry data not a string";
    }
    // Rows with an empty name prepare no store, as the argument alone decides. In every row the
    // default comes back, and the error says why.
    void readErrors()
    {
        QFETCH(QString, app);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QByteArray, storeFile);
        QFETCH(bool, storeIsFolder);
        QFETCH(quint32, number);
        QFETCH(QString, text);
        if (storeIsFolder)
            QVERIFY(QDir().mkpath(machineSettingsFile(app)));
        if (!storeFile.isEmpty())
            writeFile(machineSettingsFile(app), storeFile);
        SettingsError err;
        QCOMPARE(readMachineSetting(app, section, key, "dflt", &err), QString("dflt"));
        QCOMPARE(err.number, number);
        QCOMPARE(err.text, text);
    }

    void permissionQuestionText()
    {
        QCOMPARE(permissionCaption(), QString("Permission Denied"));
        // The text is compared whole, double blanks and line ends included, so a change of wording
        // has to be made here as well.
        QCOMPARE(permissionText(),
                 branding::productName()
                     + " requires read/write access to the system registry and hard drive in "
                       "order to run properly.  This user account does not have the proper "
                       "permissions set.  As a result some or all of your settings may not be "
                       "properly saved.  Please contact your system administrator or change "
                       "the permission settings for this account.\r\n\r\nIf you would like to "
                       "prevent this error message from being displayed again, please press "
                       "'Ignore'.");
    }

    // The store refuses writes either where its folder should be (a plain file is in the
    // way) or at the store file itself (a folder is in the way); this holds for any user.
    // What an ordinary user cannot write machine-wide goes to the user's own store, with no
    // question asked (at start-up it would sit behind the splash screen).
    void refusedWritesGoToTheUserStore_data()
    {
        QTest::addColumn<bool>("refuseFolder");
        QTest::newRow("folder refused") << true;
        QTest::newRow("store file refused") << false;
    }
    void refusedWritesGoToTheUserStore()
    {
        QFETCH(bool, refuseFolder);
        // Each row needs its own application name: a value left in the user store by the first row
        // could otherwise make the second pass.
        const QString app = QString("Refused %1").arg(refuseFolder ? "folder" : "file");
        const QString store = machineSettingsFile(app);
        // A plain file in place of the company folder stops anything from being created below it;
        // the other row leaves the folder usable and blocks the store file itself.
        if (refuseFolder)
            writeFile(companyFolder(), "in the way");
        else
            QVERIFY(QDir().mkpath(store));
        // Takes the obstacle away when the test ends, also after a failed check.
        auto unblock = qScopeGuard([&] {
            if (refuseFolder)
                QFile::remove(companyFolder());
            else
                QDir(store).removeRecursively();
        });
        ScriptedQuestion question;
        // The scripted answer keeps a question that should not come from blocking the run; the
        // count of 0 below then proves that none was asked.
        question.answers = {PermissionAnswer::Abort};
        // The write reports success because the value was kept, though in the user store.
        QVERIFY(writeMachineSetting(app, "Settings", "showHelp", "0"));
        QCOMPARE(question.asked, 0);
        QCOMPARE(getUserSetting(app, "Settings", "showHelp", "absent"), QString("0"));
        // Machine reads do not look in the user store, so the machine-wide value still counts as
        // absent.
        QCOMPARE(readMachineSetting(app, "Settings", "showHelp", "absent"), QString("absent"));
        // A later value replaces the earlier one there too.
        QVERIFY(writeMachineSetting(app, "Settings", "showHelp", "1"));
        QCOMPARE(getUserSetting(app, "Settings", "showHelp", "absent"), QString("1"));
    }
};

TB_TEST_MAIN(QCoreApplication, TestSettings)
#include "test_settings.moc"
