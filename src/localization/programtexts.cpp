#include "localization/programtexts.h"

#include "localization/languages.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace localization {

const std::vector<ProgramText> &programTexts()
{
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
    {"MSG_SUM_COPIED", "Copied %1 pages, %2 images and %3 other files in all; %4 failed."},
    {"MSG_SUM_RUN", "This run: %1 in %2."},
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
    {"MSG_SITEPROGRESS_ERROR", "Site Progress: Error - %1"},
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
    {"MSG_CHECK_COUNTS", "%1 files, %2 references: %3 lead nowhere, %4 point online, %5 lead to error pages, %6 damaged files"},
    {"MSG_DL_CONNECTING", "Connecting"},
    };
    return texts;
}

namespace {

QString oneLine(const char *text)
{
    return QString::fromUtf8(text).replace(QLatin1String("\\n"), QLatin1String("\n"));
}

// The registered message's text in the current language, line breaks made real.
QString current(const char *key)
{
    const QString text = languageEngine().getMessages(QLatin1String(key));
    return text.isEmpty() ? QString() : QString(text).replace(QLatin1String("\\n"), QLatin1String("\n"));
}

struct Lookup {
    QHash<QString, const char *> exact;
    // Templates with placeholders, most specific (longest fixed text) first.
    std::vector<std::pair<QRegularExpression, const ProgramText *>> patterns;
    QSet<QString> unknown;
};

Lookup &lookup()
{
    static Lookup l = [] {
        Lookup made;
        static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
        std::vector<std::pair<int, std::pair<QRegularExpression, const ProgramText *>>> sorted;
        for (const ProgramText &t : programTexts()) {
            const QString english = oneLine(t.english);
            made.exact.insert(english, t.key);
            if (!english.contains(placeholder))
                continue;
            QString pattern;
            int fixed = 0, from = 0;
            for (auto it = placeholder.globalMatch(english); it.hasNext();) {
                const auto m = it.next();
                const QString piece = english.mid(from, m.capturedStart() - from);
                fixed += int(piece.size());
                pattern += QRegularExpression::escape(piece) + QStringLiteral("(?<p") + m.captured(1)
                           + QStringLiteral(">.*?)");
                from = int(m.capturedEnd());
            }
            fixed += int(english.size() - from);
            pattern += QRegularExpression::escape(english.mid(from));
            QRegularExpression re(QLatin1Char('^') + pattern + QLatin1Char('$'),
                                  QRegularExpression::DotMatchesEverythingOption);
            sorted.push_back({fixed, {re, &t}});
        }
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (auto &s : sorted)
            made.patterns.push_back(std::move(s.second));
        return made;
    }();
    return l;
}

} // namespace

QString programText(const char *key)
{
    const ProgramText *entry = nullptr;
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

QString localized(const QString &english, bool remember)
{
    if (english.isEmpty())
        return english;
    const QString text = QString(english).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Lookup &l = lookup();
    if (const char *key = l.exact.value(text, nullptr))
        return programText(key);
    for (const auto &[re, t] : l.patterns) {
        const QRegularExpressionMatch m = re.match(text);
        if (!m.hasMatch())
            continue;
        QString out = programText(t->key);
        // Fill every %N at once, so a part that holds "%2" itself is left alone.
        static const QRegularExpression placeholder(QStringLiteral("%([1-9])"));
        QString filled;
        int from = 0;
        for (auto it = placeholder.globalMatch(out); it.hasNext();) {
            const auto p = it.next();
            filled += out.mid(from, p.capturedStart() - from);
            // A part may be one of the program's texts itself (a reason inside a message).
            const QString part = localized(m.captured(QStringLiteral("p") + p.captured(1)), false);
            filled += m.capturedStart(QStringLiteral("p") + p.captured(1)) >= 0 ? part : p.captured(0);
            from = int(p.capturedEnd());
        }
        return filled + out.mid(from);
    }
    if (remember)
        l.unknown.insert(text);
    return text;
}

QStringList unknownTexts()
{
    QStringList list(lookup().unknown.begin(), lookup().unknown.end());
    list.sort();
    return list;
}

void clearUnknownTexts()
{
    lookup().unknown.clear();
}

} // namespace localization
