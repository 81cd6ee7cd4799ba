#include "branding.h"
#include "desktop/settings.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>

using namespace desktop;

namespace {

QString systemConfigDir()
{
    return qEnvironmentVariable("XDG_CONFIG_DIRS").split(':').first();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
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

    ScriptedQuestion()
    {
        previous = setPermissionQuestion([this](const QString &c, const QString &t) {
            ++asked;
            caption = c;
            text = t;
            if (beforeAnswer)
                beforeAnswer();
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
    void cleanup()
    {
        // Whatever a test left in the machine-wide store (blockers included) goes.
        QFileInfo info(companyFolder());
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
        QVERIFY(!QFileInfo::exists(machineSettingsFile("Defaults")));
        // The store exists but the section or value does not: still the default.
        QVERIFY(writeMachineSetting("Defaults", "Other", "x", "y"));
        QCOMPARE(readMachineSetting("Defaults", "Settings", "chkStealth", "0", &err),
                 QString("0"));
        QVERIFY(!err);
    }

    void roundTrips_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("one") << "1";
        QTest::newRow("empty") << "";
        QTest::newRow("comma list") << "a, b";
        QTest::newRow("leading at") << "@ByteArray(x)";
        QTest::newRow("blanks kept") << "  spaced  ";
        QTest::newRow("quotes and equals") << "k=\"v\";x";
        QTest::newRow("non-latin") << QString::fromUtf8("Français – 日本語");
    }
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

    void namesTrimmedKeysNot()
    {
        QVERIFY(writeMachineSetting("  Trim App ", " Settings  ", "k", "outer"));
        QCOMPARE(readMachineSetting("Trim App", "Settings", "k", "-"), QString("outer"));
        QCOMPARE(machineSettingsFile("  Trim App "), machineSettingsFile("Trim App"));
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
        const quint32 base = 0x80040000u;
        QTest::newRow("empty application") << "" << "Settings" << "k" << QByteArray() << false
                                           << base + 1000 << "AppName may not be empty";
        QTest::newRow("blank application") << "   " << "Settings" << "k" << QByteArray()
                                           << false << base + 1000
                                           << "AppName may not be empty";
        QTest::newRow("empty section") << "Errs" << " " << "k" << QByteArray() << false
                                       << base + 1001 << "Section may not be empty";
        QTest::newRow("empty key") << "Errs" << "Settings" << "" << QByteArray() << false
                                   << base + 1002 << "Key may not be empty";
        QTest::newRow("store cannot be opened")
            << "Errs" << "Settings" << "k" << QByteArray() << true << base + 2000 + 21 // EISDIR
            << "Could not open registry section";
        QTest::newRow("binary value")
            << "Errs" << "Settings" << "k" << QByteArray("[Settings]\nk=@ByteArray(xy)\n")
            << false << base + 2000 + QMetaType::QByteArray << "Registry data not a string";
        QTest::newRow("list value")
            << "Errs" << "Settings" << "k" << QByteArray("[Settings]\nk=a, b\n") << false
            << base + 2000 + QMetaType::QStringList << "Registry data not a string";
    }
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
    void refusedWrites_data()
    {
        QTest::addColumn<bool>("refuseFolder");
        QTest::addColumn<QList<PermissionAnswer>>("answers");
        QTest::addColumn<int>("grantBeforeAnswer"); // 0: never
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("ignoreFlag");
        using A = PermissionAnswer;
        for (bool folder : {true, false}) {
            const char *where = folder ? "folder" : "file";
            QTest::addRow("%s: abort gives up", where)
                << folder << QList<A>{A::Abort} << 0 << false << 1 << "0";
            QTest::addRow("%s: retry while refused asks again", where)
                << folder << QList<A>{A::Retry, A::Retry, A::Abort} << 0 << false << 3 << "0";
            QTest::addRow("%s: retry after rights granted stores", where)
                << folder << QList<A>{A::Retry, A::Retry} << 2 << true << 2 << "0";
            QTest::addRow("%s: ignore gives up and is remembered", where)
                << folder << QList<A>{A::Ignore} << 0 << false << 1 << "1";
        }
    }
    void refusedWrites()
    {
        QFETCH(bool, refuseFolder);
        QFETCH(QList<PermissionAnswer>, answers);
        QFETCH(int, grantBeforeAnswer);
        QFETCH(bool, stored);
        QFETCH(int, asked);
        QFETCH(QString, ignoreFlag);

        const QString app = QString("Refused %1").arg(QTest::currentDataTag())
                                .remove(':').replace(' ', '_');
        const QString store = machineSettingsFile(app);
        auto block = [&] {
            if (refuseFolder)
                writeFile(companyFolder(), "in the way");
            else
                QVERIFY(QDir().mkpath(store));
        };
        auto grant = [&] {
            if (refuseFolder)
                QVERIFY(QFile::remove(companyFolder()));
            else
                QVERIFY(QDir(store).removeRecursively());
        };
        block();

        ScriptedQuestion question;
        question.answers = answers;
        question.beforeAnswer = [&] {
            if (question.asked == grantBeforeAnswer)
                grant();
        };
        QCOMPARE(writeMachineSetting(app, "Settings", "showHelp", "0"), stored);
        QCOMPARE(question.asked, asked);
        QCOMPARE(question.caption, QString("Permission Denied"));
        QCOMPARE(question.text, permissionText());
        QCOMPARE(getUserSetting(app, "Settings", "IgnorePermissionDeniedError", "0"),
                 ignoreFlag);
        QCOMPARE(readMachineSetting(app, "Settings", "showHelp", "absent"),
                 stored ? QString("0") : QString("absent"));
    }

    void ignoreRememberedAcrossRestarts()
    {
        const QString app = "Ignorer";
        writeFile(companyFolder(), "in the way");
        {
            ScriptedQuestion question;
            question.answers = {PermissionAnswer::Ignore};
            QVERIFY(!writeMachineSetting(app, "Settings", "a", "1"));
            QCOMPARE(question.asked, 1);
        }
        // What a restarted program reads: the per-user file on disk holds the choice.
        QFile userFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                       + '/' + branding::companyName() + "/" + app + ".ini");
        QVERIFY(userFile.open(QIODevice::ReadOnly));
        const QByteArray onDisk = userFile.readAll();
        QVERIFY2(onDisk.contains("[Settings]") && onDisk.contains("IgnorePermissionDeniedError=1"),
                 onDisk.constData());
        {
            ScriptedQuestion question;
            question.answers = {PermissionAnswer::Retry};
            QVERIFY(!writeMachineSetting(app, "Settings", "a", "1"));
            QVERIFY(!writeMachineSetting(app, "Settings", "b", "2"));
            QCOMPARE(question.asked, 0);
        }
        // Another application's writes still ask.
        ScriptedQuestion question;
        QVERIFY(!writeMachineSetting("Not Ignoring", "Settings", "a", "1"));
        QCOMPARE(question.asked, 1);
    }

    void noQuestionInstalledGivesUpQuietly()
    {
        writeFile(companyFolder(), "in the way");
        const PermissionQuestion previous = setPermissionQuestion({});
        QVERIFY(!writeMachineSetting("Quiet", "Settings", "a", "1"));
        setPermissionQuestion(previous);
        QCOMPARE(getUserSetting("Quiet", "Settings", "IgnorePermissionDeniedError", "0"),
                 QString("0"));
    }
};

TB_TEST_MAIN(QCoreApplication, TestSettings)
#include "test_settings.moc"
