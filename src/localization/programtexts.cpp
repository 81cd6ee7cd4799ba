/*
 * Finds the translation of a text from its finished English wording, with any values already
 * filled in. lookup() turns the table of programTexts() once into an exact index and a list of
 * patterns for the texts with placeholders. translate() tries the index, then the patterns, and
 * calls itself on the parts a pattern captured, while programText() fetches the wording for a key
 * from languageEngine(). Only English is indexed and the engine is asked at each call, so a change
 * of language needs no rebuild. Unmatched texts can be collected in one shared set, which lasts
 * until clearUnknownTexts().
 */
#include "localization/programtexts.h"

#include "localization/languages.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace localization {

// The table is built on the first call and stays for the whole run; lookup() relies on this, as it
// keeps pointers to the entries and keys. An entry needs an English text that is not empty,
// because programText() reads its first character, and some fixed text beside its placeholders:
// with "%1" alone the captured part would be the whole text again and translate() would call
// itself without end. A placeholder number may stand only once in an English text, since it names
// a capture group.
const std::vector<ProgramText> &programTexts()
{
    // A line break is written here as two characters, a backslash and an n, which oneLine() makes
    // real. The English wording is itself the search key, down to double spaces and full stops, so
    // a caller that still passes an old wording no longer finds its entry. Singular and plural are
    // separate entries: "1 file" is found by the exact index, "%1 files" by its pattern.
    static const std::vector<ProgramText> texts = {
    {"MSG_STATUS_PENDING", "Pending"},
    {"MSG_STATUS_PARTIAL", "Partial"},
    {"MSG_STATUS_COMPLETE", "Complete"},
    {"MSG_STATUS_ERROR", "Error"},
    {"MSG_STATE_NO", "No"},
    {"MSG_STATE_YES", "Yes"},
    {"MSG_STATE_SKIPPED", "Skipped"},
    {"MSG_STATE_EXCLUDED", "Excluded by rule"},
    {"MSG_STATE_ROBOTS", "Excluded by robots.txt"},
    {"MSG_STATE_REDIRECT", "Excluded by rule (redirect)"},
    {"MSG_STATE_FAILED", "Failed"},
    {"MSG_SIZE_ERROR", "Error %1"},
    {"MSG_ERR_TLS", "The server's certificate could not be verified, so nothing was fetched (TLS)."},
    {"MSG_ERR_ANSWERED", "The server answered %1 %2."},
    {"MSG_ERR_STATUS", "The server answered with status %1."},
    {"MSG_ERR_FAILED", "The transfer failed."},
    {"MSG_ERR_FAILEDWHY", "The transfer failed: %1."},
    {"MSG_TITLE", "%1 by %2"},
    {"MSG_FAILURESONLY", "Failures only (%1)"},
    {"MSG_FAILURESTIP", "List only the entries that failed"},
    {"MSG_SKIP", "Skip"},
    {"MSG_RESTORE", "Restore"},
    {"MSG_TIP_ADD", "Add a website"},
    {"MSG_TIP_DELETE", "Delete the selected website"},
    {"MSG_TIP_EDIT", "Edit the selected website"},
    {"MSG_TIP_UPDATE", "Bring the selected website's copy up to date"},
    {"MSG_TIP_ROBOTS", "Fetch what the site's robots.txt asks robots to leave alone"},
    {"MSG_PROG_PAGES", "Pages %1/%2"},
    {"MSG_PROG_IMAGES", "Images %1/%2"},
    {"MSG_PROG_FILES", "Files %1/%2"},
    {"MSG_PROG_FAILED", "%1 failed"},
    {"MSG_PROG_LEFT", "%1 left"},
    {"MSG_SUM_COPIED", "Copied %1, %2 and %3 in all; %4 failed."},
    {"MSG_SUM_RUN", "This run: %1 in %2."},
    {"MSG_SUM_RENDERED", "Rendered %1; their scripts loaded %2."},
    {"MSG_SUM_RENDERFAILED", "Rendering failed on %1."},
    {"MSG_RENDER_NOSTART", "Rendering ended early: the browser engine program %1 could not be started."},
    {"MSG_RENDER_ENDED", "Rendering ended early: the browser engine program ended %1 times."},
    {"MSG_SUM_FOLDER", "The copy is in %1"},
    {"MSG_END_STOPPED", "Stopped: %1"},
    {"MSG_END_COMPLETE", "Complete: %1"},
    {"MSG_END_HALTED", "Halted: %1"},
    {"MSG_END_PARTIAL", "Partial: %1"},
    {"MSG_CHECK_LINE", "Check of the copy: %1"},
    {"MSG_SITEPROGRESS_DONE", "Site Progress: Complete"},
    {"MSG_SITEPROGRESS_NOTWRITTEN", "Site Progress: Stopped - files could not be written"},
    {"MSG_SITEPROGRESS_NOANSWER", "Site Progress: Stopped - the server gave no answer"},
    {"MSG_SITEPROGRESS_PARTIAL", "Site Progress: Partial - %1 entries got no answer; Resume asks for them again"},
    {"MSG_SITEPROGRESS_PARTIAL1", "Site Progress: Partial - 1 entry got no answer; Resume asks for it again"},
    {"MSG_SITEPROGRESS_NOTSAVED", "Site Progress: Partial - %1 entries could not be saved; Resume fetches them again"},
    {"MSG_SITEPROGRESS_NOTSAVED1", "Site Progress: Partial - 1 entry could not be saved; Resume fetches it again"},
    {"MSG_SITEPROGRESS_ELSEWHERE", "Site Progress: Complete - %1 files from other hosts got no answer; Resume asks for them again"},
    {"MSG_SITEPROGRESS_ELSEWHERE1", "Site Progress: Complete - 1 file from another host got no answer; Resume asks for it again"},
    {"MSG_SITEPROGRESS_ERROR", "Site Progress: Error - %1"},
    {"MSG_SITEPROGRESS_RENDERING", "Site Progress: %1% - running page scripts"},
    {"MSG_SITEPROGRESS", "Site Progress: %1%"},
    {"MSG_DL_FILE", "File"},
    {"MSG_DL_ACTION", "Action"},
    {"MSG_DL_DOWNLOADED", "Downloaded"},
    {"MSG_DL_DOWNLOADING", "Downloading"},
    {"MSG_DL_FINISHED", "Finished"},
    {"MSG_DL_STOPPED", "Stopped"},
    {"MSG_DL_BYTES", "%1 bytes"},
    {"MSG_DL_OF", "%1 (%2 of %3)"},
    {"MSG_DL_INFLIGHT", "%1 in flight"},
    {"MSG_DL_INFLIGHTTIP", "Transfers in flight on this channel"},
    {"MSG_EDITOR_ADD", "Add Site"},
    {"MSG_EDITOR_EDIT", "Edit Site"},
    {"MSG_EDITOR_NAME", "My Site Name"},
    {"MSG_SELECTFIRST", "You must first select a site from the list."},
    {"MSG_NAMEANDURL", "You must enter both a site name and a URL."},
    {"MSG_DUPNAME", "An entry already exists with that name.  Please choose a unique name."},
    {"MSG_DUPURL", "An entry already exists with that URL.  Please choose a unique URL."},
    {"MSG_LIMIT_LEVELS", "The number of subdirectory levels must be a whole number from 1 to 32767, not \"%1\".  Please correct it."},
    {"MSG_LIMIT_PAGES", "The number of pages must be a whole number from 1 to 32767, not \"%1\".  Please correct it."},
    {"MSG_BADURL", "The URL \"%1\" cannot be copied: %2.\\n\\nPlease enter a web address that starts with http:// or https:// and names a host, for example http://www.example.com/."},
    {"MSG_BARCHAR", "The site name, the URL and the two limits cannot contain the character \"|\" or a line break.  Please remove it."},
    {"MSG_BADWORD", "The word \"%1\" cannot be stored: words in the lists cannot contain \"{}\", \"|\" or a line break."},
    {"MSG_BADNAME", "The site name cannot contain \"/\" and cannot be \".\" or \"..\", since it names the site's folder.  Please choose another name."},
    {"MSG_CTRLNAME", "The site name cannot contain a TAB or another control character.  Please type the name again without it."},
    {"MSG_NOTCOPIED", "The site \"%1\" could not be copied: %2.\\n\\nCheck the site's URL and that its server is reachable, then press Start again."},
    {"MSG_NOTUPDATED", "The site \"%1\" could not be updated: %2.\\n\\nIts copy is kept as it was. Check that the server is reachable, then update again."},
    {"MSG_NOCOPYYET", "The site \"%1\" has no copy to update yet: press Start to copy it first."},
    {"MSG_CHECKWAIT", "The site is being copied. Check it once the crawl ends."},
    {"MSG_CHECKING", "Checking the copy of \"%1\"..."},
    {"MSG_COPYWHOLE", "The copy is whole."},
    {"MSG_COPYNOTWHOLE", "The copy is not whole:"},
    {"MSG_DELETE", "Are you sure you want to delete the site \"%1\"?\\n\\nAny downloaded files will not be deleted until you remove them from:\\n%2"},
    {"MSG_DELETEBUSY", "The site \"%1\" is being copied now.  Stop the crawl and delete the site?\\n\\nAny downloaded files will not be deleted until you remove them from:\\n%2"},
    {"MSG_DELETEELSEWHERE", "The site \"%1\" is being copied by another run of the program (process %2).\\nStop that crawl first, then delete the site."},
    {"MSG_STARTAGAIN", "Start copies %1 again from the start; the saved files are replaced as they come in. Resume continues where it stopped."},
    {"MSG_BTN_STARTAGAIN", "Start again"},
    {"MSG_BTN_RESUME", "Resume"},
    {"MSG_BTN_CANCEL", "Cancel"},
    {"MSG_OPENFAILED", "This could not be opened:\\n%1\\n\\n%2\\n\\nInstall a web browser or a file manager (or set one as the default with xdg-settings), or open the path above yourself."},
    {"MSG_OPENNOPROGRAM", "No program to open it is installed."},
    {"MSG_OPENSTATUS", "The desktop could not open it (xdg-open ended with status %1)."},
    {"MSG_OPENSTATUSWHY", "The desktop could not open it (xdg-open ended with status %1): %2"},
    {"MSG_OPENNOSTART", "xdg-open could not be started."},
    {"MSG_OPENFAILEDURL", "This could not be opened:\\n%1\\n\\n%2\\n\\nInstall a web browser (or set one as the default with xdg-settings), or open the address above in a browser yourself: this program serves the copy there while its window is open."},
    {"MSG_OPEN_NOTEXIST", "It does not exist."},
    {"MSG_OPEN_NOFOLDER", "The folder it should be in does not exist."},
    {"MSG_OPEN_PROGRAM", "It is a program or a launcher, and downloaded files are never run."},
    {"MSG_OPEN_NOXDG", "No program to open it was found: xdg-open (package xdg-utils) is not installed."},
    {"MSG_NOHELP", "The manual (Help.html) could not be found next to the program or in its data folders.  Please reinstall the program to get it back."},
    {"MSG_HELPNOTOPENED", "The manual could not be opened: %1"},
    {"MSG_ABOUT", "About %1"},
    {"MSG_SPLASH", "Whole web sites, copied to your disk for offline browsing"},
    {"MSG_UPDATEFAILED", "No translations could be fetched from %1.  The translations you have stay as they are."},
    {"MSG_TRANSLATEHOW", "To translate the program, copy a language group of Localization.xml in this folder, give it your language's name and translate the texts between the tags:\\n%1"},
    {"MSG_SAVEFAILED", "The site list could not be saved to:\\n%1\\n\\n%2\\n\\nThe file was left as it was."},
    {"MSG_NOLIMIT", "No limit"},
    {"MSG_WHY_STARTURL", "the start URL \"%1\" cannot be used: %2"},
    {"MSG_WHY_STARTPAGE", "the start page %1 could not be fetched: %2"},
    {"MSG_WHY_ANSWERED", "the server answered \"%1\""},
    {"MSG_WHY_TLS", "the secure connection was refused (%1)"},
    {"MSG_WHY_TIMEOUT", "the server did not answer in time"},
    {"MSG_WHY_REFUSED", "the server refused the connection"},
    {"MSG_WHY_NOHOST", "the host name was not found"},
    {"MSG_WHY_UNREACHABLE", "the network could not reach the server"},
    {"MSG_WHY_CONNFAILED", "the connection failed (%1)"},
    {"MSG_WHY_NOANSWER", "the server gave no valid answer"},
    {"MSG_WHY_CUT", "the connection was cut before the answer was whole"},
    {"MSG_CHECK_COUNTS", "%1, %2: %3, %4, %5, %6"},
    {"MSG_DL_CONNECTING", "Connecting"},
    {"MSG_N_FILE", "1 file"},
    {"MSG_N_FILES", "%1 files"},
    {"MSG_N_REFERENCE", "1 reference"},
    {"MSG_N_REFERENCES", "%1 references"},
    {"MSG_N_NOWHERE", "1 leads nowhere"},
    {"MSG_N_NOWHERES", "%1 lead nowhere"},
    {"MSG_N_ONLINE", "1 points online"},
    {"MSG_N_ONLINES", "%1 point online"},
    {"MSG_N_ERRORPAGE", "1 leads to an error page"},
    {"MSG_N_ERRORPAGES", "%1 lead to error pages"},
    {"MSG_N_DAMAGED", "1 damaged file"},
    {"MSG_N_DAMAGEDS", "%1 damaged files"},
    {"MSG_N_PAGE", "1 page"},
    {"MSG_N_PAGES", "%1 pages"},
    {"MSG_N_IMAGE", "1 image"},
    {"MSG_N_IMAGES", "%1 images"},
    {"MSG_N_OTHERFILE", "1 other file"},
    {"MSG_N_OTHERFILES", "%1 other files"},
    {"MSG_N_MOREFILE", "1 more file"},
    {"MSG_N_MOREFILES", "%1 more files"},
    {"MSG_N_MISSINGPAGE", "1 missing page"},
    {"MSG_N_MISSINGPAGES", "%1 missing pages"},
    {"MSG_N_MISSINGFILE", "1 missing file"},
    {"MSG_N_MISSINGFILES", "%1 missing files"},
    {"MSG_N_LEFTONLINE", "1 address left online"},
    {"MSG_N_LEFTONLINES", "%1 addresses left online"},
    {"MSG_N_ERRPAGE", "1 error page"},
    {"MSG_N_ERRPAGES", "%1 error pages"},
    {"MSG_N_LINK", "1 link"},
    {"MSG_N_LINKS", "%1 links"},
    {"MSG_CHK_ONE", "%1, named by %2: %3 (%4)"},
    {"MSG_CHK_HEAD", "%1, named by %2:"},
    {"MSG_CHK_ITEM", "  %1  (%2)"},
    {"MSG_CHK_DAMAGEDONE", "%1: %2 (%3)"},
    {"MSG_CHK_EGFROM", "e.g. from %1"},
    {"MSG_CHK_ITEMFROM", "  %1  (%2, e.g. from %3)"},
    {"MSG_CHK_DETAILS", "%1; %2"},
    {"MSG_CHK_STARTURL", "the start URL"},
    {"MSG_CHK_NOFILE", "no file; the entry is recorded as %1"},
    {"MSG_CHK_SIZES", "the file has %1, its transfer brought %2"},
    {"MSG_COPYWHOLEBUT", "The copy is whole but for links to the site's own error pages (pages its server answered with an error)."},
    {"MSG_HALT_NOTWRITTEN", "The crawl of \"%1\" was stopped: the file\\n%2\\ncould not be written (%3).\\n\\nNothing copied so far is lost.  Free some disk space or make the folder writable, then press Resume (or run 'tollbrook resume')."},
    {"MSG_HALT_NOANSWER", "The crawl of \"%1\" was stopped: the server %2 gave no answer to %3 requests in a row (the last: %4).\\n\\nNothing copied so far is lost. When the server is reachable again, press Resume (or run 'tollbrook resume'): it asks again for every entry that got no answer."},
    {"MSG_WHY_DISKFULL", "the disk is full"},
    {"MSG_WHY_READONLY", "the disk is read-only"},
    {"MSG_WHY_PERMISSION", "permission denied"},
    {"MSG_WHY_NOFOLDER", "the folder could not be made"},
    {"MSG_WHY_NOLOCK", "its lock file could not be made"},
    {"MSG_WHY_BADADDRESS", "its address is not valid"},
    {"MSG_ROBOTS_STARTPAGE", "the start page is refused by the site's %1 (the site editor's \"Ignore robots.txt\" fetches it all the same)"},
    {"MSG_ROBOTS_BECAUSE", "robots.txt: %1"},
    {"MSG_ROBOTS_ANSWERED", "its robots.txt answered %1"},
    {"MSG_ROBOTS_UNREAD", "its robots.txt could not be read"},
    {"MSG_LOCK_ELSEWHERE", "The site \"%1\" is being copied by another run of the program (process %2).\\nWait until that crawl ends, or stop it, then try again."},
    {"MSG_LOCK_UNWRITABLE", "The site \"%1\" cannot be copied: its folder\\n%2\\ncannot be written (%3).\\nFree some disk space or make the folder writable, then try again."},
    {"MSG_SETTINGS_UNREADABLE", "The settings of the site \"%1\" could not be read from:\\n%2\\n\\nUse Edit to correct them and save them, then start again."},
    {"MSG_DATA_UNREAD", "Error: the data file could not be read.  Looking in:\\n\\n%1\\n\\n%2\\n\\nUse Edit to correct the settings of this site and save them, or Delete to remove it."},
    {"MSG_DATA_NOFILE", "The file is missing or cannot be opened."},
    {"MSG_DATA_FIELD", "Line 1, field %1 (%2): %3"},
    {"MSG_DATA_LINE", "Line 1: %1"},
    {"MSG_DATA_MISSING", "the value is missing"},
    {"MSG_DATA_NOTBOOL", "\"%1\" is not 0 or 1"},
    {"MSG_DATA_NOTNUMBER", "\"%1\" is not a whole number"},
    {"MSG_DATA_NOTSETTING", "\"%1\" is not a valid setting"},
    {"MSG_FIELD_1", "ignore file types"},
    {"MSG_FIELD_2", "skip dynamic pages"},
    {"MSG_FIELD_3", "limit pages"},
    {"MSG_FIELD_4", "no parent folders"},
    {"MSG_FIELD_5", "limit folder depth"},
    {"MSG_FIELD_6", "ignore URLs"},
    {"MSG_FIELD_7", "page limit"},
    {"MSG_FIELD_8", "folder depth limit"},
    {"MSG_FIELD_9", "ignored URL words"},
    {"MSG_FIELD_10", "ignored file types"},
    {"MSG_RESUME_MISSING", "Error: Could not load resume data.  Looking for file: \\n\\n%1"},
    {"MSG_RESUME_ROWS", "Some rows of the resume file could not be understood:\\n%1\\n\\n%2\\n\\nStart copies the whole site again if anything is missing."},
    {"MSG_RESUME_LEFTOUT1", "1 row was left out (line %1)."},
    {"MSG_RESUME_LEFTOUT", "%1 rows were left out (lines %2)."},
    {"MSG_RESUME_REFETCH1", "1 row had no valid state and will be fetched again (line %1)."},
    {"MSG_RESUME_REFETCH", "%1 rows had no valid state and will be fetched again (lines %2)."},
    {"MSG_PARAGRAPHS", "%1\\n\\n%2"},
    };
    return texts;
}

namespace {

QString oneLine(const char *text)
{
    // Makes the line breaks real, so that the table's text can equal a finished message, in which
    // translate() leaves only LF.
    return QString::fromUtf8(text).replace(QLatin1String("\\n"), QLatin1String("\n"));
}

// The registered message's text in the current language, line breaks made real.
QString current(const char *key)
{
    const QString text = languageEngine().getMessages(QLatin1String(key));
    // An empty text is passed on as empty, which programText() takes as the sign to fall back to
    // English. The copy is needed because replace() changes the string it is called on.
    return text.isEmpty() ? QString() : QString(text).replace(QLatin1String("\\n"), QLatin1String("\n"));
}

// One template of the table as an expression that recognises its filled-in form, with a named
// group for each placeholder: p1 for %1, p2 for %2 and so on.
struct Pattern {
    QRegularExpression re;
    // Points into the static table of programTexts(), so it is not owned here and stays valid.
    const ProgramText *text = nullptr;
    // A template of placeholders and punctuation only ("%1, %2: %3") joins other texts:
    // it applies only when its parts are the program's texts, or data beside them.
    bool joinsTexts = false;
};

// The index and the patterns are filled once in lookup() and only read afterwards, while the
// unknown set grows during translation. They are separate containers, so a nested translate() may
// add to the set while an outer one is still walking the patterns.
struct Lookup {
    // English text, with real line breaks, to key. Templates are in here too, so one passed with
    // its placeholders still unfilled also finds its key.
    QHash<QString, const char *> exact;
    // Templates with placeholders, most specific (longest fixed text) first.
    std::vector<Pattern> patterns;
    // Unmatched texts with LF line ends, each held once however often it was asked for.
    QSet<QString> unknown;
};

// A count's template ("%1 files", key MSG_N_...) takes a number in its placeholder, so it
// never takes a sentence that merely ends in the same word.
bool isCount(const ProgramText &t)
{
    // The singular entries share the prefix, but they have no placeholder and so never become
    // patterns.
    return qstrncmp(t.key, "MSG_N_", 6) == 0;
}

// A part that reads as words (not a path, a figure, an address or a name in quotes) was
// meant to be one of the program's texts.
bool readsAsWords(const QString &part)
{
    // Asks for at least three words in small letters, the first three parted by single spaces.
    // "the disk is full" passes. "permission denied" has only two words and fails, as does a part
    // with a digit, a capital, a colon or a slash anywhere in it; such parts count as data.
    static const QRegularExpression words(QStringLiteral("^[a-z][a-z']*( [a-z][a-z']*){2,}[a-z ,'()-]*$"));
    return words.match(part).hasMatch();
}

Lookup &lookup()
{
    // Built on the first call and then kept. Building reads only the table, not the engine, so the
    // language chosen at that moment does not matter. The reference is not const because
    // translate() and clearUnknownTexts() change the unknown set.
    static Lookup l = [] {
        Lookup made;
        // Takes one digit from 1 to 9 after the percent sign. In "Site Progress: %1%" the last
        // sign has no digit, so it stays part of the fixed text.
        static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
        std::vector<std::pair<int, Pattern>> sorted;
        for (const ProgramText &t : programTexts()) {
            const QString english = oneLine(t.english);
            // insert() replaces an earlier value, so if two keys had the same English text, an
            // exact match would give the later one.
            made.exact.insert(english, t.key);
            if (!english.contains(placeholder))
                continue;
            QString pattern, fixedText;
            int from = 0;
            // For a count, "12 files" and "1,200 files" match "%1 files", but "all the files" does
            // not. Elsewhere the group takes as little as it can: under "%1; %2" the text "a; b;
            // c" splits into "a" and "b; c".
            const QString part = isCount(t) ? QStringLiteral(">[0-9][0-9,.]*)") : QStringLiteral(">.*?)");
            for (auto it = placeholder.globalMatch(english); it.hasNext();) {
                const auto m = it.next();
                // The piece between two placeholders is used twice: unescaped in fixedText, to
                // measure the template, and escaped in the pattern, where characters such as "."
                // and "(" would otherwise have a meaning of their own.
                const QString piece = english.mid(from, m.capturedStart() - from);
                fixedText += piece;
                // The group is named after the placeholder's number and not its place, so a
                // translation can use the values in another order.
                pattern += QRegularExpression::escape(piece) + QStringLiteral("(?<p") + m.captured(1) + part;
                from = int(m.capturedEnd());
            }
            fixedText += english.mid(from);
            pattern += QRegularExpression::escape(english.mid(from));
            // The anchors make the template cover the whole text. The option lets a value run over
            // line breaks, as a part of MSG_PARAGRAPHS or a reason of several lines may.
            QRegularExpression re(QLatin1Char('^') + pattern + QLatin1Char('$'),
                                  QRegularExpression::DotMatchesEverythingOption);
            // "%1; %2" has only "; " as fixed text and so joins texts; "e.g. from %1" has letters
            // and does not.
            const bool joins = std::none_of(fixedText.cbegin(), fixedText.cend(), [](QChar c) { return c.isLetter(); });
            sorted.push_back({int(fixedText.size()), {re, &t, joins}});
        }
        // The order decides which template wins, since translate() takes the first that fits. "The
        // server answered with status 404." fits both "The server answered with status %1." with
        // 33 fixed characters and "The server answered %1 %2." with 22, where it would be split
        // into "with" and "status 404". Longest first picks the right one. The stable sort keeps
        // table order among equal lengths.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (auto &s : sorted)
            made.patterns.push_back(std::move(s.second));
        return made;
    }();
    return l;
}

} // namespace

// Gives the current wording for a key, with its placeholders left in for the caller to fill. A key
// that is not in the table comes back as it is, and an empty answer from the engine gives the
// English text.
QString programText(const char *key)
{
    const ProgramText *entry = nullptr;
    // The search does not stop at a match, so the last of several entries with one key would
    // count.
    for (const ProgramText &t : programTexts())
        if (qstrcmp(t.key, key) == 0)
            entry = &t;
    if (!entry)
        return QString::fromLatin1(key);
    const QString english = oneLine(entry->english);
    QString text = current(key);
    if (text.isEmpty())
        return english;
    // The engine raises every text's first letter; a reason that goes inside a sentence
    // ("could not be copied: the server refused the connection") keeps its small one.
    if (english.at(0).isLower())
        text[0] = text.at(0).toLower();
    return text;
}

namespace {
// localized(), and whether `english` was one of the program's texts (or made from one).
QString translate(const QString &english, bool remember, bool *known);

// Asks translate() only whether it recognises the text. remember is false, so trying out the parts
// of a joining template leaves nothing in the unknown set. An empty string counts as recognised.
bool isProgramText(const QString &text)
{
    bool known = false;
    translate(text, false, &known);
    return known;
}

// Gives the text in the chosen language, or the English with LF line ends when nothing matches;
// known may be null. Captured parts go through this same function. Each is shorter than the text
// it came from by at least the template's fixed characters, so the recursion ends.
QString translate(const QString &english, bool remember, bool *known)
{
    // Set in advance and taken back only at the end, so each return on the way there reports the
    // text as known.
    if (known)
        *known = true;
    if (english.isEmpty())
        return english;
    // The index and the patterns hold only LF, so a CR LF in the caller's text would keep it from
    // matching.
    const QString text = QString(english).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Lookup &l = lookup();
    // Whole texts come before templates, so that a text of the table is not taken apart. "Site
    // Progress: Partial - 1 entry got no answer; Resume asks for it again" also has the shape of
    // "%1; %2", but is found here as one text.
    if (const char *key = l.exact.value(text, nullptr))
        return programText(key);
    for (const Pattern &pattern : l.patterns) {
        const QRegularExpressionMatch m = pattern.re.match(text);
        if (!m.hasMatch())
            continue;
        // Under "%1; %2", "the disk is full; /tmp/a" is accepted: the first part is a program text
        // and the second is data. "/tmp/a; /tmp/b" is refused because neither part is a text, and
        // "the disk is full; try another folder now" because its second part reads as words but is
        // not in the table.
        if (pattern.joinsTexts) {
            // Data (a path, a figure) may stand beside the texts, but at least one part
            // must be a text, and no part that reads as words may be anything else.
            bool fits = true, anyText = false;
            for (int i = 1; i <= m.lastCapturedIndex() && fits; ++i) {
                const bool text = isProgramText(m.captured(i));
                anyText = anyText || text;
                fits = text || !readsAsWords(m.captured(i).trimmed());
            }
            // A refused template does not end the search: a later one may still fit, and if none
            // does the whole text is treated as unknown.
            if (!fits || !anyText)
                continue;
        }
        const ProgramText *t = pattern.text;
        // The template in the current language, or in English if the engine has no text, with its
        // placeholders still in place.
        QString out = programText(t->key);
        // Fill every %N at once, so a part that holds "%2" itself is left alone.
        static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
        QString filled;
        int from = 0;
        // Walks the placeholders of the translation, not those of the English, so a translation
        // may reorder, repeat or drop them. "Pages 3/40" gives p1 as "3" and p2 as "40", and a
        // wording that names %2 first still gets "40" there.
        for (auto it = placeholder.globalMatch(out); it.hasNext();) {
            const auto p = it.next();
            filled += out.mid(from, p.capturedStart() - from);
            // A part may be one of the program's texts itself (a reason inside a message);
            // one that reads as words but is none of them is noted as a whole text would be.
            const QString english = m.captured(QStringLiteral("p") + p.captured(1));
            // The part is translated on its own before it goes in. "The transfer failed: the disk
            // is full." thus gets both its frame and its reason in the chosen language, while a
            // path or a number comes back as it was.
            const QString part = translate(english, remember && readsAsWords(english), nullptr);
            // A placeholder that the English template does not have has no group, so
            // capturedStart() gives -1 and the placeholder stays in the result as written.
            filled += m.capturedStart(QStringLiteral("p") + p.captured(1)) >= 0 ? part : p.captured(0);
            from = int(p.capturedEnd());
        }
        // Adds what follows the last placeholder. For a translation without placeholders from is
        // still 0, and the wording comes out whole.
        return filled + out.mid(from);
    }
    if (known)
        *known = false;
    // Reached only when the index and every pattern have failed. The text itself is still
    // returned, so the user sees the English wording.
    if (remember)
        l.unknown.insert(text);
    return text;
}
} // namespace

QString localized(const QString &english, bool remember)
{
    // With remember set, an unmatched text is kept for unknownTexts(), and so is an unmatched part
    // of a matched template if it reads as words.
    return translate(english, remember, nullptr);
}

QStringList unknownTexts()
{
    // A copy, so a later clearUnknownTexts() does not change a list already handed out. It is
    // sorted because QSet has no fixed order.
    QStringList list(lookup().unknown.begin(), lookup().unknown.end());
    list.sort();
    return list;
}

void clearUnknownTexts()
{
    // Empties only the noted texts; the index and the patterns stay, so the next translation needs
    // no rebuild.
    lookup().unknown.clear();
}

} // namespace localization
