/*
 * Checks what opening a file, folder or address through the desktop returns and tells the user.
 * execute() answers with a numeric code, and shellOpen() turns a failure into a result plus a
 * message box or, under QuietOpens, a status-line note. The tests replace the ends of that path: a
 * function in place of execute's own work, handlers that collect messages and notes, and a script
 * named xdg-open found first in PATH. These hooks and PATH belong to the whole process, so each
 * test puts them back when it is done.
 */
#include "catalogue/messages.h"
#include "desktop/execute.h"
#include "desktop/shellopen.h"
#include "testsupport.h"

#include <QFile>
#include <QScopeGuard>

// Failures the desktop execute reports before anything is handed to an opener, so no
// program is started by these tests.
class TestExecute : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Makes a one-byte file in the folder shared by all tests of this object and returns its path,
    // or an empty string if it cannot be created. Files stay until the object goes, so those made
    // while data rows are built still exist when the test runs.
    QString make(const QString &name, QFile::Permissions extra = {})
    {
        const QString path = m_dir.path() + '/' + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("x");
        f.close();
        // The extra flags are added to the permissions the file already has, so it stays readable
        // and writable.
        f.setPermissions(f.permissions() | extra);
        return path;
    }

private Q_SLOTS:
    // The codes follow the Windows shell: 2 for a file not found, 3 for a path not found, 5 for
    // access denied.
    void refusedOrMissing_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("code");
        const QString d = m_dir.path();
        QTest::newRow("missing file") << "open" << d + "/none.htm" << 2;
        // Quotes around the target must be taken off before the lookup, as callers quote paths
        // that may hold blanks.
        QTest::newRow("missing file, quoted") << "open" << '"' + d + "/no such.htm\"" << 2;
        // Here the parent folder is missing too, which gives 3; with the parent present, as in the
        // rows above, a missing file gives 2.
        QTest::newRow("missing folder") << "open" << d + "/gone/page.htm" << 3;
        QTest::newRow("explore a missing folder") << "explore" << '"' + d + "/gone\"" << 2;
        // The file exists, but explore wants a folder, so this is a wrong path and not a missing
        // one.
        QTest::newRow("explore a file") << "explore" << make("page.htm") << 3;
        // A launcher is refused by its suffix, in either case, though the file has no execute
        // permission. The run.sh row is the reverse: a plain name refused for its permission bits.
        QTest::newRow("launcher") << "open" << make("evil.desktop") << 5;
        QTest::newRow("launcher, upper case") << "open" << make("EVIL.DESKTOP") << 5;
        QTest::newRow("executable file")
            << "open" << make("run.sh", QFile::ExeOwner | QFile::ExeUser) << 5;
        QTest::newRow("empty target") << QString() << QString() << 2;
    }
    void refusedOrMissing()
    {
        QFETCH(QString, verb);
        QFETCH(QString, target);
        QFETCH(int, code);
        QCOMPARE(desktop::execute(verb, target), code);
    }

    // The replacement sees verb and target as they were passed, and its return value comes back
    // unchanged: 33 for a path that does not exist.
    void seamReplacesAndRestores()
    {
        QStringList seen;
        desktop::setExecuteFunction([&](const QString &v, const QString &t, const QString &,
                                        const QString &) {
            seen << v + ':' + t;
            return 33;
        });
        QCOMPARE(desktop::execute("open", "/nowhere/x"), 33);
        QCOMPARE(seen, QStringList{"open:/nowhere/x"});
        // An empty function brings the built-in behaviour back. It also drops the lambda, which
        // refers to the local list. The same call then gives 3, as /nowhere is no folder, and the
        // list does not grow.
        desktop::setExecuteFunction({});
        QCOMPARE(desktop::execute("open", "/nowhere/x"), 3);
        QCOMPARE(seen.size(), 1);
    }

    // Opening never fails silently: the message names what could not be opened, where it
    // is, and what to do; also when the desktop's opener fails after it started (no
    // browser or file manager installed).
    void failedOpensSayWhatAndWhere_data()
    {
        // The expected text is searched for inside a message box but compared whole with a note,
        // so the row for the manual spells out its complete sentence.
        QTest::addColumn<int>("openerStatus"); // exit status of a stand-in xdg-open
        QTest::addColumn<QByteArray>("saying"); // what it writes on its error output
        QTest::addColumn<bool>("quiet");        // opened as the first start's manual is
        QTest::addColumn<QString>("told");     // empty: no message
        // Status 3 has a sentence of its own; the other failures name the status, followed by the
        // opener's own words if it wrote any.
        QTest::newRow("no program for it") << 3 << QByteArray() << false << "No program to open it is installed.";
        // A browser that refuses to run as root: its own words are the reason.
        QTest::newRow("opener failed, saying why")
            << 4 << QByteArray("[0101/000000:ERROR:zygote_host_impl_linux.cc(100)] Running as root without "
                               "--no-sandbox is not supported.\n")
            << false
            << "The desktop could not open it (xdg-open ended with status 4): [0101/000000:ERROR:zygote_host_impl_"
               "linux.cc(100)] Running as root without --no-sandbox is not supported.";
        QTest::newRow("opener failed silently") << 4 << QByteArray() << false
                                                << "The desktop could not open it (xdg-open ended with status 4).";
        QTest::newRow("opener refused the call") << 1 << QByteArray() << false << "xdg-open ended with status 1";
        QTest::newRow("opened") << 0 << QByteArray() << false << QString();
        QTest::newRow("manual at first start") << 4 << QByteArray("no browser\n") << true
                                               << "The manual could not be opened: The desktop could not open it "
                                                  "(xdg-open ended with status 4): no browser";
    }
    // Runs shellOpen() against a script that writes the given text to its error output and exits
    // with the given status, then waits for what the user is told.
    void failedOpensSayWhatAndWhere()
    {
        QFETCH(int, openerStatus);
        QFETCH(QByteArray, saying);
        QFETCH(bool, quiet);
        QFETCH(QString, told);
        QTemporaryDir bin;
        QFile opener(bin.filePath("xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        // The text is put between single quotes in the script, so a data row must not contain one.
        // Passing it through '%s' keeps percent signs and backslashes as they are.
        opener.write("#!/bin/sh\nprintf '%s' '" + saying + "' >&2\nexit " + QByteArray::number(openerStatus) + "\n");
        opener.close();
        // Without the execute permission the search through PATH would pass over the script and
        // could start the real xdg-open.
        opener.setPermissions(opener.permissions() | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
        // Guards run in reverse order, also when a check returns early: the handlers are removed
        // before the lists they write to go, and PATH is restored before the script's folder is
        // deleted.
        auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        QStringList messages;
        const auto previous = catalogue::setMessageHandler([&](const QString &t) { messages << t; });
        auto unhook = qScopeGuard([&] { catalogue::setMessageHandler(previous); });

        QStringList notes;
        desktop::setOpenNoteHandler([&](const QString &t) { notes << t; });
        auto noNotes = qScopeGuard([] { desktop::setOpenNoteHandler({}); });
        // The blank in the name makes the quotes around the target matter.
        const QString page = make("view me.htm");
        desktop::ShellOpenResult r;
        if (quiet) {
            // The quiet scope ends right after the call, while the opener's exit may be noticed
            // later. Such a late failure must still become a note.
            const desktop::QuietOpens q;
            r = desktop::shellOpen('"' + page + '"', "open");
        } else {
            r = desktop::shellOpen('"' + page + '"', "open");
        }
        QVERIFY(r.ok); // handed to the opener
        if (quiet) { // a note for the status line, never a box
            // The failure arrives through the event loop, so the check keeps it running for up to
            // five seconds instead of looking once.
            QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 1, 5000);
            QCOMPARE(notes[0], told);
            QVERIFY(messages.isEmpty());
            return;
        }
        if (told.isEmpty()) {
            // Success gives no signal to wait for, so the test allows half a second in which a
            // wrong message could appear.
            QTest::qWait(500);
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 5000);
        QVERIFY2(messages[0].startsWith("This could not be opened:\r\n" + page + "\r\n"), qPrintable(messages[0]));
        QVERIFY2(messages[0].contains(told), qPrintable(messages[0]));
        QVERIFY(messages[0].contains("Install a web browser or a file manager"));
    }

    // A missing folder is found before any opener starts. The message must therefore be there when
    // shellOpen() returns, and the count is checked without running the event loop.
    void refusedOpenIsReportedAtOnce()
    {
        QStringList messages;
        const auto previous = catalogue::setMessageHandler([&](const QString &t) { messages << t; });
        auto unhook = qScopeGuard([&] { catalogue::setMessageHandler(previous); });
        const QString missing = m_dir.path() + "/gone/page.htm";
        QVERIFY(!desktop::shellOpen('"' + missing + '"', "open").ok);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith("This could not be opened:\r\n" + missing
                                        + "\r\n\r\nThe folder it should be in does not exist.\r\n"),
                 qPrintable(messages[0]));
    }

    // A failure the desktop's execute reports at once is told as what happened on this
    // desktop, in one sentence (the shell table's wording stays in the result); a web
    // address (Browse's served copy) is given to open by hand in a browser; under
    // QuietOpens (the manual at the first start) it is a status-line note, never a box.
    void failureReasons_data()
    {
        // The code comes from a replaced execute function, so the targets are plain text and need
        // not exist.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("advice"); // empty: a note
        // Both texts are the end of the advice and are compared with the end of the message. Which
        // one applies depends on the target: a path or a web address.
        const QString byHand = "or open the path above yourself.";
        const QString inBrowser = "or open the address above in a browser yourself: this program serves the copy "
                                  "there while its window is open.";
        QTest::newRow("no opener") << 31 << "/srv/copy/index.htm" << false
                                   << "No program to open it was found: xdg-open (package xdg-utils) is not installed."
                                   << byHand;
        QTest::newRow("missing file") << 2 << "/srv/copy/a.htm" << false << "It does not exist." << byHand;
        QTest::newRow("launcher") << 5 << "/srv/copy/x.desktop" << false
                                  << "It is a program or a launcher, and downloaded files are never run." << byHand;
        // Code 8 has no wording of its own here and uses the shell table's. That text must end in
        // one full stop, not two.
        QTest::newRow("other shell code, one full stop") << 8 << "/srv/copy/a.htm" << false << "Out of memory." << byHand;
        QTest::newRow("served copy") << 31 << "http://127.0.0.1:40123/index.html" << false
                                     << "No program to open it was found: xdg-open (package xdg-utils) is not installed."
                                     << inBrowser;
        QTest::newRow("manual at first start") << 31 << "/usr/share/tollbrook/Help.html" << true
                                               << "No program to open it was found: xdg-open (package xdg-utils) is not "
                                                  "installed."
                                               << QString();
    }
    void failureReasons()
    {
        QFETCH(int, code);
        QFETCH(QString, target);
        QFETCH(bool, quiet);
        QFETCH(QString, reason);
        QFETCH(QString, advice);
        // Answers each open with the row's code, so shellOpen() is tested for its wording alone
        // and nothing is started.
        const auto previousExec = desktop::setExecuteFunction(
            [code](const QString &, const QString &, const QString &, const QString &) { return code; });
        auto restoreExec = qScopeGuard([&] { desktop::setExecuteFunction(previousExec); });
        QStringList messages, notes;
        const auto previous = catalogue::setMessageHandler([&](const QString &t) { messages << t; });
        auto unhook = qScopeGuard([&] { catalogue::setMessageHandler(previous); });
        desktop::setOpenNoteHandler([&](const QString &t) { notes << t; });
        auto noNotes = qScopeGuard([] { desktop::setOpenNoteHandler({}); });
        desktop::ShellOpenResult r;
        if (quiet) {
            const desktop::QuietOpens q;
            r = desktop::shellOpen(target, "open");
        } else {
            r = desktop::shellOpen(target, "open");
        }
        QVERIFY(!r.ok);
        // The result keeps the shell table's message even where the user is shown another
        // sentence.
        QCOMPARE(r.message, desktop::shellResultForCode(code).message);
        if (advice.isEmpty()) {
            QVERIFY(messages.isEmpty());
            QCOMPARE(notes, QStringList{"The manual could not be opened: " + reason});
            return;
        }
        QVERIFY(notes.isEmpty());
        QCOMPARE(messages.size(), 1);
        // Blank lines divide the message into parts: first the heading with the target, then the
        // reason, with the advice at the end.
        QCOMPARE(messages[0].section("\r\n\r\n", 0, 0), "This could not be opened:\r\n" + target);
        QCOMPARE(messages[0].section("\r\n\r\n", 1, 1), reason);
        QVERIFY2(messages[0].endsWith(advice), qPrintable(messages[0]));
        QVERIFY2(!messages[0].contains(".."), qPrintable(messages[0]));
    }
};

TB_TEST_MAIN(QCoreApplication, TestExecute)
#include "test_execute.moc"
