/*
 * Checks clsLanguages against a translations file in a temporary folder and a window made of plain
 * closures, so no widgets are needed. init() writes kFile anew before a test; most tests then take
 * an engine from engine() and a window from form1(), call ChangeLanguage() and read the outcome
 * from FakeWindow::shown, which the setText closures update. cleanup() empties the folder, so a
 * test may rename, delete or replace the file without touching the next one. The message table
 * tests work on a bare engine without folder or branding.
 */
#include "localization/languages.h"
#include "languagegroup.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace localization;

namespace {

// A tiny window whose controls record the texts they are given.
struct FakeWindow {
    QHash<QString, QString> shown; // "name" or "name#part" -> text
    int repaints = 0;
    LocalizableWindow window;

    explicit FakeWindow(const QString &name) { window.name = name; }

    // Stores the starting texts under the same keys the setter writes later, so a control the
    // engine skips still reads as its original text. A list with three texts gives lstWebpages#0
    // to lstWebpages#2, the second button of an array gives cmdOpenSite(1), and a single text gets
    // no # part.
    void add(ControlKind kind, const QString &name, int index, QStringList texts)
    {
        LocalizableItem item{kind, name, index, texts, {}, {}};
        // A negative index marks a control outside an array.
        const QString id = index < 0 ? name : name + '(' + QString::number(index) + ')';
        for (int i = 0; i < texts.size(); ++i)
            shown[texts.size() > 1 ? id + '#' + QString::number(i) : id] = texts[i];
        // Captured by the setter so that it builds the same key as the loop above; with a single
        // text the part number is ignored.
        const bool multi = texts.size() > 1;
        item.setText = [this, id, multi](int part, const QString &t) {
            shown[multi ? id + '#' + QString::number(part) : id] = t;
        };
        item.repaint = [this] { ++repaints; };
        window.items.append(item);
    }
};

// Puts an attribute into the opening tag, so the engine has to find groups whose tag is more than
// the bare name.
QByteArray group(const QByteArray &name, const QList<QByteArray> &items)
{
    return languageGroup(name, items, "xml:lang=\"xx\"");
}

// The Deutsch items are picked for the cases below: a lower-case key and text, no COL2 item, one
// CMDOPENSITE key for two buttons, placeholders in three spellings. Column keys count from 1 and
// parts from 0, so COL3 belongs to lstWebpages#2. A menu without an index uses the key ending in
// 0, as in MNUFILE0.
const QByteArray kFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<XML_DIZ_INFO>\r\n" +
    group("English", {"<FORM1_CMDSTARTDL>Start</FORM1_CMDSTARTDL>",
                      "<FORM1_LSTWEBPAGES_COL1>Page</FORM1_LSTWEBPAGES_COL1>",
                      "<MSG_DOWNLOADED>done</MSG_DOWNLOADED>"}) +
    group("Deutsch", {"<form1_cmdstartdl>starten</form1_cmdstartdl>",
                      "<FORM1_FRAME2>Herunterladen</FORM1_FRAME2>",
                      "<FORM1_LSTWEBPAGES_COL1>Seite</FORM1_LSTWEBPAGES_COL1>",
                      "<FORM1_LSTWEBPAGES_COL3>Fertig</FORM1_LSTWEBPAGES_COL3>",
                      "<FORM1_CMDOPENSITE>Ansehen</FORM1_CMDOPENSITE>",
                      "<FORM1_MNUFILE0>&Datei</FORM1_MNUFILE0>",
                      "<FORM1_MNUFILEITEM2>Bearbeiten</FORM1_MNUFILEITEM2>",
                      "<FORM1_OPTKIND1>Eins</FORM1_OPTKIND1>",
                      "<FORM1_LBLSITE>welcome to [programname] by [COMPANYNAME], "
                      "[Website]</FORM1_LBLSITE>",
                      "<MSG_DOWNLOADED>fertig geladen</MSG_DOWNLOADED>"}) +
    group("Čeština", {"<FORM1_CMDSTARTDL>Spustit</FORM1_CMDSTARTDL>"}) +
    // Bare line feeds: the whole block is one line.
    "<LANGUAGE_GROUP><LANGUAGE_NAME>Unix</LANGUAGE_NAME><TRANSLATION_ITEMS>\n"
    "<FORM1_CMDSTARTDL>lf</FORM1_CMDSTARTDL>\n</TRANSLATION_ITEMS></LANGUAGE_GROUP>\r\n"
    "</XML_DIZ_INFO>\r\n";

} // namespace

class TestLanguageEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // WriteOnly truncates, so a second call replaces the file. A failed QVERIFY leaves this helper
    // but not the calling test, which is still marked as failed.
    void writeLanguageFile(const QByteArray &bytes, const QString &name = "Localization.xml")
    {
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A new engine per call, so no language is carried over from another test. The branding values
    // are what [programname], [companyname] and [website] turn into.
    std::unique_ptr<clsLanguages> engine()
    {
        auto e = std::make_unique<clsLanguages>();
        e->setProgramFolder(m_dir.path());
        e->setBranding("Acme Tool", "Acme", "www.acme.example");
        return e;
    }

    // The window name and control name together form the key: Form1 and cmdStartDL are looked up
    // as FORM1_CMDSTARTDL. lblSite starts empty, so its text can come from the file alone, and
    // txtUrl has the kind Other, which must be left as it is.
    FakeWindow form1()
    {
        FakeWindow w("Form1");
        w.add(ControlKind::CommandButton, "cmdStartDL", -1, {"Start"});
        w.add(ControlKind::Frame, "Frame2", -1, {"Downloading Controls"});
        w.add(ControlKind::ListView, "lstWebpages", -1, {"Page", "Size", "Completed"});
        w.add(ControlKind::CommandButton, "cmdOpenSite", 0, {"View"});
        w.add(ControlKind::CommandButton, "cmdOpenSite", 1, {"View"});
        w.add(ControlKind::Menu, "mnuFile", -1, {"&File"});
        w.add(ControlKind::Menu, "mnuFileItem", 2, {"Edit Selected Website"});
        w.add(ControlKind::OptionButton, "optKind", 1, {"One"});
        w.add(ControlKind::Label, "lblSite", -1, {""});
        w.add(ControlKind::Other, "txtUrl", -1, {"keep"});
        return w;
    }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); writeLanguageFile(kFile); }
    // removeRecursively() deletes the folder itself too; mkpath() puts it back under the same
    // path, which m_dir still holds and the next init() writes to.
    void cleanup() { QDir(m_dir.path()).removeRecursively(); QDir().mkpath(m_dir.path()); }

    void translatesEveryKindOfControl()
    {
        auto e = engine();
        // Registered before the change, which is expected to replace the text with that of the
        // file.
        e->setMessage("MSG_DOWNLOADED", "Downloaded.");
        FakeWindow w = form1();
        // The lower-case name must find the group Deutsch, and currentLanguage() gives it back as
        // it was asked for.
        e->ChangeLanguage(w.window, "deutsch");
        QCOMPARE(e->currentLanguage(), QStringLiteral("deutsch"));
        QCOMPARE(w.shown["cmdStartDL"], QStringLiteral("Starten")); // key case, raised letter
        QCOMPARE(w.shown["Frame2"], QStringLiteral("Herunterladen"));
        QCOMPARE(w.shown["lstWebpages#0"], QStringLiteral("Seite"));
        QCOMPARE(w.shown["lstWebpages#1"], QStringLiteral("Size")); // no item: unchanged
        QCOMPARE(w.shown["lstWebpages#2"], QStringLiteral("Fertig"));
        QCOMPARE(w.shown["cmdOpenSite(0)"], QStringLiteral("Ansehen")); // one key per array
        QCOMPARE(w.shown["cmdOpenSite(1)"], QStringLiteral("Ansehen"));
        QCOMPARE(w.shown["mnuFile"], QStringLiteral("&Datei"));
        QCOMPARE(w.shown["mnuFileItem(2)"], QStringLiteral("Bearbeiten"));
        QCOMPARE(w.shown["optKind(1)"], QStringLiteral("Eins"));
        QCOMPARE(w.shown["lblSite"],
                 QStringLiteral("Welcome to Acme Tool by Acme, www.acme.example"));
        QCOMPARE(w.shown["txtUrl"], QStringLiteral("keep"));
        QVERIFY(w.repaints > 0);
        QCOMPARE(e->getMessages("msg_downloaded"), QStringLiteral("Fertig geladen"));
    }

    void missingLanguageFallsBackToEnglishFirst()
    {
        auto e = engine();
        e->setMessage("MSG_DOWNLOADED", "Downloaded.");
        FakeWindow w = form1();
        // Differs from the English text on purpose of the check: "Start" afterwards shows that the
        // English items were applied, not that the control was skipped.
        w.shown["cmdStartDL"] = "changed";
        e->ChangeLanguage(w.window, "Klingon");
        QCOMPARE(e->currentLanguage(), QStringLiteral("English"));
        QCOMPARE(w.shown["cmdStartDL"], QStringLiteral("Start"));
        QCOMPARE(w.shown["Frame2"], QStringLiteral("Downloading Controls"));
        QCOMPARE(e->getMessages("MSG_DOWNLOADED"), QStringLiteral("Done"));
    }

    // Once a language is loaded, an unknown name does not lead to English. The second window
    // starts with English texts and still gets "Starten", while currentLanguage() reports the name
    // that was asked for.
    void laterMissingLanguageKeepsThePreviousOne()
    {
        auto e = engine();
        FakeWindow first = form1();
        e->ChangeLanguage(first.window, "Deutsch");
        FakeWindow w = form1();
        e->ChangeLanguage(w.window, "Klingon");
        QCOMPARE(e->currentLanguage(), QStringLiteral("Klingon"));
        QCOMPARE(w.shown["cmdStartDL"], QStringLiteral("Starten"));
    }

    // The Unix group holds "lf" for this button. Its block has no CR LF inside, so it is expected
    // to count as missing, and a first change then ends in English.
    void singleLineBlockLoadsEnglish()
    {
        auto e = engine();
        FakeWindow w = form1();
        e->ChangeLanguage(w.window, "Unix");
        QCOMPARE(e->currentLanguage(), QStringLiteral("English"));
        QCOMPARE(w.shown["cmdStartDL"], QStringLiteral("Start"));
    }

    // The first letter and the Š differ from ASCII, so the name matches only if case is compared
    // by Unicode rules.
    void nonAsciiLanguageName()
    {
        auto e = engine();
        FakeWindow w = form1();
        e->ChangeLanguage(w.window, QStringLiteral("čEŠTINA"));
        QCOMPARE(w.shown["cmdStartDL"], QStringLiteral("Spustit"));
    }

    void duplicateGroupNamesUseTheFirst()
    {
        // The second group stands behind the closing root tag and must not win over the earlier
        // one.
        writeLanguageFile(kFile + group("Deutsch", {"<FORM1_CMDSTARTDL>Zweite</FORM1_CMDSTARTDL>"}));
        auto e = engine();
        FakeWindow w = form1();
        e->ChangeLanguage(w.window, "Deutsch");
        QCOMPARE(w.shown["cmdStartDL"], QStringLiteral("Starten"));
    }

    void fileNameCaseDoesNotMatter()
    {
        // On a case-sensitive file system this leaves just the upper-case name. cleanup() removes
        // it, so it does not lie beside the file the next init() writes.
        QFile::rename(m_dir.filePath("Localization.xml"), m_dir.filePath("LOCALIZATION.XML"));
        auto e = engine();
        FakeWindow w = form1();
        e->ChangeLanguage(w.window, "Deutsch");
        QCOMPARE(w.shown["cmdStartDL"], QStringLiteral("Starten"));
    }

    void missingFileChangesNothing()
    {
        QFile::remove(m_dir.filePath("Localization.xml"));
        auto e = engine();
        e->setMessage("MSG_DOWNLOADED", "Downloaded.");
        FakeWindow w = form1();
        e->ChangeLanguage(w.window, "Deutsch");
        QCOMPARE(w.shown["cmdStartDL"], QStringLiteral("Start"));
        // No items are held after a failed load, and the message below keeps its registered text.
        QVERIFY(!e->languageItems().has_value());
        QCOMPARE(e->getMessages("MSG_DOWNLOADED"), QStringLiteral("Downloaded."));
    }

    // A language file replaced between two changes takes effect at once.
    void fileIsReadAgainOnEveryChange()
    {
        auto e = engine();
        FakeWindow w = form1();
        e->ChangeLanguage(w.window, "Deutsch");
        // Has neither header nor root element, so a group alone must be enough.
        writeLanguageFile(group("Deutsch", {"<FORM1_CMDSTARTDL>Neu</FORM1_CMDSTARTDL>",
                                            "<FORM1_CMDSTOPDL>x</FORM1_CMDSTOPDL>"}));
        e->ChangeLanguage(w.window, "Deutsch");
        QCOMPARE(w.shown["cmdStartDL"], QStringLiteral("Neu"));
    }

    // The results combine two steps: placeholders are replaced and the first letter is raised.
    // "[Other]" begins with a bracket, so there is nothing to raise.
    void lookupTranslation_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("result");
        QTest::newRow("placeholders in any case")
            << "welcome to [programname]" << "Welcome to Acme Tool";
        QTest::newRow("every placeholder, every time")
            << "[ProgramName]/[PROGRAMNAME] by [companyname] at [WebSite]"
            << "Acme Tool/Acme Tool by Acme at www.acme.example";
        QTest::newRow("non-ASCII first letter") << "über" << "Über";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("unknown bracket stays") << "[Other]" << "[Other]";
    }
    void lookupTranslation()
    {
        QFETCH(QString, item);
        QFETCH(QString, result);
        writeLanguageFile(group("English", {("<K_ITEM>" + item + "</K_ITEM>").toUtf8(),
                                            "<K_OTHER>x</K_OTHER>"}));
        auto e = engine();
        e->loadLanguageItems("English");
        QCOMPARE(e->lookupTranslation("k_item"), result);
        // A null and an empty QString compare equal, so this accepts either for a key that is not
        // there.
        QCOMPARE(e->lookupTranslation("K_NONE"), QString());
    }

    // Slots are filled from 1. Setting MSG_A again changes slot 1 instead of taking another, MSG_B
    // goes to the next, and slot 3 stays unused. The table keeps the raw "second text"; the
    // capital is added by getMessages().
    void messages()
    {
        clsLanguages e;
        QCOMPARE(e.getMessages("MSG_A"), QString()); // never registered
        e.setMessage("MSG_A", "first text");
        e.setMessage("MSG_A", "second text");
        e.setMessage("MSG_B", "");
        QVERIFY(e.messageTable()[1].used);
        QCOMPARE(e.messageTable()[1].text, QStringLiteral("second text"));
        QCOMPARE(e.getMessages("msg_a"), QStringLiteral("First text"));
        QCOMPARE(e.getMessages("MSG_B"), QString());
        QCOMPARE(e.messageTable()[3].used, false);
    }

    // Fills all kMessageSlots, then adds one more, which must be dropped without disturbing the
    // rest. MSG_200 needs a table of more than 200 slots.
    void messageTableIsBounded()
    {
        clsLanguages e;
        for (int i = 0; i < clsLanguages::kMessageSlots; ++i)
            e.setMessage("MSG_" + QString::number(i), "t" + QString::number(i));
        e.setMessage("MSG_EXTRA", "lost");
        QCOMPARE(e.getMessages("MSG_200"), QStringLiteral("T200"));
        QCOMPARE(e.getMessages("MSG_EXTRA"), QString());
    }

    // The shared engine must come with its messages registered. The exact title holds because the
    // other tests here change engines of their own, not this one.
    void programEngineHasItsMessages()
    {
        QCOMPARE(languageEngine().getMessages("MSG_TITLELANGUAGE"),
                 QStringLiteral("Language Selection"));
        QVERIFY(!languageEngine().getMessages("MSG_DOWNLOADED").isEmpty());
        QCOMPARE(&languageEngine(), &languageEngine());
    }
};

// QCoreApplication is enough, since FakeWindow has no widgets.
TB_TEST_MAIN(QCoreApplication, TestLanguageEngine)
#include "test_languageengine.moc"
