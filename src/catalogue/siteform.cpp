#include "catalogue/siteform.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitesettings.h"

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
    return text.contains(QStringLiteral("{}")) || breaksField(text);
}
} // namespace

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
    return fields.join(QLatin1Char('|'));
}

QString filterSiteName(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char('\\'));
    t.remove(QLatin1Char('/'));
    t.remove(QLatin1Char(':'));
    return t;
}

QString fileTypeWord(const QString &typed)
{
    QString t = typed.toLower();
    t.remove(QLatin1Char('.'));
    return t;
}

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

QString makeSiteEditRequest(const SiteRow &row)
{
    return row.name + QLatin1Char('|') + row.url + QLatin1Char('|') + siteFolder(row.name)
           + QStringLiteral("/data.dat|") + QString::number(editRequestCode(row.status));
}

bool loadSiteFormForEdit(const QString &request, SiteForm &form, QString *settingsPath)
{
    const QStringList req = request.split(QLatin1Char('|'));
    const QString path = req.value(2);
    if (settingsPath)
        *settingsPath = path;
    auto fail = [&path]() {
        showMessage(QStringLiteral("The data file for this website is missing.  Looking in: ") + crlf + path + crlf
                    + crlf + QStringLiteral("This site could not be edited."));
        return false;
    };
    QString line;
    if (req.size() < 4 || !readFirstLine(path, line))
        return fail();
    const QStringList f = line.split(QLatin1Char('|'));
    if (f.size() < 10)
        return fail();
    bool flags[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const int v = f.at(i).trimmed().toInt(&ok);
        if (!ok || (v != 0 && v != 1))
            return fail();
        flags[i] = v == 1;
    }
    SiteForm out;
    out.status = req.at(3);
    out.name = req.at(0);
    out.url = req.at(1);
    out.ignoreFileTypes = flags[0];
    out.skipDynamicPages = flags[1];
    out.limitPages = flags[2];
    out.noParentDirs = flags[3];
    out.limitSubdirs = flags[4];
    out.ignoreUrls = flags[5];
    out.maxPagesText = f.at(6);
    out.maxSubdirLevelsText = f.at(7);
    for (const QString &w : f.at(8).split(QStringLiteral("{}")))
        if (!w.isEmpty())
            out.ignoreUrlList.append(w);
    for (const QString &w : f.at(9).split(QStringLiteral("{}")))
        if (!w.isEmpty())
            out.ignoreTypeList.append(w);
    form = out;
    return true;
}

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
        showMessage(QStringLiteral("The site name cannot contain \"/\" and cannot be \".\" or \"..\", since it "
                                   "names the site's folder.  Please choose another name."));
        return false;
    }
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
    makeDirs(folder);
    const QString settingsPath = folder + QStringLiteral("/data.dat");
    QString error;
    if (!writeFileAtomically(settingsPath, (siteFormLine(form) + crlf).toUtf8(), &error)) {
        showMessage(QStringLiteral("The settings of this site could not be saved to:") + crlf + settingsPath + crlf
                    + crlf + error);
        return false;
    }
    if (editMode) {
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
    catalogue.loadSites();
    return true;
}

} // namespace catalogue
