#pragma once
// What the site editor writes: the form's values, the edit request the main window hands
// to it, and the OK step (checks, data.dat, sites.dat). Shared by the editor window and the
// command line's `add`, so both refuse and write exactly alike.
#include "catalogue/sitecatalogue.h"

#include <QString>
#include <QStringList>

namespace catalogue {

// Empty: the editor adds a site. Otherwise name|url|settings path|status code of the site
// to edit. Set by the main window before every opening; the editor consumes it.
QString &siteEditRequest();

struct SiteForm {
    QString name;
    QString url;
    QString status = QStringLiteral("1"); // stored code; an edit keeps the site's own
    bool ignoreFileTypes = false;
    bool skipDynamicPages = false;
    bool limitPages = false;
    bool noParentDirs = false;
    bool limitSubdirs = false;
    bool ignoreUrls = false;
    QString maxPagesText = QStringLiteral("1");        // stored exactly as typed
    QString maxSubdirLevelsText = QStringLiteral("2"); // stored exactly as typed
    QStringList ignoreUrlList;  // the items as listed
    QStringList ignoreTypeList; // the items as listed
    bool ignoreRobots = false;
    int requestsPerSecond = 0;  // 0: no limit
    int maxKBytesPerSecond = 0; // 0: no limit
    bool offsiteRequisites = true; // copy what pages load from other hosts
    QStringList alsoHosts;         // further hosts whose pages are followed
    bool renderPages = false;      // run page scripts while copying
    bool renderAllPages = false;   // ... on every page, not a sample
};

// The data.dat line for the form (without line end).
QString siteFormLine(const SiteForm &form);

// Whether `url` is an address a crawl can start from: http or https, a host, and a port
// from 1 to 65535 when one is given. On refusal *why says what is wrong, in words.
bool checkStartUrl(const QString &url, QString *why = nullptr);
// Whether a limit's text is a whole number from 1 to 32767 (what data.dat can hold).
bool isValidLimit(const QString &text);

// The name box drops "\", "/" and ":" before every key press.
QString filterSiteName(const QString &text);
// A typed file type as stored: lower case, every "." removed (".JPG" -> "jpg").
QString fileTypeWord(const QString &typed);

// Status code of a row's status text for the edit request: Pending 1, Partial 2,
// Complete 3, Error 4, anything else 0.
int editRequestCode(const QString &status);
// The edit request for a catalogue row.
QString makeSiteEditRequest(const SiteRow &row);

// Fills `form` from an edit request and the site's data.dat. On a missing or unreadable
// file shows the "could not be edited" message and returns false. *settingsPath receives
// the request's settings path either way.
bool loadSiteFormForEdit(const QString &request, SiteForm &form, QString *settingsPath = nullptr);

// OK: checks the form (messages shown through showMessage), then writes the site's folder,
// data.dat and the catalogue record and reloads the catalogue. In edit mode the catalogue's
// selected row is the site being edited; it moves to the end. Returns false when the form
// was refused or a file could not be written (nothing on disk is lost then).
bool commitSiteForm(SiteCatalogue &catalogue, const SiteForm &form, bool editMode);
// An edit that gives the site a new start URL: it must be one a crawl can use and no other
// site's. Shows the reason and returns false otherwise. The site keeps its name and folder.
bool checkChangedUrl(const SiteCatalogue &catalogue, const SiteForm &form);

} // namespace catalogue
