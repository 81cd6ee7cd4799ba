// The shipped Localization.xml against the real windows: every caption, column and menu of
// every window has an item in every language, and choosing a language reaches the main
// window. With TB_SCREENSHOT_DIR set, the main window in German is saved there as a PNG.
#include "branding.h"
#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitecatalogue.h"
#include "catalogue/sitesettings.h"
#include "crawl/engine/copycheck.h"
#include "crawl/engine/crawlengine.h"
#include "crawl/engine/crawlprogress.h"
#include "crawl/resume.h"
#include "crawl/sitelock.h"
#include "desktop/execute.h"
#include "desktop/shellopen.h"
#include "frontier/resumecodec.h"
#include "localization/languages.h"
#include "localization/localizationfile.h"
#include "localization/programtexts.h"
#include "ui/about.h"
#include "ui/queuemodel.h"
#include "ui/siteeditor.h"
#include "ui/languagewindow.h"
#include "ui/localizewindow.h"
#include "ui/mainwindow.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QScopeGuard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

using namespace localization;

namespace {
QStringList itemsOf(const QString &file, const QString &language)
{
    for (const auto &g : languageGroups(readUtf8File(file)))
        if (g.name == language)
            return splitItems(g.itemsBlock);
    return {};
}

// Every text a window shows, as the user reads it: captions, labels, list cells and
// headers, menu items, tooltips, placeholders, the title.
QStringList shownTexts(QWidget *window)
{
    QStringList out{window->windowTitle()};
    auto add = [&](const QString &t) {
        const QString text = QString(t).remove(QLatin1Char('&'));
        if (!text.trimmed().isEmpty())
            out << text;
    };
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        if (w != window && !w->isVisibleTo(window))
            continue;
        add(w->toolTip());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(l->text());
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(b->text());
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            add(g->title());
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            add(e->placeholderText());
        else if (auto *s = qobject_cast<QSpinBox *>(w))
            add(s->specialValueText());
        if (auto *g = qobject_cast<QGroupBox *>(w))
            add(g->title());
        if (auto *v = qobject_cast<QAbstractItemView *>(w)) {
            QAbstractItemModel *m = v->model();
            if (!m)
                continue;
            for (int c = 0; c < m->columnCount(); ++c)
                add(m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < m->rowCount(); ++r)
                for (int c = 0; c < m->columnCount(); ++c) {
                    add(m->index(r, c).data(Qt::DisplayRole).toString());
                    add(m->index(r, c).data(Qt::ToolTipRole).toString());
                }
        }
    }
    for (QAction *a : window->findChildren<QAction *>()) {
        if (!a->isSeparator() && a->isVisible()) {
            add(a->text());
            add(a->toolTip());
        }
    }
    if (auto *box = qobject_cast<QMessageBox *>(window))
        add(box->text());
    return out;
}
} // namespace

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

    // The program's own texts (states, statuses, messages, the status line) have an item in
    // every language, the English one word for word; a translation keeps the placeholders.
    void everyProgramTextIsCovered_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *l : {"English", "Deutsch", "Français"})
            QTest::newRow(l) << QString::fromUtf8(l);
    }
    void everyProgramTextIsCovered()
    {
        QFETCH(QString, language);
        const QStringList items = itemsOf(m_file, language);
        static const QRegularExpression placeholders(QStringLiteral("%[1-9]"));
        QStringList missing, wrong;
        for (const ProgramText &t : programTexts()) {
            const QString english = QString::fromUtf8(t.english);
            const QString value = itemValue(items, QLatin1String(t.key));
            if (value.isEmpty()) {
                missing << QLatin1String(t.key);
                continue;
            }
            if (language == QLatin1String("English") && value != english)
                wrong << QStringLiteral("%1: %2").arg(QLatin1String(t.key), value);
            auto found = [](const QString &s) {
                QStringList p;
                for (auto it = placeholders.globalMatch(s); it.hasNext();)
                    p << it.next().captured();
                p.sort();
                return p;
            };
            if (found(value) != found(english))
                wrong << QStringLiteral("%1 placeholders: %2").arg(QLatin1String(t.key), value);
        }
        QCOMPARE(missing, QStringList());
        QCOMPARE(wrong, QStringList());
        QVERIFY(programTexts().size() + 2 <= size_t(clsLanguages::kMessageSlots));
    }

    // A German run, every window open that a user meets: the texts shown that are still
    // English are listed (none may be). "English" is any caption of the English group, or
    // any of the program's English texts (also with its figures filled in), whose German
    // wording differs.
    void germanRunShowsNoEnglish()
    {
        const QString root = catalogue::appDataFolder();
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        {
            QFile sites(root + "/sites.dat");
            QVERIFY(sites.open(QIODevice::WriteOnly));
            sites.write("Docs|2|http://docs.example/\r\nFresh|1|http://fresh.example/\r\n");
        }
        for (const char *n : {"Docs", "Fresh"}) {
            QDir().mkpath(catalogue::siteFolder(n));
            QFile f(catalogue::siteFolder(n) + "/data.dat");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("0|0|0|0|0|0|1|2||\r\n");
        }
        {
            QFile q(catalogue::siteFolder("Docs") + "/data2.dat");
            QVERIFY(q.open(QIODevice::WriteOnly));
            q.write("1|docs.example/|1 KB|Yes|1\r\n1|docs.example/a.htm||No|1\r\n"
                    "1|docs.example/gone.htm|Error 404|Yes|1\r\n1|docs.example/x.htm|Error|Yes|1\r\n"
                    "2|docs.example/x.gif||Skipped|5\r\n2|docs.example/y.gif||Excluded by rule|5\r\n"
                    "3|docs.example/f.zip||Excluded by robots.txt|12\r\n");
        }
        QStringList messages;
        catalogue::setMessageHandler([&](const QString &t) { messages << t; });

        ui::MainWindow main;
        main.endProcess = [] {};
        main.load();
        main.resize(1200, 800);
        main.show();
        ui::installMessageBoxes(&main);
        clearUnknownTexts();
        ui::changeLanguage(&main, QStringLiteral("Deutsch"));
        main.selectSite(0);
        for (int c = 0; c < 3; ++c)
            main.queueModel(c)->flush();
        main.queueRowClicked(1, 0); // a skipped row: the button offers to restore it
        Q_EMIT main.engine()->progressChanged(42.5f, QStringLiteral("Site Progress: 42.50%"));
        Q_EMIT main.engine()->crawlStopped();

        QList<QWidget *> windows{&main};
        auto *editor = new ui::SiteEditorDialog(main.siteCatalogue(), &main);
        ui::applyCurrentLanguage(editor);
        editor->load();
        editor->show();
        windows << editor;
        auto *about = new ui::AboutBox(&main);
        ui::applyCurrentLanguage(about);
        about->show();
        windows << about;
        auto *chooser = new ui::LanguageWindow(&main);
        chooser->show();
        windows << chooser;
        // Questions and messages the window asks and shows.
        main.findChild<QToolButton *>("cmdStartDL")->click();
        main.findChild<QToolButton *>("cmdDelSite")->click();
        catalogue::showMessage(QStringLiteral("You must first select a site from the list."));
        catalogue::showMessage(QStringLiteral("The site \"Docs\" could not be copied: the start page could not be "
                                              "fetched (Error 404).\r\n\r\nCheck the site's URL and that its server "
                                              "is reachable, then press Start again."));
        QCoreApplication::processEvents();
        const QList<QMessageBox *> boxes = main.findChildren<QMessageBox *>();
        QCOMPARE(boxes.size(), 4);
        for (QMessageBox *b : boxes)
            windows << b;

        // English captions whose German differs.
        const QStringList english = itemsOf(m_file, "English"), german = itemsOf(m_file, "Deutsch");
        QSet<QString> englishCaptions;
        for (const QString &line : english) {
            const QString key = line.section('>', 0, 0).section('<', 1);
            const QString en = itemValue(english, key), de = itemValue(german, key);
            if (!en.isEmpty() && en != de)
                englishCaptions.insert(en);
        }
        QStringList stillEnglish;
        for (QWidget *w : windows)
            for (const QString &text : shownTexts(w))
                if (englishCaptions.contains(text) || localized(text, false) != text)
                    stillEnglish << QStringLiteral("%1: %2").arg(w->objectName(), text);
        stillEnglish.removeDuplicates();
        const QString dir = qEnvironmentVariable("TB_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            for (QWidget *w : windows)
                w->grab().save(dir + "/deutsch-" + w->objectName() + ".png");
        for (QMessageBox *b : boxes)
            b->reject();
        QVERIFY2(stillEnglish.isEmpty(), qPrintable(QStringLiteral("Still English:\n") + stillEnglish.join('\n')));
        // Everything the windows handed to the language engine was one of the program's texts.
        QVERIFY2(unknownTexts().isEmpty(), qPrintable(QStringLiteral("Not the program's texts:\n") + unknownTexts().join('\n')));
        QVERIFY(messages.isEmpty());

        // Back to English: every text is English again, each check box its own.
        ui::changeLanguage(&main, QStringLiteral("English"));
        QCOMPARE(main.downloadCheck(0)->text(), QStringLiteral("Download Images"));
        QCOMPARE(main.downloadCheck(1)->text(), QStringLiteral("Download Others"));
        QCOMPARE(main.findChild<QTreeWidget *>("lstSites")->topLevelItem(0)->text(1), QStringLiteral("Partial"));
        QCOMPARE(main.queueModel(0)->index(2, 2).data().toString(), QStringLiteral("Failed"));
        QVERIFY2(main.crawlStatusLabel()->text().startsWith("Stopped: Copied "),
                 qPrintable(main.crawlStatusLabel()->text()));
        delete editor;
        delete about;
        delete chooser;
        // Later tests' windows show no message boxes of this window's.
        catalogue::setMessageHandler([](const QString &) {});
    }

    // The engine's messages that reach the window outside the lists (a data file that
    // cannot be read, a crawl halted by a full disk or a silent server, a start page
    // robots.txt refuses, a site another run holds) and the counts of its summaries: each is
    // one of the program's texts, parts and all, and reads in the language chosen.
    void engineMessagesAreTranslated_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Deutsch") << QStringLiteral("Deutsch");
        QTest::newRow("Français") << QStringLiteral("Français");
    }
    void engineMessagesAreTranslated()
    {
        QFETCH(QString, language);
        QTemporaryDir dir;
        QStringList messages;
        crawl::CrawlQueue store[crawl::channelCount];
        crawl::Queues queues;
        for (int c = 0; c < crawl::channelCount; ++c)
            queues[c] = &store[c];
        QVERIFY(!crawl::loadResumeData(dir.filePath("data2.dat"), queues, &messages));
        messages << frontier::resumeProblemText(dir.filePath("data2.dat"), {2}, {5, 9})
                 << frontier::resumeProblemText(dir.filePath("data2.dat"), {3, 4}, {})
                 << frontier::resumeProblemText(dir.filePath("data2.dat"), {}, {7});
        catalogue::SiteSettings settings;
        QVERIFY(!catalogue::loadSiteSettings(dir.filePath("none.dat"), settings, &messages));
        for (const QByteArray &line : {QByteArray("0|x|0|0|0|0|1|2||"), QByteArray("0|0|0|0|0|0|y|2||"),
                                       QByteArray("0|0|0|0|0|0|1|2|||ignore-robots=x")}) {
            QFile f(dir.filePath("data.dat"));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(line) == line.size());
            f.close();
            const qsizetype before = messages.size();
            catalogue::loadSiteSettings(dir.filePath("data.dat"), settings, &messages);
            QVERIFY2(messages.size() == before + 1, line.constData());
        }
        for (const char *problem : {"the disk is full", "the disk is read-only", "permission denied",
                                    "the folder could not be made"})
            messages << engine::notWrittenMessage("Docs", dir.filePath("Docs/a.htm"), QString::fromLatin1(problem));
        for (const char *word : {"Timeout", "Refused", "HostNotFound", "Unreachable", "Reset", "BadURL", "Odd"})
            messages << engine::noAnswerMessage("Docs", "docs.example", 8, engine::describeFailureWord(word));
        for (const char *rule : {"robots.txt", "robots.txt: its robots.txt answered 503",
                                 "robots.txt: its robots.txt could not be read"})
            messages << engine::robotsRefusedReason(QString::fromLatin1(rule));
        {
            crawl::SiteLock held, second;
            QVERIFY(held.acquire(dir.filePath("Docs"), "Docs"));
            QString why;
            QVERIFY(!second.acquire(dir.filePath("Docs"), "Docs", &why));
            messages << why;
        }
        for (const int n : {1, 7}) {
            engine::CopyReport r;
            r.read = true;
            r.files = r.references = r.missing = r.online = r.errorPages = r.damaged = n;
            messages << r.countsLine();
            r.missing = r.online = r.damaged = 0;
            messages << r.verdictLine();
            engine::CrawlStats stats;
            for (auto &channel : stats.channels)
                channel.done = n;
            messages << engine::summaryLines(stats, QString()).first();
        }
        messages << QStringLiteral("Site Progress: Partial - 1 entry got no answer; Resume asks for it again");
        messages << QStringLiteral("Site Progress: Partial - 1 entry could not be saved; Resume fetches it again")
                 << QStringLiteral("Site Progress: Partial - 2 entries could not be saved; Resume fetches them again");
        // The channel panels' figures, as a large file's transfer shows them.
        messages << QStringLiteral("/searchindex.js (320 KB of 3.5 MB)") << QStringLiteral("/license.html (60 KB of 73 KB)");
        {
            // The check's problems grouped by target, each kind alone and several of each.
            using P = engine::CopyProblem;
            const QList<P> one = {{P::Missing, "(start page)", "a.html", "a.html", "docs/a.html"},
                                  {P::Missing, "index.html", "img/b.png", "img/b.png", "img/b.png"},
                                  {P::Online, "index.html", "http://docs.example/x.html", "", "http://docs.example/x.html"},
                                  {P::ErrorPage, "index.html", "gone.html", "Error 404", "gone.html"},
                                  {P::Damaged, "img/x.png", "docs.example/img/x.png",
                                   "the file has 3 Bytes, its transfer brought 6 Bytes", "img/x.png"},
                                  {P::Damaged, "img/y.png", "docs.example/img/y.png",
                                   "no file; the entry is recorded as 2 KB", "img/y.png"}};
            for (const P &p : one) {
                engine::CopyReport alone;
                alone.problems = {p, p};
                messages << alone.groupedLines();
            }
            engine::CopyReport several;
            for (int i = 0; i < 3; ++i)
                for (P p : one) {
                    p.target += QString::number(i);
                    p.page = QStringLiteral("p%1.html").arg(i);
                    several.problems << p;
                }
            messages << several.groupedLines();
        }
        {
            // What could not be opened and why: a file, the served copy's address, the
            // manual at the first start (a note); the opener's own words stay as they are.
            const auto previous = catalogue::setMessageHandler([&](const QString &t) { messages << t; });
            desktop::setOpenNoteHandler([&](const QString &t) { messages << t; });
            auto unhook = qScopeGuard([&] {
                catalogue::setMessageHandler(previous);
                desktop::setOpenNoteHandler({});
            });
            for (const int code : {2, 3, 5, 31}) {
                const auto exec = desktop::setExecuteFunction(
                    [code](const QString &, const QString &, const QString &, const QString &) { return code; });
                desktop::shellOpen(QStringLiteral("\"/srv/Docs/docs.example/a b.htm\""), QStringLiteral("open"));
                desktop::shellOpen(QStringLiteral("http://127.0.0.1:40123/index.html"), QStringLiteral("open"));
                const desktop::QuietOpens quiet;
                desktop::shellOpen(QStringLiteral("/usr/share/tollbrook/Help.html"), QStringLiteral("open"));
                desktop::setExecuteFunction(exec);
            }
            desktop::reportOpenFailure(QStringLiteral("/srv/Docs"),
                                       QStringLiteral("The desktop could not open it (xdg-open ended with status 4): "
                                                      "[0101/000000:ERROR:zygote_host_impl_linux.cc(100)] Running as "
                                                      "root without --no-sandbox is not supported."));
        }

        LocalizableWindow none;
        languageEngine().ChangeLanguage(none, language);
        auto restore = qScopeGuard([&] { languageEngine().ChangeLanguage(none, QStringLiteral("English")); });
        // The English wordings of several words that this language words otherwise.
        QStringList englishPhrases;
        for (const ProgramText &t : programTexts()) {
            const QString english = QString::fromUtf8(t.english);
            if (!english.contains(QLatin1Char('%')) && english.count(QLatin1Char(' ')) >= 1
                && programText(t.key) != english)
                englishPhrases << english;
        }
        QStringList wrong;
        for (const QString &m : std::as_const(messages)) {
            clearUnknownTexts();
            const QString english = QString(m).replace(QLatin1String("\r\n"), QLatin1String("\n"));
            const QString shown = localized(m);
            if (shown == english || !unknownTexts().isEmpty())
                wrong << english + QStringLiteral("\n  -> ") + shown + QStringLiteral("\n  not the program's: ")
                             + unknownTexts().join(QStringLiteral(" / "));
            for (const QString &phrase : std::as_const(englishPhrases))
                if (shown.contains(phrase))
                    wrong << QStringLiteral("%1\n  still holds \"%2\"").arg(shown, phrase);
        }
        clearUnknownTexts();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("\n"))));
    }

    // At the window sizes people use, in every language, no caption is cut: each button,
    // check box and label is as wide as its text needs, and the lists' size and state
    // columns hold their longest words.
    void nothingIsCut_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *l : {"English", "Deutsch", "Français"})
            for (const QSize s : {QSize(800, 600), QSize(1366, 768), QSize(1920, 1080)})
                QTest::addRow("%s %dx%d", l, s.width(), s.height()) << QString::fromUtf8(l) << s;
    }
    void nothingIsCut()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        ui::MainWindow main;
        main.endProcess = [] {};
        main.load();
        main.resize(size);
        main.show();
        ui::changeLanguage(&main, language);
        auto restore = qScopeGuard([&] { ui::changeLanguage(&main, QStringLiteral("English")); });
        auto *editor = new ui::SiteEditorDialog(main.siteCatalogue(), &main);
        editor->setAttribute(Qt::WA_DeleteOnClose);
        ui::applyCurrentLanguage(editor);
        editor->load();
        editor->show();
        QCoreApplication::processEvents();
        QStringList cut;
        for (QWidget *window : {static_cast<QWidget *>(&main), static_cast<QWidget *>(editor)}) {
            for (QWidget *w : window->findChildren<QWidget *>()) {
                if (!w->isVisibleTo(window) || w->objectName().isEmpty())
                    continue;
                // A button's text sits inside its frame; a check box and a label need what
                // they ask for.
                int needs = -1;
                if (auto *b = qobject_cast<QToolButton *>(w))
                    needs = QFontMetrics(b->font()).horizontalAdvance(QString(b->text()).remove('&')) + 6;
                else if (qobject_cast<QCheckBox *>(w))
                    needs = w->sizeHint().width();
                else if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && l->objectName() != "lblSite")
                    needs = w->sizeHint().width();
                if (needs > w->width() + 1)
                    cut << QStringLiteral("%1 \"%2\": %3 of %4 px")
                               .arg(w->objectName(), w->property("text").toString())
                               .arg(w->width())
                               .arg(needs);
            }
        }
        // In the editor nothing hides another or leaves the window: a long caption moves the
        // boxes beside it, and they push Cancel and OK aside rather than slide under them.
        const QRect inside = editor->rect();
        const QList<QWidget *> parts = editor->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *a : parts) {
            if (!a->isVisibleTo(editor) || a->objectName().isEmpty())
                continue;
            if (!inside.contains(a->geometry()))
                cut << QStringLiteral("%1 leaves the editor").arg(a->objectName());
            for (const char *button : {"cmdCancel", "cmdOK"}) {
                QWidget *b = editor->findChild<QWidget *>(QLatin1String(button));
                if (b && a != b && a->geometry().intersects(b->geometry()))
                    cut << QStringLiteral("%1 under %2").arg(a->objectName(), b->objectName());
            }
        }
        // The longest words of the size and state columns.
        QTreeView *list = main.queueList(0);
        const QFontMetrics fm(list->font());
        // The long exclusions give way only where the addresses would be squeezed.
        QStringList words{"Skipped", "Failed", "Yes", "No"};
        if (size.width() >= 1366)
            words << "Excluded by robots.txt" << "Excluded by rule";
        for (const QString &t : words) {
            const QString word = localized(t);
            if (fm.horizontalAdvance(word) + 8 > list->header()->sectionSize(2))
                cut << QStringLiteral("state column: %1").arg(word);
        }
        if (fm.horizontalAdvance(localized(QStringLiteral("Error 404"))) + 24 > list->header()->sectionSize(1))
            cut << QStringLiteral("size column: %1").arg(localized(QStringLiteral("Error 404")));
        editor->close();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
        // The site's status is read whole.
        const QTreeWidget *sites = main.findChild<QTreeWidget *>("lstSites");
        for (const char *t : {"Pending", "Partial", "Complete"})
            if (sites->fontMetrics().horizontalAdvance(localized(QLatin1String(t))) + 8 > sites->header()->sectionSize(1))
                cut << QStringLiteral("status column: %1").arg(localized(QLatin1String(t)));
        // ...and the names keep at least half the list.
        if (sites->header()->sectionSize(0) < sites->header()->sectionSize(1))
            cut << QStringLiteral("site column: %1 px").arg(sites->header()->sectionSize(0));
        // The lists take the window's height: the last frame ends at the window's foot, and
        // even the smallest window shows four rows a list below its header (three where a
        // translation takes a row of its own for a check box); a channel's controls
        // neither overlap one another nor the list.
        const QWidget *others = main.findChild<QGroupBox *>("frmMisc");
        const int below = main.centralWidget()->height() - others->geometry().bottom();
        QVERIFY2(below >= 0 && below <= 12, qPrintable(QString::number(below)));
        for (int c = 0; c < 3; ++c) {
            QTreeView *l = main.queueList(c);
            // A row holds an icon of 16 pixels or a line of text.
            const int rows = l->viewport()->height() / (std::max(16, l->fontMetrics().height()) + 2);
            // A channel whose check box needs a row of its own (a long translation) has one row less.
            const int least = language == QLatin1String("English") ? 4 : 3;
            if (rows < least)
                cut << QStringLiteral("list %1: %2 rows").arg(c).arg(rows);
            QList<QWidget *> above{main.failuresOnlyCheck(c), l, main.viewButton(c), main.skipButton(c)};
            if (c > 0)
                above << main.downloadCheck(c - 1);
            else
                above << main.findChild<QLabel *>("lblSite");
            for (int i = 0; i < above.size(); ++i)
                for (int j = i + 1; j < above.size(); ++j)
                    if (above[i]->geometry().intersects(above[j]->geometry()))
                        cut << QStringLiteral("%1 overlaps %2").arg(above[i]->objectName(), above[j]->objectName());
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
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
