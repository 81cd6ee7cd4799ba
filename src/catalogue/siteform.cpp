/*
 * Turns what the user enters for a site into the two stored files, and back. commitSiteForm()
 * checks a form, writes its settings line to the site's data.dat and then puts its record into
 * sites.dat through SiteCatalogue. For an edit, makeSiteEditRequest() packs a row into one text,
 * which loadSiteFormForEdit() takes apart before it reads data.dat. siteFormLine() and that loader
 * must agree on the order of the fields, and no name, URL, limit or list word may hold a
 * separator, which commitSiteForm() sees to.
 */
#include "catalogue/siteform.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitesettings.h"

#include <QUrl>

#include <algorithm>

namespace catalogue {

namespace {
const QString crlf = QStringLiteral("\r\n");

bool breaksLine(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Text that would change the meaning of a record in sites.dat or data.dat.
bool breaksField(const QString &text)
{
    return text.contains(QLatin1Char('|')) || breaksLine(text);
}

bool breaksListWord(const QString &text)
{
    // "{}" stands between the words of a list, so a word "a{}b" would come back as the two words
    // "a" and "b".
    return text.contains(QStringLiteral("{}")) || breaksField(text);
}

// TAB and the other control characters would split `tollbrook sites` lines and folder
// listings apart.
bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}
} // namespace

// Takes the address apart by hand as far as the port and leaves the rest to QUrl. On refusal *why
// gets a clause without a full stop, which the callers set into their own sentence; on success it
// is not touched.
bool checkStartUrl(const QString &url, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString text = url.trimmed();
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    // Without "://" the index is -1 and the scheme stays empty, which is refused next, so the +3
    // further down starts from a real position.
    const QString scheme = schemeEnd < 0 ? QString() : text.left(schemeEnd).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return refuse(QStringLiteral("it does not start with http:// or https://"));
    if (hasControlCharacter(text) || text.contains(QLatin1Char(' ')))
        return refuse(QStringLiteral("it contains blanks or control characters"));
    // The authority as typed: QUrl would quietly accept some ports it cannot use.
    const QString rest = text.mid(schemeEnd + 3);
    // The authority ends at the first "/", "?" or "#", whichever comes earliest, or with the text.
    qsizetype authorityEnd = rest.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    QString authority = rest.left(authorityEnd);
    // User information goes first, since the colon in "user:word@host" would otherwise be taken
    // for the start of a port. The last "@" counts, so the part before it may hold others.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority = authority.mid(at + 1);
    QString host = authority;
    const qsizetype closeBracket = authority.lastIndexOf(QLatin1Char(']'));
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    // A colon inside brackets belongs to an IPv6 address. In "[::1]:8080" the bracket closes at 4
    // and the last colon is at 5, so the host is "[::1]" and the port 8080; in "[::1]" alone the
    // last colon is at 2 and there is no port.
    if (colon >= 0 && colon > closeBracket) {
        host = authority.left(colon);
        const QString portText = authority.mid(colon + 1);
        bool ok = false;
        const int port = portText.toInt(&ok);
        const bool digits = std::all_of(portText.cbegin(), portText.cend(),
                                        [](QChar c) { return c.isDigit(); });
        // An empty port, as in "host:", is let through. The digits are tested as well because
        // toInt() would accept "+80"; 70000 fails the range, and a number too long for an int
        // leaves ok false.
        if (!portText.isEmpty() && (!digits || !ok || port < 1 || port > 65535))
            return refuse(QStringLiteral("its port \"%1\" is not a number from 1 to 65535")
                              .arg(portText));
    }
    if (host.isEmpty())
        return refuse(QStringLiteral("it names no host"));
    const QUrl parsed(text);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return refuse(QStringLiteral("it is not a well-formed address"));
    return true;
}

// Blanks around the number are allowed, so " 12 " passes. "0", "32768", "+5" and an empty text do
// not, nor does a number too long for an int.
bool isValidLimit(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit(); }))
        return false;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok && v >= 1 && v <= 32767;
}

// One string for the whole process, handed out by reference so that a caller can set it as well as
// read it. It is empty until something is stored.
QString &siteEditRequest()
{
    static QString request;
    return request;
}

QString siteFormLine(const SiteForm &f)
{
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    const QStringList fields = {b(f.ignoreFileTypes),
                                b(f.skipDynamicPages),
                                b(f.limitPages),
                                b(f.noParentDirs),
                                b(f.limitSubdirs),
                                b(f.ignoreUrls),
                                f.maxPagesText,
                                f.maxSubdirLevelsText,
                                joinSettingsList(f.ignoreUrlList),
                                joinSettingsList(f.ignoreTypeList)};
    // These follow the ten fields above, which is why the loader passes everything from index 10
    // on to readExtraSettingsFields().
    SiteSettings extra;
    extra.ignoreRobots = f.ignoreRobots;
    extra.requestsPerSecond = f.requestsPerSecond;
    extra.maxKBytesPerSecond = f.maxKBytesPerSecond;
    extra.offsiteRequisites = f.offsiteRequisites;
    extra.alsoHosts = f.alsoHosts;
    extra.renderPages = f.renderPages;
    extra.renderAllPages = f.renderAllPages;
    return (fields + extraSettingsFields(extra)).join(QLatin1Char('|'));
}

// Removes the characters instead of replacing them: "a/b:c" becomes "abc".
QString filterSiteName(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char('\\'));
    t.remove(QLatin1Char('/'));
    t.remove(QLatin1Char(':'));
    return t;
}

// Every dot goes, not just the first, so ".HTML" becomes "html" and "tar.gz" becomes "targz".
QString fileTypeWord(const QString &typed)
{
    QString t = typed.toLower();
    t.remove(QLatin1Char('.'));
    return t;
}

// Not the same numbers as SiteCatalogue::statusCode(): an error is 4 here, and 0 means a text that
// is no status. The code travels through the form into sites.dat, where 4 still reads as an error
// because the catalogue takes anything but 1 to 3 for one.
int editRequestCode(const QString &status)
{
    if (status == QLatin1String("Pending"))
        return 1;
    if (status == QLatin1String("Partial"))
        return 2;
    if (status == QLatin1String("Complete"))
        return 3;
    if (status == QLatin1String("Error"))
        return 4;
    return 0;
}

// Gives "name|url|path of data.dat|code", the order loadSiteFormForEdit() expects. The name and
// URL of a loaded row hold no "|", since loading the catalogue split its lines there.
QString makeSiteEditRequest(const SiteRow &row)
{
    return row.name + QLatin1Char('|') + row.url + QLatin1Char('|') + siteFolder(row.name)
           + QStringLiteral("/data.dat|") + QString::number(editRequestCode(row.status));
}

// Returns false only when the request itself is incomplete, and then leaves `form` alone.
// Everything is gathered in `out` and handed over at the end; *settingsPath is set in each case,
// even to an empty text.
bool loadSiteFormForEdit(const QString &request, SiteForm &form, QString *settingsPath)
{
    const QStringList req = request.split(QLatin1Char('|'));
    const QString path = req.value(2);
    if (settingsPath)
        *settingsPath = path;
    if (req.size() < 4) {
        showMessage(QStringLiteral("The data file for this website is missing.  Looking in: ") + crlf + path + crlf
                    + crlf + QStringLiteral("This site could not be edited."));
        return false;
    }
    SiteForm out;
    out.status = req.at(3);
    out.name = req.at(0);
    out.url = req.at(1);
    // A missing or damaged file still opens the editor: what can be read is shown, the rest
    // has its default, and OK writes a whole file again.
    QString line;
    if (!readFirstLine(path, line)) {
        showMessage(QStringLiteral("The data file for this website is missing.  Looking in: ") + crlf + path + crlf
                    + crlf + QStringLiteral("The editor shows the default settings; press OK to save them."));
        form = out;
        return true;
    }
    const QStringList f = line.split(QLatin1Char('|'));
    QStringList damaged;
    // In the order siteFormLine() writes them; a flag moved in one place must be moved in the
    // other.
    bool *flags[] = {&out.ignoreFileTypes, &out.skipDynamicPages, &out.limitPages,
                     &out.noParentDirs,    &out.limitSubdirs,     &out.ignoreUrls};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const int v = f.value(i).trimmed().toInt(&ok);
        // Anything but 0 or 1 leaves the flag at its default and notes the field, counted from 1
        // for the message.
        if (!ok || (v != 0 && v != 1))
            damaged << QString::number(i + 1);
        else
            *flags[i] = v == 1;
    }
    // The limits are shown as stored, so the user sees and corrects what was wrong.
    if (f.size() > 6)
        out.maxPagesText = f.at(6);
    else
        damaged << QStringLiteral("7");
    if (f.size() > 7)
        out.maxSubdirLevelsText = f.at(7);
    else
        damaged << QStringLiteral("8");
    // Empty pieces are dropped, so an empty field gives an empty list and "ads{}{}track" gives two
    // words.
    for (const QString &w : f.value(8).split(QStringLiteral("{}")))
        if (!w.isEmpty())
            out.ignoreUrlList.append(w);
    for (const QString &w : f.value(9).split(QStringLiteral("{}")))
        if (!w.isEmpty())
            out.ignoreTypeList.append(w);
    // Names the first missing list field: a line of 8 fields reports 9, a line of 9 reports 10.
    // When field 8 is already noted as missing, the line plainly ends before the lists and nothing
    // is added.
    if (f.size() < 10 && !damaged.contains(QStringLiteral("8")))
        damaged << QString::number(f.size() + 1);
    SiteSettings extra;
    // A problem in any of the extra settings is reported as field 11, the first of them.
    if (!readExtraSettingsFields(f.mid(10), extra, nullptr))
        damaged << QStringLiteral("11");
    out.ignoreRobots = extra.ignoreRobots;
    out.requestsPerSecond = extra.requestsPerSecond;
    out.maxKBytesPerSecond = extra.maxKBytesPerSecond;
    out.offsiteRequisites = extra.offsiteRequisites;
    out.alsoHosts = extra.alsoHosts;
    out.renderPages = extra.renderPages;
    out.renderAllPages = extra.renderAllPages;
    if (!damaged.isEmpty())
        showMessage(QStringLiteral("The data file for this website is damaged.  Looking in: ") + crlf + path + crlf
                    + crlf + QStringLiteral("Line 1, field(s) %1 could not be read; the editor shows their "
                                            "defaults.  Check the settings and press OK to save them.")
                                 .arg(damaged.join(QStringLiteral(", "))));
    form = out;
    return true;
}

// Checks a URL changed for an existing site. The site's own row is left out by its name, so
// keeping the same URL is no conflict.
bool checkChangedUrl(const SiteCatalogue &catalogue, const SiteForm &form)
{
    QString urlProblem;
    if (!checkStartUrl(form.url, &urlProblem)) {
        showMessage(QStringLiteral("The URL \"%1\" cannot be copied: %2.\r\n\r\nPlease enter a web address "
                                   "that starts with http:// or https:// and names a host, for example "
                                   "http://www.example.com/.")
                        .arg(form.url, urlProblem));
        return false;
    }
    for (const SiteRow &row : catalogue.rows()) {
        if (row.name != form.name && row.url == form.url) {
            showMessage(QStringLiteral("An entry already exists with that URL.  Please choose a unique URL."));
            return false;
        }
    }
    return true;
}

// Makes all its checks before the first write, so a refused form changes nothing on disk. False
// means that a message has been shown; on success the catalogue has been loaded afresh, so no row
// is selected.
bool commitSiteForm(SiteCatalogue &catalogue, const SiteForm &form, bool editMode)
{
    if (form.name.isEmpty() || form.name == QLatin1String(" ") || form.url.isEmpty()
        || form.url == QLatin1String(" ")) {
        showMessage(QStringLiteral("You must enter both a site name and a URL."));
        return false;
    }
    // "|" separates the fields of both files and "{}" the list words: text holding them
    // would be read back as different fields or words.
    if (breaksField(form.name) || breaksField(form.url) || breaksField(form.maxPagesText)
        || breaksField(form.maxSubdirLevelsText)) {
        showMessage(QStringLiteral("The site name, the URL and the two limits cannot contain the character \"|\" "
                                   "or a line break.  Please remove it."));
        return false;
    }
    if (hasControlCharacter(form.name)) {
        showMessage(QStringLiteral("The site name cannot contain a TAB or another control character.  "
                                   "Please type the name again without it."));
        return false;
    }
    // An edit keeps the site's URL (the box is locked); a new site must have one a crawl can use.
    QString urlProblem;
    if (!editMode && !checkStartUrl(form.url, &urlProblem)) {
        showMessage(QStringLiteral("The URL \"%1\" cannot be copied: %2.\r\n\r\nPlease enter a web address "
                                   "that starts with http:// or https:// and names a host, for example "
                                   "http://www.example.com/.")
                        .arg(form.url, urlProblem));
        return false;
    }
    // Holds references to the form's texts, not copies, and is used only while the form is there.
    // The order decides which limit is reported first when both are wrong.
    const struct {
        const QString &text;
        const char *what;
    } limits[] = {{form.maxSubdirLevelsText, "number of subdirectory levels"},
                  {form.maxPagesText, "number of pages"}};
    for (const auto &limit : limits) {
        if (!isValidLimit(limit.text)) {
            showMessage(QStringLiteral("The %1 must be a whole number from 1 to 32767, not \"%2\".  "
                                       "Please correct it.")
                            .arg(QLatin1String(limit.what), limit.text));
            return false;
        }
    }
    // A "|" in a word would push all later fields of data.dat one place on, and a line break would
    // cut the line short.
    for (const QStringList *list : {&form.ignoreUrlList, &form.ignoreTypeList}) {
        for (const QString &w : *list) {
            if (breaksListWord(w)) {
                showMessage(QStringLiteral("The word \"%1\" cannot be stored: words in the lists cannot contain "
                                           "\"{}\", \"|\" or a line break.")
                                .arg(w));
                return false;
            }
        }
    }
    // The name becomes the site's folder under "Downloaded Sites"; it must stay one folder.
    if (form.name.contains(QLatin1Char('/')) || form.name.contains(QChar(0)) || form.name == QLatin1String(".")
        || form.name == QLatin1String("..")) {
        // siteFolder() of ".." would be the data folder that holds sites.dat, and of "." the
        // folder that all sites share.
        showMessage(QStringLiteral("The site name cannot contain \"/\" and cannot be \".\" or \"..\", since it "
                                   "names the site's folder.  Please choose another name."));
        return false;
    }
    // An edit skips this, as the site's own row would match. Names and URLs are compared exactly,
    // so "Docs" and "docs" are two sites.
    if (!editMode) {
        for (const SiteRow &row : catalogue.rows()) {
            if (row.name == form.name) {
                showMessage(QStringLiteral("An entry already exists with that name.  Please choose a unique name."));
                return false;
            }
            if (row.url == form.url) {
                showMessage(QStringLiteral("An entry already exists with that URL.  Please choose a unique URL."));
                return false;
            }
        }
    }

    const QString folder = siteFolder(form.name);
    // The result is not looked at: it is false for an existing folder too, and a folder that could
    // not be made shows up as a failed write below.
    makeDirs(folder);
    const QString settingsPath = folder + QStringLiteral("/data.dat");
    QString error;
    // The settings go first, so if they cannot be saved, sites.dat still holds its old list.
    if (!writeFileAtomically(settingsPath, (siteFormLine(form) + crlf).toUtf8(), &error)) {
        showMessage(QStringLiteral("The settings of this site could not be saved to:") + crlf + settingsPath + crlf
                    + crlf + error);
        return false;
    }
    if (editMode) {
        // The old record has to leave the file before the new one is appended, or the site would
        // be listed twice. An edited site therefore moves to the end of the list. Without a
        // selection the row is found by name, and if there is none, removeRow() ignores the -1.
        int row = catalogue.selectedRow();
        if (row < 0)
            row = catalogue.findByName(form.name);
        catalogue.removeRow(row);
        if (!catalogue.saveSites()) {
            catalogue.loadSites(); // the file is unchanged: show it as it is
            return false;
        }
    }
    if (!catalogue.appendSite(form.name, form.status, form.url)) {
        catalogue.loadSites();
        return false;
    }
    // appendSite() wrote only to the file; this brings the new record into the rows.
    catalogue.loadSites();
    return true;
}

} // namespace catalogue
