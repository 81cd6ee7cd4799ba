#include "catalogue/sitesettings.h"

// data.dat: implementation in progress.
namespace catalogue {
bool loadSiteSettings(const QString &, SiteSettings &) { return false; }
QByteArray siteSettingsLine(const SiteSettings &) { return {}; }
bool saveSiteSettings(const QString &, const SiteSettings &) { return false; }
} // namespace catalogue
