#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace catalogue {

// The selected site's restriction settings, as stored in its data.dat (one line, ten
// fields).
struct SiteSettings {
    bool ignoreFileTypes = false;
    bool skipDynamicPages = false;
    bool limitPages = false;
    bool noParentDirs = false;
    bool limitSubdirs = false;
    bool ignoreUrls = false;
    qint16 maxPages = 0;
    qint16 maxSubdirLevels = 0;
    // Each list is the stored field split at every "{}", so it ends with one empty element
    // once loaded from a file.
    QStringList ignoreUrlList;
    QStringList ignoreTypeList;
    // The depth bounds computed by Start and Resume live in the crawl state.

    // Politeness. Stored after the ten fields above as "name=value" fields, each only when
    // it differs from its default, so files without them (and programs that stop at the
    // tenth field) read as before.
    bool ignoreRobots = false;   // "ignore-robots=1": robots.txt is not fetched or obeyed
    int requestsPerSecond = 0;   // "requests-per-second=N" per host, 0 for no limit
    int maxKBytesPerSecond = 0;  // "max-kbytes-per-second=N" per transfer, 0 for no limit
    // "offsite-requisites=0": what pages load from other hosts is left online. Absent (as
    // in every catalogue written before it existed) means on.
    bool offsiteRequisites = true;
    // "also-host=HOST", one field a host: further hosts whose pages are followed as the
    // site's ("docs.example.org"; "*.example.org" for that domain and its subdomains).
    QStringList alsoHosts;
    // "render=1": copied pages are also run in the browser engine, and what their scripts
    // load or link is copied too. Absent means off.
    bool renderPages = false;
    // "render-all=1": every page is run, not only a sample once pages stop finding more.
    bool renderAllPages = false;
};

// The named fields after the tenth for `settings` (none for the defaults).
QStringList extraSettingsFields(const SiteSettings &settings);
// Reads the fields after the tenth into `settings`; names it does not know are passed
// over (a later program's). False with *problem for a known name with a bad value.
bool readExtraSettingsFields(const QStringList &fields, SiteSettings &settings, QString *problem);

// Fills `settings` from a data.dat; on the first failing field shows the data-file message
// and keeps the later fields as they were. Returns false when a message was shown. With
// `problems` the message is put there instead of shown (work off the window's thread).
bool loadSiteSettings(const QString &path, SiteSettings &settings, QStringList *problems = nullptr);

// The one line data.dat holds (without the line end).
QByteArray siteSettingsLine(const SiteSettings &settings);

// Writes data.dat through a temporary file; false (and the file unchanged) on failure.
bool saveSiteSettings(const QString &path, const SiteSettings &settings);

// Conversions of data.dat fields. A flag is a number (non-zero is true) or True/False; a
// limit is a 16-bit number, fractions rounded half to even. nullopt when not convertible.
std::optional<bool> settingsBool(const QString &text);
std::optional<qint16> settingsInt16(const QString &text);
// A list field split at every "{}" (so it ends with one empty element), and the reverse:
// every word followed by "{}".
QStringList splitSettingsList(const QString &field);
QString joinSettingsList(const QStringList &words);
// The first line of a text file without its line end; false when the file cannot be read.
bool readFirstLine(const QString &path, QString &line);

} // namespace catalogue
