/*
 * Opens the manual and the product site through shellOpen and records in the settings that the
 * manual was shown. firstRunHelp stores the user's "0" itself, because openHelp returns before
 * storing anything when the manual is missing.
 */
#include "desktop/help.h"

#include "branding.h"
#include "desktop/datafiles.h"
#include "desktop/execute.h"
#include "desktop/settings.h"
#include "desktop/shellopen.h"

namespace desktop {

QString helpFile()
{
    return dataFile(QStringLiteral("Help.html"));
}

bool openHelp()
{
    const QString file = helpFile();
    if (file.isEmpty())
        return false;
    shellOpen(file, QStringLiteral("open"));
    writeMachineSetting(branding::productName(), kSettingsSection, keys::showHelp, "0");
    return true;
}

void firstRunHelp()
{
    const QString app = branding::productName();
    if (getUserSetting(app, kSettingsSection, keys::showHelp, "1") != QLatin1String("1"))
        return;
    // The guard must be a named object that lives across openHelp, since its destructor ends the
    // quiet state.
    const QuietOpens quiet; // a failure is said in the status line, not in a box
    openHelp();
    saveUserSetting(app, kSettingsSection, keys::showHelp, "0");
}

QString websiteAddress(const QString &website)
{
    if (website.contains(QLatin1String("https://"), Qt::CaseInsensitive)
        || website.contains(QLatin1String("http://"), Qt::CaseInsensitive))
        return website;
    return "http://" + website;
}

void launchWebsite()
{
    shellOpen(websiteAddress(branding::productWebsite()), QString());
}

} // namespace desktop
