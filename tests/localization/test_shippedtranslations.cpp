// The shipped Localization.xml against the real windows: every caption, column and menu of
// every window has an item in every language, and choosing a language reaches the main
// window. With TB_SCREENSHOT_DIR set, the main window in German is saved there as a PNG.
#include "localization/languages.h"
#include "localization/localizationfile.h"
#include "ui/languagewindow.h"
#include "ui/localizewindow.h"
#include "ui/mainwindow.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QMenuBar>
#include <QToolButton>
#include <QTreeView>

using namespace localization;

class TestShippedTranslations : public QObject {
    Q_OBJECT

    QString m_file;

private Q_SLOTS:
    void initTestCase()
    {
        m_file = qEnvironmentVariable("TB_SOURCE_DIR") + "/resources/Localization.xml";
        QVERIFY(QFile::exists(m_file));
        languageEngine().setProgramFolder(QFileInfo(m_file).absolutePath());
    }

    void everyWindowIsCovered_data()
    {
        QTest::addColumn<QString>("language");
        const auto groups = languageGroups(readUtf8File(m_file));
        QStringList names;
        for (const auto &g : groups)
            names << g.name;
        QCOMPARE(names, QStringList({"English", "Deutsch", "Français"}));
        for (const QString &n : names)
            QTest::newRow(n.toUtf8()) << n;
    }
    void everyWindowIsCovered()
    {
        QFETCH(QString, language);
        QStringList items;
        for (const auto &g : languageGroups(readUtf8File(m_file))) {
            if (g.name == language)
                items = splitItems(g.itemsBlock);
        }
        const QList<QWidget *> windows = ui::loadAllWindows();
        QVERIFY(windows.size() >= 6);
        QStringList missing;
        QSet<QString> checked;
        for (QWidget *w : windows) {
            const LocalizableWindow d = ui::describeWindow(w);
            for (const LocalizableItem &item : d.items) {
                for (int part = 0; part < qMax<qsizetype>(1, item.texts.size()); ++part) {
                    const QString shown = part < item.texts.size() ? item.texts[part] : QString();
                    const QString key = partKey(d.name, item, part);
                    // Texts the program fills in while running (site URL, progress, the
                    // password prompt, the version) are not captions.
                    if (shown.isEmpty() || key.compare("FRMABOUT_LBLVERSION", Qt::CaseInsensitive) == 0 ||
                        key.startsWith("FRMPASSWORD_", Qt::CaseInsensitive))
                        continue;
                    checked.insert(key.toUpper());
                    if (itemValue(items, key).isEmpty())
                        missing << key;
                }
            }
        }
        qDeleteAll(windows);
        QCOMPARE(missing, QStringList());
        // The walk reached the windows' controls, menus and columns.
        for (const char *key : {"FORM1_CMDSTARTDL", "FORM1_LSTOTHERS_COL3", "FORM1_MNUCHANGELANGUAGES0",
                                "FORM2_CHKIGNFILE", "FRMABOUT_LABEL3", "FRMLANGUAGE_COMMAND3"})
            QVERIFY2(checked.contains(key), key);
        for (const char *msg : {"MSG_TITLELANGUAGE", "MSG_DOWNLOADED"})
            QVERIFY2(!itemValue(items, msg).isEmpty(), msg);
    }

    void germanMainWindow()
    {
        ui::MainWindow main;
        main.load();
        main.resize(1100, 720);
        main.show();
        auto *chooser = new ui::LanguageWindow(&main);
        const int row = chooser->combo()->findText("Deutsch");
        QVERIFY(row >= 0);
        chooser->combo()->setCurrentIndex(row);
        Q_EMIT chooser->combo()->activated(row);
        QCOMPARE(main.findChild<QToolButton *>("cmdStartDL")->text(), QStringLiteral("Starten"));
        QCOMPARE(main.findChild<QGroupBox *>("frmImages")->title(), QStringLiteral("Bilder"));
        QCOMPARE(main.queueList(0)->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("Größe"));
        QCOMPARE(main.menuBar()->actions().first()->text(), QStringLiteral("&Datei")); // keeps a mnemonic
        QVERIFY(main.findChild<QToolButton *>("cmdWebsite")->text().startsWith("Besuchen Sie "));
        const QString dir = qEnvironmentVariable("TB_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QTest::qWait(200);
            QVERIFY(main.grab().save(dir + "/mainwindow-deutsch.png"));
            chooser->show();
            QTest::qWait(100);
            QVERIFY(chooser->grab().save(dir + "/languagewindow-deutsch.png"));
        }
        delete chooser;
    }
};

TB_TEST_MAIN(QApplication, TestShippedTranslations)
#include "test_shippedtranslations.moc"
