#pragma once
// The program's manual (Help.html) and the product web site, opened through the desktop.
#include <QString>

namespace desktop {

// The manual's path, empty when it cannot be found.
QString helpFile();
// Opens the manual with the desktop's "open". A missing manual is passed over silently;
// after opening it, records showHelp = "0" in the machine-wide store. Returns true when
// the manual was handed to the desktop.
bool openHelp();
// At the first start (per-user showHelp is "1", the default) opens the manual once, then
// stores showHelp = "0" for the user whether or not the manual was found.
void firstRunHelp();

// The address opened for a web site: unchanged when it contains "http://" or "https://"
// anywhere (any letter case), otherwise with "http://" in front.
QString websiteAddress(const QString &website);
// Opens the product web site in the default browser.
void launchWebsite();

} // namespace desktop
