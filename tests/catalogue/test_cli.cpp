/*
 * Starts the built tollbrook program as a child process and judges it from outside, by exit
 * status, standard output and standard error. Each test makes its own temporary folder and hands
 * it, or a folder below it, to tollbrook() as the data home, so runs within one test share a
 * catalogue on disk while separate tests do not. The expected statuses follow one scheme: 0 for
 * success, 1 for a request that was understood but refused, 2 for wrong usage. TB_BUILD_DIR must
 * be set in the environment, as the program is started from there.
 */
#include "testsupport.h"

#include <QProcess>

namespace {
// The status stays -1 unless the program ended normally, so a failed start, a timeout or a crash
// can never match an expected 0, 1 or 2.
struct Run {
    int status = -1;
    QString out, err;
};
Run tollbrook(const QString &dataHome, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Moves the program's catalogue below dataHome, which is why addAndList can open data.dat
    // there. The rest of the environment is inherited, apart from the variables removed below.
    env.insert("XDG_DATA_HOME", dataHome);
    env.remove("DISPLAY"); // commands must not need a display
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.remove("XDG_RUNTIME_DIR"); // as under su or in a container: Qt's warning must not show
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("TB_BUILD_DIR") + "/tollbrook", args);
    Run r;
    // Also false when the program could not be started at all. The early return leaves both texts
    // empty, and the destructor of QProcess kills a child that is still running after the 30
    // seconds.
    if (!p.waitForFinished(30000))
        return r;
    // After a crash exitCode() means nothing, so it is replaced by -1.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}
} // namespace

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Follows options from the command line into the settings file, then reads the catalogue back
    // in a separate process, which shows that it was saved on disk.
    void addAndList()
    {
        QTemporaryDir home;
        const QString data = home.path() + "/data";
        Run r = tollbrook(data, {"add", "Docs", "http://www.example.com/docs/", "--no-parent", "--max-depth", "3",
                                 "--ignore-url", "ads", "--ignore-type", ".ZIP", "--ignore-type", "exe"});
        QCOMPARE(r.status, 0);
        QFile settings(data + "/Tollbrook Downloader/Downloaded Sites/Docs/data.dat");
        QVERIFY(settings.open(QIODevice::ReadOnly));
        // Traced by field: 1 is --no-parent, 4 and 6 the ignored types and URLs, 5 the depth
        // limit, 7 the page count left at its default 1, 8 the depth 3. Words end in "{}"; ".ZIP"
        // has lost its dot and capitals, and the repeated --ignore-type added to the list instead
        // of replacing it.
        QCOMPARE(settings.readAll(), QByteArray("1|0|0|1|1|1|1|3|ads{}|zip{}exe{}\r\n"));

        QCOMPARE(tollbrook(data, {"add", "Two", "http://two.example/", "--skip-dynamic"}).status, 0);
        r = tollbrook(data, {"sites"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("Docs\tPending\thttp://www.example.com/docs/\nTwo\tPending\thttp://two.example/\n"));
    }

    // Each row is one command run against a catalogue that holds only "Docs". Status 1 marks
    // values the catalogue refuses, status 2 a command line that could not be accepted as written.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("duplicate name") << QStringList{"add", "Docs", "http://other/"} << 1
                                        << "An entry already exists with that name.  Please choose a unique name.";
        QTest::newRow("duplicate URL") << QStringList{"add", "Other", "http://docs/"} << 1
                                       << "An entry already exists with that URL.  Please choose a unique URL.";
        // One space counts as no name at all, so the message is the one for a missing entry.
        QTest::newRow("one-space name") << QStringList{"add", " ", "http://x/"} << 1
                                        << "You must enter both a site name and a URL.";
        QTest::newRow("bar in name") << QStringList{"add", "a|b", "http://x/"} << 1 << "\"|\"";
        QTest::newRow("missing URL") << QStringList{"add", "Solo"} << 2 << "Usage: tollbrook add";
        QTest::newRow("unknown option") << QStringList{"add", "X", "http://x/", "--fast"} << 2 << "--fast";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "Unknown command";
        // Wrong usage is status 2, in the command line's words.
        QTest::newRow("depth not a number") << QStringList{"add", "X", "http://x/", "--max-depth", "abc"} << 2
                                            << "--max-depth takes a whole number from 1 to 32767, not \"abc\"";
        QTest::newRow("pages out of range") << QStringList{"add", "X", "http://x/", "--max-pages", "0"} << 2
                                            << "--max-pages takes a whole number";
        // Two letters are swapped, so this is no match even when letter case is ignored; the
        // program suggests the near name but does not act on it.
        QTest::newRow("site in another case, unknown") << QStringList{"check", "Dcos"} << 1
                                                       << "No site named \"Dcos\" in the catalogue; did you mean \"Docs\"?";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QTemporaryDir home;
        const QString data = home.path() + "/data";
        QCOMPARE(tollbrook(data, {"add", "Docs", "http://docs/"}).status, 0);
        const Run r = tollbrook(data, args);
        QTEST(r.status, "status");
        QFETCH(QString, stderrHas);
        QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
        // Compares the whole list, so a refused command that still added or changed a site fails
        // here.
        QCOMPARE(tollbrook(data, {"sites"}).out, QStringLiteral("Docs\tPending\thttp://docs/\n"));
    }

    // Nothing the command line prints is window wording or a Qt warning.
    void commandLineWording()
    {
        QTemporaryDir home;
        const Run r = tollbrook(home.path() + "/data", {"add", "X", "http://x/", "--max-depth", "abc"});
        QVERIFY2(!r.err.contains("Please correct it"), qPrintable(r.err));
        // The refused add came first on the same data home, so this lists a catalogue without
        // sites, and even then nothing may reach standard error.
        const Run sites = tollbrook(home.path() + "/data", {"sites"});
        QCOMPARE(sites.err, QString());
    }

    // A mistyped command gets a few lines, not the whole manual.
    void unknownCommandShowsShortUsage()
    {
        QTemporaryDir home;
        const Run r = tollbrook(home.path(), {"bogus"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.startsWith("Unknown command \"bogus\".\nUsage: tollbrook"), qPrintable(r.err));
        QVERIFY2(r.err.contains("Commands: sites, add, crawl, resume, update, check"), qPrintable(r.err));
        QVERIFY2(r.err.count('\n') <= 4, qPrintable(r.err));
    }

    // --help reads in an 80-column terminal.
    void helpFitsEightyColumns()
    {
        QTemporaryDir home;
        const Run r = tollbrook(home.path(), {"--help"});
        QCOMPARE(r.status, 0);
        for (const QString &line : r.out.split('\n'))
            QVERIFY2(line.size() <= 80, qPrintable(QStringLiteral("%1 columns: %2").arg(line.size()).arg(line)));
    }

    // As wget reads it, an address without a scheme is an http:// one; a site name matches
    // in any letter case.
    void schemeAndNameAsPeopleTypeThem()
    {
        // The name is stored as "Bare" and asked for as "bare".
        QTemporaryDir home;
        const QString data = home.path() + "/data";
        Run r = tollbrook(data, {"add", "Bare", "www.example.com/docs/"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("No scheme given: using http://www.example.com/docs/\n"
                                       "Added \"Bare\" (http://www.example.com/docs/).\n"));
        QCOMPARE(tollbrook(data, {"sites"}).out, QStringLiteral("Bare\tPending\thttp://www.example.com/docs/\n"));
        r = tollbrook(data, {"check", "bare"});
        // Only the lookup is tested: the exit status of check is left out, and either stream may
        // carry the stored spelling "Bare".
        QVERIFY2(!r.err.contains("No site named"), qPrintable(r.err));
        QVERIFY2((r.out + r.err).contains("Bare"), qPrintable(r.out + r.err));
    }

    void helpNamesEveryCommand()
    {
        QTemporaryDir home;
        const Run r = tollbrook(home.path(), {"--help"});
        QCOMPARE(r.status, 0);
        for (const char *word : {"tollbrook sites", "add NAME URL", "--no-parent", "--skip-dynamic", "--max-depth",
                                 "--max-pages", "--ignore-url", "--ignore-type"})
            QVERIFY2(r.out.contains(QLatin1String(word)), word);
    }

    // What the program does with arguments that are not a command, without a display.
    void optionsAndUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        // The text stops after "1." so that a new minor version does not break the row.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "Tollbrook Downloader 1." << "";
        QTest::newRow("short version") << QStringList{"-V"} << 0 << "Tollbrook Downloader 1." << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "" << "Unknown option \"--bogus\"";
        // The value "Fusion" belongs to -style and must not be taken for a command, nor may it
        // hide the wrong option behind it.
        QTest::newRow("unknown option after a Qt one")
            << QStringList{"-style", "Fusion", "--bogus"} << 2 << "" << "Usage: tollbrook";
        QTest::newRow("crawl with an unknown option") << QStringList{"crawl", "--fast", "Docs"} << 2 << ""
                                                      << "Unknown option \"--fast\"";
        QTest::newRow("crawl with two names") << QStringList{"crawl", "-q", "A", "B"} << 2 << "" << "[-q|--quiet]";
        // Quiet must not silence an error: the unknown site is still named on standard error.
        QTest::newRow("quiet crawl of no site") << QStringList{"crawl", "-q", "Nowhere"} << 1 << ""
                                                << "No site named \"Nowhere\"";
        // Without arguments the program would open its window; tollbrook() has removed the display
        // variables, so it must end with status 1 and a hint.
        QTest::newRow("desktop without a display") << QStringList{} << 1 << "" << "use the command line";
        QTest::newRow("Qt options without a display") << QStringList{"-style", "Fusion"} << 1 << ""
                                                      << "use the command line";
    }
    void optionsAndUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        QTemporaryDir home;
        const Run r = tollbrook(home.path(), args);
        QTEST(r.status, "status");
        QVERIFY2(r.out.contains(stdoutHas), qPrintable(r.out));
        QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
        // A hint is one line, not a crash of the windowing system.
        if (stderrHas == QLatin1String("use the command line"))
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    }
};

TB_TEST_MAIN(QCoreApplication, TestCli)
#include "test_cli.moc"
