/*
 * Checks both directions of the language file format: text is read into language groups, item
 * lines and values, and templates are written from window descriptions and messages. Reading goes
 * in three steps: languageGroups finds the groups, splitItems cuts a group's block into lines, and
 * itemValue looks a key up in those lines. The writing tests compare exact bytes, then feed the
 * result back through those same steps. Tests that touch the disk work in a temporary folder of
 * their own, so no state passes between them.
 */
#include "localization/languages.h"
#include "localization/localizationfile.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace localization;

namespace {
// Puts CRLF between the lines and none after the last. The line ending matters, because splitItems
// breaks a block only at CRLF.
QString crlf(QStringList lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

// QVERIFY returns from the function it stands in, so this helper has to return void, and a failed
// open leaves only the helper, not the calling test. The data is flushed and the file closed when
// f goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself; it supplies the rows for the test of the same name.
class TestLocalizationFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Tags match in any case, and two groups with the same name stay separate entries. The
    // LANGUAGE_NAME inside the first group's description must not replace the real name before it.
    // The third group has its tags run together on one line, so groups are not found by line.
    void groupsInFileOrder()
    {
        const QString text = crlf({
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
            "<XML_DIZ_INFO>",
            "<LANGUAGE_GROUP xml:lang=\"en\">",
            "\t<LANGUAGE_NAME>English</LANGUAGE_NAME>",
            "\t<DESCRIPTION>not read <LANGUAGE_NAME>x</LANGUAGE_NAME></DESCRIPTION>",
            "\t<TRANSLATION_ITEMS>",
            "\t\t<FORM1_CMDSTARTDL>Start</FORM1_CMDSTARTDL>",
            "\t</TRANSLATION_ITEMS>",
            "</LANGUAGE_GROUP>",
            "<language_group>",
            "\t<Language_Name>Français</Language_Name>",
            "\t<translation_items>",
            "\t\t<FORM1_CMDSTARTDL>Démarrer</FORM1_CMDSTARTDL>",
            "\t</translation_items>",
            "</Language_Group>",
            "<LANGUAGE_GROUP><LANGUAGE_NAME>English</LANGUAGE_NAME>"
            "<TRANSLATION_ITEMS>\r\n<FORM1_CMDSTARTDL>Second</FORM1_CMDSTARTDL>\r\n"
            "</TRANSLATION_ITEMS></LANGUAGE_GROUP>",
            "</XML_DIZ_INFO>",
        });
        const QList<LanguageGroup> groups = languageGroups(text);
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].name, QStringLiteral("English"));
        QCOMPARE(groups[1].name, QStringLiteral("Français"));
        QCOMPARE(groups[2].name, QStringLiteral("English"));
        const QStringList items = splitItems(groups[1].itemsBlock);
        QCOMPARE(items.size(), 3); // "", the item, the closing tag's indentation
        QCOMPARE(itemValue(items, "form1_cmdstartdl"), QStringLiteral("Démarrer"));
    }

    // A group without its closing tag is dropped whole, even though its name B is complete. A
    // closed group without TRANSLATION_ITEMS still counts and gets an empty block.
    void cutOffGroupIsNotRead()
    {
        const QString text = "<LANGUAGE_GROUP><LANGUAGE_NAME>A</LANGUAGE_NAME></LANGUAGE_GROUP>"
                             "<LANGUAGE_GROUP><LANGUAGE_NAME>B</LANGUAGE_NAME><TRANSLATION_ITEMS>";
        const QList<LanguageGroup> groups = languageGroups(text);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].name, QStringLiteral("A"));
        QVERIFY(groups[0].itemsBlock.isEmpty());
    }

    // The three bare line feeds here split nothing, so the block stays one line. A null block
    // gives an empty list, where a plain QString::split would give one empty string.
    void lineFeedOnlyBlockIsOneLine()
    {
        const QString block = "\n\t\t<A_B>x</A_B>\n\t\t<A_C>y</A_C>\n\t";
        QCOMPARE(splitItems(block).size(), 1);
        QCOMPARE(splitItems(QString()).size(), 0);
    }

    void itemValues_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "\t\t<FORM1_CMDSTARTDL>Start</FORM1_CMDSTARTDL>"
                               << "FORM1_CMDSTARTDL" << "Start";
        QTest::newRow("key in other case") << "<FORM1_CMDSTARTDL>Start</FORM1_CMDSTARTDL>"
                                           << "Form1_cmdStartDL" << "Start";
        QTest::newRow("closing tag in other case") << "<Form1_X>Go</FORM1_x>"
                                                   << "FORM1_X" << "Go";
        // The value runs to the closing tag, not to the next angle bracket, so markup and brackets
        // inside the text survive.
        QTest::newRow("greater-than inside the text") << "<K_A>a > b</K_A>" << "K_A" << "a > b";
        QTest::newRow("tags inside the text") << "<K_A><b>bold</b></K_A>" << "K_A" << "<b>bold</b>";
        QTest::newRow("text before the first tag ignored") << "junk <K_A>v</K_A>" << "K_A" << "v";
        QTest::newRow("empty text") << "<K_A></K_A>" << "K_A" << "";
        // An unclosed item, an absent key and an empty text all give an empty string, so a caller
        // cannot tell them apart by the value.
        QTest::newRow("no closing tag") << "<K_A>dangling" << "K_A" << "";
        QTest::newRow("other key") << "<K_A>v</K_A>" << "K_B" << "";
        QTest::newRow("prefix of a key is another key") << "<K_AB>v</K_AB>" << "K_A" << "";
        // The counts in these two row names are one more than the letters in the tag name: A is
        // too short to be an item, AB is just long enough.
        QTest::newRow("two-character tag is not an item") << "<A>v</A>" << "A" << "";
        QTest::newRow("three-character tag is an item") << "<AB>v</AB>" << "AB" << "v";
        QTest::newRow("non-ASCII text") << "<K_A>Über – 日本語</K_A>" << "K_A" << "Über – 日本語";
    }
    void itemValues()
    {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The line sits between an empty string and a lone tab, the shape splitItems gives for an
        // indented block, so the lookup has to pass over lines without a tag.
        QCOMPARE(itemValue({QString(), line, QStringLiteral("\t")}, key), value);
    }

    // The two keys differ only in case and therefore count as duplicates; the earlier line
    // decides.
    void firstItemOfAKeyWins()
    {
        QCOMPARE(itemValue({"<K_A>one</K_A>", "<k_a>two</k_a>"}, "K_A"), QStringLiteral("one"));
    }

    // The name is whatever follows the last slash: the whole string when there is no slash,
    // nothing when the slash comes last.
    void trimPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("full path") << "/a/b/c.xml" << "c.xml";
        QTest::newRow("bare name") << "c.xml" << "c.xml";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("trailing slash") << "/a/b/" << "";
    }
    void trimPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(LangTrimPath(path), name);
    }

    void fileExistsIgnoresCase()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("localization.XML"), "x");
        writeFile(dir.filePath(".hidden.xml"), "x");
        QDir().mkdir(dir.filePath("folder.xml"));
        QVERIFY(LangFileExists(dir.filePath("Localization.xml")));
        // The result carries the spelling found on disk, not the one asked for, so it can be
        // opened on a case-sensitive file system.
        QCOMPARE(resolveLangFile(dir.filePath("LOCALIZATION.xml")),
                 dir.filePath("localization.XML"));
        // On Unix a default QDir listing leaves out names that begin with a dot, so the search has
        // to include hidden files for this to hold.
        QVERIFY(LangFileExists(dir.filePath(".HIDDEN.xml")));
        // A folder does not count as a language file, even when its name matches exactly.
        QVERIFY(!LangFileExists(dir.filePath("folder.xml")));
        QVERIFY(!LangFileExists(dir.filePath("other.xml")));
        QVERIFY(!LangFileExists(dir.filePath("missing/Localization.xml")));
        QVERIFY(!LangFileExists(QString()));
    }

    // The template for a small window, byte for byte.
    void templateBytes()
    {
        LocalizableWindow w;
        w.name = "Form1";
        // The expected keys show how the index, the third value, is used. A menu always gets a
        // number, with -1 written as 0 (MNUFILE0) and 2 as MNUFILEITEM2. The option button's 3 is
        // appended too (OPTKIND3), but the check box's 1 is left out (CHKDOWNLOAD). List columns
        // and tabs are numbered from 1 as _COL1 and _TABS1, and the item of kind Other writes no
        // line.
        w.items = {
            {ControlKind::Frame, "Frame2", -1, {"Downloading Controls"}, {}, {}},
            {ControlKind::CommandButton, "cmdStartDL", -1, {"Start"}, {}, {}},
            {ControlKind::ListView, "lstWebpages", -1, {"Page", "Size", "Completed"}, {}, {}},
            {ControlKind::Other, "txtUrl", -1, {"hidden"}, {}, {}},
            {ControlKind::CheckBox, "chkDownload", 1, {"Download Others"}, {}, {}},
            {ControlKind::Menu, "mnuFile", -1, {"&File"}, {}, {}},
            {ControlKind::Menu, "mnuFileItem", 2, {"Edit Selected Website"}, {}, {}},
            {ControlKind::Label, "lblSite", -1, {"Größe"}, {}, {}},
            {ControlKind::TabStrip, "tabs", -1, {"One", "Two"}, {}, {}},
            {ControlKind::OptionButton, "optKind", 3, {"Pick"}, {}, {}},
        };
        // Messages follow the items of all windows, and their keys are put in upper case like the
        // control keys.
        const QByteArray got =
            makeTemplateText({w}, {{"MSG_TitleLanguage", "Language Selection"}});

        // Tabs, CRLF and the unescaped ampersand in &File are all part of the comparison. The
        // literal for Größe is split before its last letter because e is a hex digit and would
        // otherwise be read as part of the \x9f escape.
        const QByteArray expected =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<XML_DIZ_INFO>\r\n"
            "\t<LOCALIZATION_FILE_INFO>\r\n"
            "\t\t<LOCALIZATION_FILE_VERSION>1.0</LOCALIZATION_FILE_VERSION>\r\n"
            "\t</LOCALIZATION_FILE_INFO>\r\n"
            "<LANGUAGE_GROUP xml:lang=\"en\">\r\n"
            "\t<LANGUAGE_NAME>English</LANGUAGE_NAME>\r\n"
            "\t<DESCRIPTION>This file contains various translations of program buttons, "
            "messages and menus in XML format.  The original document was created using "
            "translation software, and may sound strange when read by people.  We invite you "
            "to make modifications to existing languages and translate new languages.  Please "
            "send them to us so that we can update this file and make your translation "
            "available to all users.  Our current email address is located on our homepage "
            "which can be visited through the software or our program folder on your Start "
            "Menu.  Before making changes to a localization file please use the program to "
            "download the most recent localization file using the 'Check for Language "
            "Updates' button in the Languages window.</DESCRIPTION>\r\n"
            "\t<TRANSLATION_ITEMS>\r\n"
            "\t\t<FORM1_FRAME2>Downloading Controls</FORM1_FRAME2>\r\n"
            "\t\t<FORM1_CMDSTARTDL>Start</FORM1_CMDSTARTDL>\r\n"
            "\t\t<FORM1_LSTWEBPAGES_COL1>Page</FORM1_LSTWEBPAGES_COL1>\r\n"
            "\t\t<FORM1_LSTWEBPAGES_COL2>Size</FORM1_LSTWEBPAGES_COL2>\r\n"
            "\t\t<FORM1_LSTWEBPAGES_COL3>Completed</FORM1_LSTWEBPAGES_COL3>\r\n"
            "\t\t<FORM1_CHKDOWNLOAD>Download Others</FORM1_CHKDOWNLOAD>\r\n"
            "\t\t<FORM1_MNUFILE0>&File</FORM1_MNUFILE0>\r\n"
            "\t\t<FORM1_MNUFILEITEM2>Edit Selected Website</FORM1_MNUFILEITEM2>\r\n"
            "\t\t<FORM1_LBLSITE>Gr\xc3\xb6\xc3\x9f" "e</FORM1_LBLSITE>\r\n"
            "\t\t<FORM1_TABS_TABS1>One</FORM1_TABS_TABS1>\r\n"
            "\t\t<FORM1_TABS_TABS2>Two</FORM1_TABS_TABS2>\r\n"
            "\t\t<FORM1_OPTKIND3>Pick</FORM1_OPTKIND3>\r\n"
            "\t\t<MSG_TITLELANGUAGE>Language Selection</MSG_TITLELANGUAGE>\r\n"
            "\t</TRANSLATION_ITEMS>\r\n"
            "</LANGUAGE_GROUP>\r\n"
            "</XML_DIZ_INFO>\r\n";
        QCOMPARE(got, expected);

        // What the generator writes reads back through the reading rules.
        const QList<LanguageGroup> groups = languageGroups(QString::fromUtf8(got));
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].name, QStringLiteral("English"));
        const QStringList items = splitItems(groups[0].itemsBlock);
        // Column numbers in keys start at 1, so COL3 is the third text of the list, and the key
        // may be given in the window's own mixed case.
        QCOMPARE(itemValue(items, "Form1_lstWebpages_COL3"), QStringLiteral("Completed"));
        QCOMPARE(itemValue(items, "form1_lblsite"), QStringLiteral("Größe"));
    }

    // makeLocalizationFile replaces an old template (found whatever its case) and lists the
    // registered messages up to the first free slot.
    void generatorWritesTheTemplateFile()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("LOCALIZATION.TXT"), "old");
        clsLanguages engine;
        engine.setProgramFolder(dir.path());
        engine.setMessage("MSG_ONE", "first");
        // Setting the same key again does not overwrite the first text: it takes another slot, and
        // both lines appear in the file in the order they were set.
        engine.setMessage("MSG_ONE", "again");
        LocalizableWindow w{"frmLanguage",
                            {{ControlKind::CommandButton, "Command2", -1, {"OK"}, {}, {}}}};
        QVERIFY(engine.makeLocalizationFile({w}));
        // The old file is gone, not merely joined by the new one. This check needs a
        // case-sensitive file system; elsewhere the new file would answer to the old name.
        QVERIFY(!QFile::exists(dir.filePath("LOCALIZATION.TXT")));
        QFile f(dir.filePath("Localization.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Header and closing are taken from the same functions that supply the template's text, so
        // only the items between them are spelled out here; templateBytes pins the full wording.
        QVERIFY(bytes.startsWith(templateHeader().toUtf8()));
        QVERIFY(bytes.endsWith("\t\t<FRMLANGUAGE_COMMAND2>OK</FRMLANGUAGE_COMMAND2>\r\n"
                               "\t\t<MSG_ONE>first</MSG_ONE>\r\n"
                               "\t\t<MSG_ONE>again</MSG_ONE>\r\n" +
                               templateClosing().toUtf8()));
    }

    // The folder is missing rather than write-protected, so the write fails even for a process run
    // as root. The generator has to return false and not create the folder.
    void generatorReportsAnUnwritableFolder()
    {
        clsLanguages engine;
        engine.setProgramFolder(QStringLiteral("/nonexistent-folder/for/template"));
        QVERIFY(!engine.makeLocalizationFile({}));
    }
};

// A QCoreApplication is enough because windows appear here only as plain descriptions. The moc
// include has to follow the class, since Q_OBJECT is used in a source file and the generated code
// needs the full definition.
TB_TEST_MAIN(QCoreApplication, TestLocalizationFile)
#include "test_localizationfile.moc"
