// The catalogue's files: the same bytes as sites.dat (the site list) and as a site's
// data.dat (its restriction settings). Any text loads without crashing; rows get a known
// status and unique keys; settings that load are saved and read back the same.
#include "fuzzcheck.h"
#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitecatalogue.h"
#include "catalogue/sitesettings.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        // The catalogue lives under XDG_DATA_HOME: point it at the scratch folder.
        ::setenv("XDG_DATA_HOME", qPrintable(fuzzsupport::scratchFolder()), 1);
        catalogue::makeDirs(catalogue::appDataFolder());
        catalogue::setMessageHandler([](const QString &) {});
        return true;
    }();
    (void)ready;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    catalogue::SiteCatalogue sites;
    FUZZ_CHECK(sites.sitesFile().startsWith(fuzzsupport::scratchFolder()));
    fuzzsupport::writeFile(sites.sitesFile(), bytes);
    sites.loadSites();
    QSet<QString> keys;
    for (const catalogue::SiteRow &row : sites.rows()) {
        FUZZ_CHECK(row.status == QLatin1String("Pending") || row.status == QLatin1String("Partial")
                   || row.status == QLatin1String("Complete") || row.status == QLatin1String("Error"));
        FUZZ_CHECK(row.icon >= 0 && row.icon <= 3);
        if (!row.url.isEmpty()) {
            FUZZ_CHECK(!keys.contains(row.url));
            keys.insert(row.url);
            FUZZ_CHECK(sites.findByUrl(row.url) >= 0);
        }
    }

    const QString dataFile = fuzzsupport::scratchFolder() + QStringLiteral("/data.dat");
    fuzzsupport::writeFile(dataFile, bytes);
    catalogue::SiteSettings s;
    if (catalogue::loadSiteSettings(dataFile, s)) {
        FUZZ_CHECK(catalogue::saveSiteSettings(dataFile, s));
        catalogue::SiteSettings t;
        FUZZ_CHECK(catalogue::loadSiteSettings(dataFile, t));
        FUZZ_CHECK(s.ignoreFileTypes == t.ignoreFileTypes && s.skipDynamicPages == t.skipDynamicPages
                   && s.limitPages == t.limitPages && s.noParentDirs == t.noParentDirs
                   && s.limitSubdirs == t.limitSubdirs && s.ignoreUrls == t.ignoreUrls
                   && s.maxPages == t.maxPages && s.maxSubdirLevels == t.maxSubdirLevels);
        FUZZ_CHECK(catalogue::siteSettingsLine(s) == catalogue::siteSettingsLine(t));
    }
    return 0;
}
