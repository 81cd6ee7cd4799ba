/*
 * Turns the program's arguments into one headless command run, and carries out the sites, add and
 * check commands itself. isCommandLine decides from the raw argv whether a command or the desktop
 * program is wanted. runCommandLine relies on that answer, creates the application object and
 * hands the remaining arguments to the matching entry of commands(). The same table feeds --help
 * and the short usage, so a new entry shows up in both by itself. The sites, add and check
 * commands share no catalogue: each loads its own, prints to stdout or stderr and returns the exit
 * status.
 */
#include "app/cli.h"

#include "app/crawlcommand.h"
#include "app/servecommand.h"
#include "branding.h"
#include "catalogue/siteform.h"
#include "catalogue/sitecatalogue.h"
#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "crawl/engine/copycheck.h"
#include "crawl/sitelock.h"
#include "ui/localizewindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <QTextStream>
#include <cstdio>

namespace cli {

namespace {
// Converts to the locale's encoding, which a terminal expects. The flush keeps stdout and stderr
// text in order when both go to the same place, since a stdout that is not a terminal is buffered
// in blocks.
void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

} // namespace

// Keeps the catalogue's row order, so an index findSite returns for this list is also the row
// number in cat. Sorting or filtering here would make the callers open the wrong site.
QStringList siteNames(const catalogue::SiteCatalogue &cat)
{
    QStringList names;
    for (const catalogue::SiteRow &r : cat.rows())
        names << r.name;
    return names;
}

namespace {
// The bare word counts too. runCommandLine puts this test to the first argument and then to the
// first one after a command's name, so "tollbrook add help" prints the usage of add.
bool isHelp(const QString &arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h") || arg == QLatin1String("help");
}
} // namespace

// The table is built on the first call and the same vector is returned from then on. Entry order
// is the order in helpText and shortUsage. Usage and summary are plain text that no parser reads:
// an option added to a command has to be written in here as well.
const std::vector<Command> &commands()
{
    static const std::vector<Command> table = {
        {QStringLiteral("sites"), QString(),
         QStringLiteral("Print the site catalogue, one site a line: name, TAB, status, TAB,\nstart URL."), runSites},
        {QStringLiteral("add"),
         QStringLiteral("NAME URL [--no-parent] [--skip-dynamic] [--max-depth N]\n"
                        "        [--max-pages N] [--ignore-url WORD]... [--ignore-type EXT]...\n"
                        "        [--ignore-robots] [--requests-per-second N] [--max-rate KB]\n"
                        "        [--no-offsite-requisites] [--also-host HOST]...\n"
                        "        [--render [--render-all]]"),
         QStringLiteral("Add a site to the catalogue, as the site editor's OK does: the same checks and\n"
                        "messages (on stderr, exit status 1 when refused): the URL must start with http://\n"
                        "or https:// and name a host, N must be a whole number from 1 to 32767.\n"
                        "A URL without a scheme (www.example.com/docs/) means http://.\n"
                        "--no-parent stays inside the start URL's folder, --skip-dynamic skips URLs\n"
                        "with a query, --max-depth limits the folder levels below the start URL,\n"
                        "--max-pages the number of pages; --ignore-url skips URLs containing WORD and\n"
                        "--ignore-type files of type EXT (both repeatable).\n"
                        "The crawl obeys each host's robots.txt unless --ignore-robots is given;\n"
                        "--requests-per-second asks each host at most N times a second, --max-rate\n"
                        "reads each transfer at most KB kilobytes a second (no limits by default).\n"
                        "What pages load to be shown (style sheets, scripts, fonts, pictures, media) is\n"
                        "copied from any host, each into a folder named after its host; links to other\n"
                        "sites' pages stay online. --no-offsite-requisites leaves all of another host\n"
                        "online. --also-host follows the pages of HOST too, as the site's\n"
                        "(*.example.org: that domain and its subdomains; repeatable).\n"
                        "--render runs page scripts while copying (the editor's \"Run page scripts while\n"
                        "copying\"): each copied page is also opened in a browser engine, in a program of\n"
                        "its own, and what its scripts load or link (data, workers, pictures loaded on\n"
                        "scrolling, pages they list) is copied too, under the same rules. Pages are run\n"
                        "until 10 in a row find nothing more, then one in 10; --render-all runs every page."),
         runAdd},
        {QStringLiteral("crawl"), QStringLiteral("[-q|--quiet] [-v|--verbose] [--connections N] NAME"),
         QStringLiteral("Copy the catalogue site NAME from its start URL, as Start does. Prints the\n"
                        "progress and, at the end, how many pages, images and other files were fetched\n"
                        "and how many failed. Ctrl+C (or SIGTERM) stops the crawl like Stop: the queues\n"
                        "are saved and the site stays \"Partial\" for 'tollbrook resume'. Only one\n"
                        "crawl of a site runs at a time, in any program. --connections N fetches up to N\n"
                        "files at once on each channel (pages, images, other files), 1 to 16; without\n"
                        "it the setting ConnectionsPerSite applies (4 when unset)."),
         [](const QStringList &args) { return runCrawlCommand(args, CrawlVerb::Crawl); }},
        {QStringLiteral("resume"), QStringLiteral("[-q|--quiet] [-v|--verbose] [--connections N] NAME"),
         QStringLiteral("Continue the stopped crawl of the site NAME, as Resume does; for a complete\n"
                        "copy, ask again for the files from other hosts that got no answer.\n"
                        "On a terminal the progress is one line updated in place (a bar, pages, images\n"
                        "and files done of known, bytes, rate and time left); into a pipe it is a plain\n"
                        "line a second. -q prints nothing but errors; -v also prints every entry as it\n"
                        "ends, with its size or its error."),
         [](const QStringList &args) { return runCrawlCommand(args, CrawlVerb::Resume); }},
        {QStringLiteral("update"), QStringLiteral("[-q|--quiet] [-v|--verbose] [--connections N] NAME"),
         QStringLiteral("Bring the saved copy of the site NAME up to date, as Update does: every file of\n"
                        "the copy is asked for again with the ETag and Last-Modified it was saved with, so\n"
                        "an unchanged file (304) is kept as it is and only changed files are fetched and\n"
                        "saved anew; new links are followed and fetched. A file the server no longer has\n"
                        "(404 or 410) keeps its saved copy and is reported. The end summary counts the\n"
                        "files unchanged, updated, new, disappeared and failed, and lists the ones that\n"
                        "disappeared."),
         [](const QStringList &args) { return runCrawlCommand(args, CrawlVerb::Update); }},
        {QStringLiteral("check"), QStringLiteral("NAME"),
         QStringLiteral("Check the saved copy of the site NAME: lists, by what they name, the files that\n"
                        "local references lead to but are not there, the addresses still pointing online at\n"
                        "something the crawl copies (on the site and admitted by its rules), the damaged\n"
                        "files and the saved error pages that are linked (entries that were an HTTP error),\n"
                        "each with how many links name it and one page that does; then the counts.\n"
                        "Exit status 0 when the copy is whole or its only faults are links to the site's\n"
                        "own error pages, 1 when something else is reported or the copy cannot be read."),
         runCheck},
        {QStringLiteral("serve"), QStringLiteral("[-v|--verbose] [--port N] NAME"),
         QStringLiteral("Serve the saved copy of the site NAME on this computer, as Browse does, and print\n"
                        "the address of its start page (http://127.0.0.1:PORT/...). Every page, picture\n"
                        "and file is answered at its original path, with the type its server gave it, so\n"
                        "the copy's scripts work as they do online; other hosts of the copy are under\n"
                        "/HOST/. Only this computer can reach it. Runs until Ctrl+C (or SIGTERM).\n"
                        "--port N serves at port N (a free one is picked without it); -v prints every\n"
                        "request with its status."),
         runServeCommand},
        {QStringLiteral("localization-template"), QStringLiteral("[FOLDER]"),
         QStringLiteral("Write Localization.txt, the template for a new translation: one line for\n"
                        "every caption of every window and every message. Prints the path written\n"
                        "(the program's folder unless FOLDER is given)."),
         [](const QStringList &args) {
             if (args.size() > 1) {
                 print(stderr, QStringLiteral("Usage: tollbrook localization-template [FOLDER]\n"));
                 return 2;
             }
             // value(0) gives an empty string when no folder was typed, where at(0) would be out
             // of range. That is why only too many arguments are refused above.
             return ui::runLocalizationTemplate(args.value(0));
         },
         true},
    };
    return table;
}

// Each command gets its usage with the line breaks it has in the table, then its summary refolded
// to a fixed width.
QString helpText()
{
    QString t;
    QTextStream s(&t);
    s << branding::productName() << " " << branding::versionText() << "\n\n"
      << "Usage:\n"
      << "  tollbrook                 start the desktop program\n"
      << "  tollbrook COMMAND [ARGS]  run one command without a window\n"
      << "  tollbrook --help          show this text\n"
      << "  tollbrook --version       show the program's version\n\n"
      << "Commands:\n";
    for (const Command &c : commands()) {
        s << "  tollbrook " << c.name;
        if (!c.usage.isEmpty())
            s << " " << c.usage;
        s << "\n";
        // One paragraph, folded to an 80-column terminal.
        {
            // simplified() turns the summary's own line breaks into single spaces, so those breaks
            // matter only to "COMMAND --help", which prints the summary as it stands.
            QString rest = c.summary.simplified();
            // 74 characters after an indent of 6 fill the 80 columns.
            while (rest.size() > 74) {
                // Searching backwards from index 74 lets a line hold exactly 74 characters when
                // the space comes right after them. With no space in reach the result is -1 and
                // the long word is split at 74, so each round removes something and the loop ends.
                qsizetype cut = rest.lastIndexOf(QLatin1Char(' '), 74);
                if (cut <= 0)
                    cut = 74;
                s << "      " << rest.left(cut) << "\n";
                // The space that was cut at is now the first character. Dropping it starts the
                // next line at the indent.
                rest = rest.mid(cut).trimmed();
            }
            s << "      " << rest << "\n";
        }
    }
    // These statuses are written by hand and have to follow what the commands return. For a
    // stopped crawl runCrawlCommand returns 128 plus the signal's number: SIGINT is 2, giving 130,
    // and SIGTERM is 15, giving 143.
    s << "\nExit status of crawl, resume and update:\n"
      << "  0    the copy is complete and nothing of the site failed (files from other\n"
      << "       hosts that failed are counted and listed)\n"
      << "  3    the copy is complete, but some of the site's entries failed (the summary\n"
      << "       counts them and names where they are listed), or an update found files\n"
      << "       that disappeared\n"
      << "  1    the site could not be copied: its start page failed, another crawl\n"
      << "       holds it, its data could not be read, or files could not be written\n"
      << "       (resume once fixed)\n"
      << "  2    wrong usage\n"
      << "  130  stopped by Ctrl+C (SIGINT), 143 stopped by SIGTERM: resume it later\n"
      << "Exit status of check: 0 the copy is whole (links to the site's own error pages\n"
      << "  aside), 1 something else is reported or the copy cannot be read, 2 wrong\n"
      << "  usage.\n"
      << "Exit status of serve: 0 once stopped by Ctrl+C or SIGTERM, 1 when the site or\n"
      << "  its copy is missing or the port is taken, 2 wrong usage.\n"
      << "Other commands exit with 0 on success, 1 when refused and 2 on wrong usage.\n";
    s << "\nThe catalogue and the downloaded sites live in\n  $XDG_DATA_HOME/" << branding::productName()
      << "\n(by default ~/.local/share/" << branding::productName() << ").\n";
    return t;
}

namespace {
// Tested on the first argument only, so it does not meet the -v that some commands take after
// their name.
bool isVersion(const QString &arg)
{
    return arg == QLatin1String("--version") || arg == QLatin1String("-V");
}

// Qt's options for a widget program; those in the first list take a value.
const QStringList &qtOptionsWithValue()
{
    // A name in this list makes isCommandLine step over the next argument as its value. If a
    // valued option were listed under qtSwitches instead, its value would be tested by itself and,
    // having no dash, would send the run to the command line.
    static const QStringList list = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                     "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display",
                                     "geometry", "font", "fn", "name", "title", "visual", "dialogs", "qmljsdebugger"};
    return list;
}
const QStringList &qtSwitches()
{
    // These stand alone: the argument after one of them is tested as an option of its own.
    static const QStringList list = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap"};
    return list;
}

// The option's name without its dashes and without "=value".
QString optionName(const QString &arg)
{
    // "-style=Fusion" becomes "style=Fusion" here, and the next line keeps the 5 characters before
    // the equals sign. Without an equals sign indexOf gives -1, and left(-1) returns the whole
    // name.
    QString n = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    return n.left(n.indexOf(QLatin1Char('=')));
}
} // namespace

bool isDesktopOption(const QString &arg)
{
    // optionName drops the first character whatever it is, so without this test a word like
    // "xstyle" would pass for the option "style".
    if (!arg.startsWith(QLatin1Char('-')))
        return false;
    const QString n = optionName(arg);
    return qtOptionsWithValue().contains(n) || qtSwitches().contains(n);
}

// Works on argv alone and needs no application object, so it can be asked before choosing which
// kind to create.
bool isCommandLine(int argc, char **argv)
{
    if (argc < 2)
        return false;
    const QString first = QString::fromLocal8Bit(argv[1]);
    // An empty first argument has no dash either, so it goes to the command line and is answered
    // there as an unknown command.
    if (isHelp(first) || isVersion(first) || !first.startsWith(QLatin1Char('-')))
        return true;
    // Qt's options (-platform offscreen, -style Fusion) start the desktop program; anything
    // else is a mistake the command line reports.
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (!isDesktopOption(a))
            return true;
        // For "-platform offscreen" the value is skipped here; otherwise "offscreen" would be
        // tested next and taken for a mistake. "-platform=offscreen" carries its value along, so
        // nothing is skipped.
        if (qtOptionsWithValue().contains(optionName(a)) && !a.contains(QLatin1Char('=')))
            ++i; // its value
    }
    return false;
}

// Each test looks for a reason to stay silent; the hint is what remains when none applies. A
// platform option on the command line is enough, whatever its value.
QString noDisplayHint(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (optionName(QString::fromLocal8Bit(argv[i])) == QLatin1String("platform"))
            return {};
    // A platform such as offscreen needs no display, so it ends the search. xcb and wayland do
    // need one, so with either of them, or with nothing set, the display variables decide.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return {};
    // A variable that is set but empty counts as no display, the same as one that is not set.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    return QStringLiteral("tollbrook: no display to open the window on; without one, use the command line "
                          "(tollbrook sites, tollbrook crawl NAME; see tollbrook --help).\n");
}

// Needs argc of at least 2, because argv[1] is read at once; isCommandLine returns true only in
// that case. The application object lives until this function returns, so the command's whole run
// happens inside its lifetime.
int runCommandLine(int argc, char **argv)
{
    const QString first = QString::fromLocal8Bit(argv[1]);
    std::unique_ptr<QCoreApplication> app;
    // Comes before the application object is created, since creating it can already bring warnings
    // from Qt.
    quietQtWarnings();
    // The command is looked up before the application object exists because the entry decides
    // which kind to create. Both iterators come from the one static table, so they may be
    // compared. An unknown name finds nothing here and is reported further down.
    const auto cmd = std::find_if(commands().begin(), commands().end(),
                                  [&](const Command &c) { return c.name == first; });
    if (cmd != commands().end() && cmd->needsWidgets) {
        // Qt picks its platform while the QApplication is constructed, so the variable has to be
        // in place before that. A platform the user chose is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        // Commands without windows have no use for the GLib main loop; Qt's own loop wakes
        // less often, which a crawl of thousands of transfers feels. A value the user set
        // stays.
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
            qputenv("QT_NO_GLIB", "1");
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    app->setApplicationName(branding::productName());
    // Installed before a command runs, so that a refusal raised inside the catalogue code reaches
    // stderr in the command line's words. A command may replace it with its own handler, as
    // runCrawlCommand does.
    catalogue::setMessageHandler([](const QString &text) { print(stderr, commandLineWording(text) + QLatin1Char('\n')); });
    // The entry dropped is the program's own path. takeFirst() then needs one more to be there,
    // which is the command or option from argv[1].
    QStringList args = app->arguments().mid(1);
    const QString name = args.takeFirst();
    if (isHelp(name)) {
        print(stdout, helpText());
        return 0;
    }
    if (isVersion(name)) {
        print(stdout, branding::productName() + QLatin1Char(' ') + branding::versionText() + QLatin1Char('\n'));
        return 0;
    }
    // Has to follow the help and version tests, since --help and -V begin with a dash too.
    if (name.startsWith(QLatin1Char('-'))) {
        print(stderr, QStringLiteral("Unknown option \"%1\".\n").arg(name)
                          + QStringLiteral("Usage: tollbrook [COMMAND [ARGS]] (see tollbrook --help)\n"));
        return 2;
    }
    for (const Command &c : commands()) {
        if (c.name == name) {
            // Only the first argument after the name is looked at. Help asked for later on the
            // line is left to the command's own parser.
            if (!args.isEmpty() && isHelp(args.first())) {
                // One arg() call with three texts fills the places in a single pass, so a percent
                // sign followed by a digit inside a usage or summary would not be filled in again.
                print(stdout, QStringLiteral("Usage: tollbrook %1 %2\n%3\n").arg(c.name, c.usage, c.summary));
                return 0;
            }
            return c.run(args);
        }
    }
    print(stderr, QStringLiteral("Unknown command \"%1\".\n").arg(name) + shortUsage());
    return 2;
}

// Takes the names from the table, so it stays in step with it. The text ends with a line break and
// can follow an error message directly.
QString shortUsage()
{
    QStringList names;
    for (const Command &c : commands())
        names << c.name;
    return QStringLiteral("Usage: tollbrook [COMMAND [ARGS]]\nCommands: %1\nSee 'tollbrook --help' for more.\n")
        .arg(names.join(QStringLiteral(", ")));
}

namespace {
// Counts the fewest single-letter insertions, deletions and replacements that turn a into b. One
// row of the usual table is enough, as each row depends only on the one before. Two swapped
// letters cost 2: "docs" to "dosc" gives 2.
int editDistance(const QString &a, const QString &b)
{
    // Before any letter of a is read, reaching the first j letters of b takes j insertions, so the
    // row starts as 0, 1, 2 and so on. It has one more cell than b has letters, so back() is valid
    // even for an empty b.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // The previous row's value one column to the left. It is kept apart because row[0] and
        // then each cell are overwritten in place.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // Saved before the cell changes: it is the cost of a deletion now and becomes the
            // diagonal for the next column.
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}
} // namespace

// The result is an index into names, and error is written only when -1 is returned. It may be null
// when the caller wants no text.
int findSite(const QStringList &names, const QString &name, QString *error)
{
    // The exact spelling goes first, so with both "Docs" and "docs" in the list each can still be
    // reached.
    if (const int exact = int(names.indexOf(name)); exact >= 0)
        return exact;
    // The count tells one match from several. With "Docs" and "DOCS" in the list, "docs" fits
    // both, so neither is picked and the user is asked to be exact.
    int match = -1, matches = 0;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) {
            match = i;
            ++matches;
        }
    if (matches == 1)
        return match;
    QString text = QStringLiteral("No site named \"%1\" in the catalogue").arg(name);
    // best stays -1 for an empty list, and then no name is suggested. The distance allowed grows
    // with the typed name: 2 up to 8 letters, 3 from 9, 4 from 12.
    int best = -1, bestDistance = 0;
    for (int i = 0; i < names.size(); ++i) {
        // Both sides are lowered so that letter case does not use up the distance allowed for
        // typing mistakes.
        const int d = editDistance(names[i].toLower(), name.toLower());
        // Strictly smaller, so the earliest of equally close names is the one suggested.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    // Close means a typo or two, not another name altogether.
    if (best >= 0 && bestDistance <= std::max<qsizetype>(2, name.size() / 3))
        text += QStringLiteral("; did you mean \"%1\"?").arg(names[best]);
    else
        text += QLatin1Char('.');
    if (error)
        *error = text + QStringLiteral(" The sites: tollbrook sites\n");
    return -1;
}

// Takes its text by value and changes that copy. A message holding none of the phrases below comes
// back with only its line ends changed.
QString commandLineWording(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The window's words for what to do next, said for the command line.
    static const std::pair<const char *, const char *> words[] = {
        {"  Please correct it.", ""},
        {"  Please remove it.", ""},
        {", then press Start again.", ", then run the crawl again."},
        {": press Start to copy it first.", ": crawl it first (tollbrook crawl NAME)."},
        {"Use Edit to correct the settings of this site and save them, or Delete to remove it.",
         "Correct them with the desktop program's Edit, or add the site again."},
    };
    // The phrases must match to the letter, including the two leading spaces in some of them. If a
    // message's wording changes where it is raised, its entry here has to change too, or the
    // window's words show through.
    for (const auto &[window, line] : words)
        text.replace(QLatin1String(window), QLatin1String(line));
    return text;
}

// The handler is installed for the whole process and stays for the rest of the run. With
// TB_QT_WARNINGS set, even to an empty value, Qt's own handler remains.
void quietQtWarnings()
{
    if (qEnvironmentVariableIsSet("TB_QT_WARNINGS"))
        return;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        // Critical and fatal messages still get through, as they may be the only explanation of a
        // failure. After a fatal one Qt ends the program once the handler returns.
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
}

// Refuses any argument instead of ignoring it. An empty catalogue prints nothing and still counts
// as success.
int runSites(const QStringList &args)
{
    if (!args.isEmpty()) {
        print(stderr, QStringLiteral("Usage: tollbrook sites\n"));
        return 2;
    }
    catalogue::SiteCatalogue cat;
    cat.loadSites();
    QString out;
    for (const catalogue::SiteRow &r : cat.rows())
        out += r.name + QLatin1Char('\t') + r.status + QLatin1Char('\t') + r.url + QLatin1Char('\n');
    print(stdout, out);
    return 0;
}

// Fills a SiteForm as the editor's fields would and leaves the judging of name and URL to
// commitSiteForm. Status 2 means the arguments could not be read, 1 that the catalogue refused the
// site.
int runAdd(const QStringList &args)
{
    auto usage = [] {
        print(stderr, QStringLiteral("Usage: tollbrook add NAME URL [--no-parent] [--skip-dynamic] [--max-depth N] "
                                     "[--max-pages N] [--ignore-url WORD]... [--ignore-type EXT]... [--ignore-robots]\n"
                                     "       [--requests-per-second N] [--max-rate KB] [--no-offsite-requisites]\n"
                                     "       [--also-host HOST]... [--render [--render-all]]\n"));
        return 2;
    };
    catalogue::SiteForm form;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // When the last argument is an option that needs a value, its branch is passed over and it
        // ends up at the "Unknown or incomplete option" message. No branch reads past the end of
        // the list.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--no-parent")) {
            form.noParentDirs = true;
        } else if (a == QLatin1String("--skip-dynamic")) {
            form.skipDynamicPages = true;
        } else if ((a == QLatin1String("--max-depth") || a == QLatin1String("--max-pages")) && hasValue) {
            // Moving i along consumes the value, so the loop does not see it again as an argument.
            const QString value = args.at(++i);
            if (!catalogue::isValidLimit(value)) {
                print(stderr, QStringLiteral("%1 takes a whole number from 1 to 32767, not \"%2\".\n").arg(a, value));
                return usage();
            }
            // One branch serves both options: "--max-pages 50" sets limitPages to true and
            // maxPagesText to "50". The number stays text because that is how the form holds it.
            const bool depth = a == QLatin1String("--max-depth");
            (depth ? form.limitSubdirs : form.limitPages) = true;
            (depth ? form.maxSubdirLevelsText : form.maxPagesText) = value;
        } else if (a == QLatin1String("--ignore-url") && hasValue) {
            // The switch and the list go together; repeating the option adds another word and
            // leaves the switch on.
            form.ignoreUrls = true;
            form.ignoreUrlList << args.at(++i);
        } else if (a == QLatin1String("--ignore-type") && hasValue) {
            form.ignoreFileTypes = true;
            form.ignoreTypeList << catalogue::fileTypeWord(args.at(++i));
        } else if (a == QLatin1String("--ignore-robots")) {
            form.ignoreRobots = true;
        } else if (a == QLatin1String("--no-offsite-requisites")) {
            form.offsiteRequisites = false;
        } else if (a == QLatin1String("--render")) {
            form.renderPages = true;
        } else if (a == QLatin1String("--render-all")) {
            // Implies --render, and as --render does not touch renderAllPages, the two may come in
            // either order.
            form.renderPages = true;
            form.renderAllPages = true;
        } else if (a == QLatin1String("--also-host") && hasValue) {
            const QString host = args.at(++i).trimmed().toLower();
            if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('|'))) {
                print(stderr, QStringLiteral("--also-host takes a host name (docs.example.org or *.example.org), not \"%1\"\n").arg(args.at(i)));
                return 2;
            }
            form.alsoHosts << host;
        } else if ((a == QLatin1String("--requests-per-second") || a == QLatin1String("--max-rate")) && hasValue) {
            // toInt clears ok for text that is no number and for one too large for an int, so both
            // are refused along with 0 and anything above 1000000.
            bool ok = false;
            const int v = args.at(++i).toInt(&ok);
            if (!ok || v < 1 || v > 1000000) {
                print(stderr, QStringLiteral("%1 takes a whole number from 1 to 1000000.\n").arg(a));
                return usage();
            }
            (a == QLatin1String("--max-rate") ? form.maxKBytesPerSecond : form.requestsPerSecond) = v;
        } else if (a == QLatin1String("--")) {
            positional << args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1String("--"))) {
            print(stderr, QStringLiteral("Unknown or incomplete option \"%1\".\n").arg(a));
            return usage();
        } else {
            positional << a;
        }
    }
    if (positional.size() != 2)
        return usage();
    form.name = positional.at(0);
    form.url = positional.at(1);
    // As wget reads it: an address without a scheme is an http:// one.
    if (!form.url.contains(QLatin1String("://")) && !form.url.trimmed().isEmpty()
        && !form.url.startsWith(QLatin1Char('/'))) {
        form.url.prepend(QLatin1String("http://"));
        print(stdout, QStringLiteral("No scheme given: using %1\n").arg(form.url));
    }
    // Loaded only once the arguments have been read in full, so wrong usage ends without touching
    // the catalogue.
    catalogue::SiteCatalogue cat;
    cat.loadSites();
    // Messages go to stderr through the default message handler.
    if (!catalogue::commitSiteForm(cat, form, false))
        return 1;
    print(stdout, QStringLiteral("Added \"%1\" (%2).\n").arg(form.name, form.url));
    return 0;
}

// Reads the saved copy and reports on it. The refusals come in order: wrong usage, unknown site, a
// crawl in progress, a copy that cannot be read.
int runCheck(const QStringList &args)
{
    QStringList positional;
    for (const QString &a : args) {
        // A lone "-" passes as a name; anything longer that starts with a dash is refused.
        if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            print(stderr, QStringLiteral("Unknown option \"%1\".\n").arg(a));
            // Two empty entries make the count wrong on purpose, so the test after the loop prints
            // the usage and returns 2 whatever was collected before.
            positional.clear();
            positional << QString() << QString();
            break;
        }
        positional << a;
    }
    if (positional.size() != 1 || positional.first().isEmpty()) {
        print(stderr, QStringLiteral("Usage: tollbrook check NAME\n"));
        return 2;
    }
    catalogue::SiteCatalogue cat;
    cat.loadSites();
    QString unknown;
    const int row = findSite(siteNames(cat), positional.first(), &unknown);
    if (row < 0) {
        print(stderr, unknown);
        return 1;
    }
    // findSite may have matched in another letter case, so the name is taken from the row: for
    // "docs" typed and "Docs" stored, the site's folder and the check need "Docs".
    const QString name = cat.row(row).name;
    qint64 holder = 0;
    // Comes before the check, because files that another process is still writing could show up as
    // missing or damaged.
    if (crawl::SiteLock::heldElsewhere(catalogue::siteFolder(name), &holder)) {
        print(stderr, QStringLiteral("The site \"%1\" is being copied by another run of the program (process %2).\n"
                                     "Check it once that crawl ends.\n")
                          .arg(name)
                          .arg(holder));
        return 1;
    }
    const engine::CopyReport report = engine::checkCopy(name, cat.row(row).url);
    // A copy that could not be read has no findings to print, only the reason, and must not pass
    // for a whole one.
    if (!report.read) {
        print(stderr, report.error + QLatin1Char('\n'));
        return 1;
    }
    // The findings come first and the counts and verdict last, so the outcome is what stays in
    // view on a terminal after a long list.
    QString out;
    for (const QString &line : report.groupedLines())
        out += line + QLatin1Char('\n');
    out += report.countsLine() + QLatin1Char('\n') + report.verdictLine() + QLatin1Char('\n');
    print(stdout, out);
    // Links to the site's own error pages are the site's, not the copy's: not a fault of it.
    return report.whole() || report.onlySiteErrors() ? 0 : 1;
}

} // namespace cli
