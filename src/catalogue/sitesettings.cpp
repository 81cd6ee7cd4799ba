/*
 * Turns the single text line of a site's data.dat into a SiteSettings and back. Loading takes the
 * first line, splits it at "|" and converts ten fields by position: six flags, two 16-bit limits,
 * two "{}" lists. Whatever follows the tenth is handed on as "name=value" fields, which may come
 * in any order. Saving builds the same layout in the same order, so a change to the position or
 * form of a field has to be made on both sides. The text conversions report failure through an
 * empty optional, which the loader turns into a message naming the field.
 */
#include "catalogue/sitesettings.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"

#include <QFile>
#include <cmath>
#include <optional>

namespace catalogue {

namespace {
std::optional<double> toNumber(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}
} // namespace

std::optional<bool> settingsBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Any other number counts, so "-1" and "0.5" are true and "0.0" is false; empty text is
    // neither and gives nullopt.
    const auto v = toNumber(t);
    if (!v)
        return std::nullopt;
    return *v != 0;
}

std::optional<qint16> settingsInt16(const QString &text)
{
    const auto v = toNumber(text);
    if (!v)
        return std::nullopt;
    // The range is tested after rounding: "32767.4" becomes 32767 and passes, "32767.5" becomes
    // 32768 and is refused. Casting an out-of-range double to qint16 would be undefined.
    const double r = std::nearbyint(*v); // halves go to the even neighbour
    if (r < -32768 || r > 32767)
        return std::nullopt;
    return static_cast<qint16>(r);
}

QStringList splitSettingsList(const QString &field)
{
    // An empty field gives a list of one empty string, not an empty list; "a{}b{}" gives "a", "b"
    // and "".
    return field.split(QStringLiteral("{}"));
}

QString joinSettingsList(const QStringList &words)
{
    QString out;
    for (const QString &w : words)
        out += w + QStringLiteral("{}");
    return out;
}

bool readFirstLine(const QString &path, QString &line)
{
    QFile file(path);
    if (!fileExists(path) || !file.open(QIODevice::ReadOnly))
        return false;
    // An empty file still succeeds, with an empty line; only a missing or unopenable file returns
    // false, and then the caller's line is left untouched.
    QByteArray bytes = file.readLine();
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    line = QString::fromUtf8(bytes);
    return true;
}

bool loadSiteSettings(const QString &path, SiteSettings &settings, QStringList *problems)
{
    static const char *const fieldNames[] = {
        "ignore file types",  "skip dynamic pages", "limit pages",    "no parent folders",
        "limit folder depth", "ignore URLs",        "page limit",     "folder depth limit",
        "ignored URL words",  "ignored file types"};
    // Where the file went wrong, so the user can find it; the site itself stays usable.
    auto fail = [&path, problems](int field, const QString &problem) {
        // field counts from 0 and the message from 1, so 6 reads "field 7 (page limit)"; -1 stands
        // for a problem tied to none of the ten. The name and the problem go into one arg call, so
        // a "%" sequence in text quoted from the file is not taken for a placeholder.
        QString where;
        if (field >= 0)
            where = QStringLiteral("Line 1, field %1 (%2): %3")
                        .arg(field + 1)
                        .arg(QLatin1String(fieldNames[field]), problem);
        else
            where = problem;
        const QString text = QStringLiteral("Error: the data file could not be read.  Looking in:")
            + QLatin1String("\r\n\r\n") + path + QLatin1String("\r\n\r\n") + where + QLatin1String("\r\n\r\n")
            + QStringLiteral("Use Edit to correct the settings of this site and save them, or Delete to remove it.");
        if (problems)
            *problems << text;
        else
            showMessage(text);
        return false;
    };
    QString line;
    if (!readFirstLine(path, line))
        return fail(-1, QStringLiteral("The file is missing or cannot be opened."));
    // Empty parts are kept, so positions hold. An empty line still yields one empty field, and is
    // therefore reported as a bad first flag rather than a missing one.
    const QStringList f = line.split(QLatin1Char('|'));
    auto missing = [&](int i) { return fail(i, QStringLiteral("the value is missing")); };
    // Fields are taken in file order; the first that is missing or not convertible ends the
    // load, leaving the later fields as they were.
    bool *flags[] = {&settings.ignoreFileTypes, &settings.skipDynamicPages, &settings.limitPages,
                     &settings.noParentDirs,    &settings.limitSubdirs,     &settings.ignoreUrls};
    for (int i = 0; i < 6; ++i) {
        if (i >= f.size())
            return missing(i);
        const auto v = settingsBool(f.at(i));
        if (!v)
            return fail(i, QStringLiteral("\"%1\" is not 0 or 1").arg(f.at(i)));
        *flags[i] = *v;
    }
    qint16 *numbers[] = {&settings.maxPages, &settings.maxSubdirLevels};
    for (int i = 0; i < 2; ++i) {
        if (6 + i >= f.size())
            return missing(6 + i);
        const auto v = settingsInt16(f.at(6 + i));
        if (!v)
            return fail(6 + i, QStringLiteral("\"%1\" is not a whole number").arg(f.at(6 + i)));
        *numbers[i] = *v;
    }
    if (f.size() < 9)
        return missing(8);
    // Stored before the tenth field is checked, so a line with just nine fields fails but leaves
    // this list loaded.
    settings.ignoreUrlList = splitSettingsList(f.at(8));
    if (f.size() < 10)
        return missing(9);
    settings.ignoreTypeList = splitSettingsList(f.at(9));
    // With exactly ten fields the remainder is empty, and the call still matters: it puts the
    // named settings back to their defaults.
    QString problem;
    if (!readExtraSettingsFields(f.mid(10), settings, &problem))
        return fail(-1, QStringLiteral("Line 1: ") + problem);
    return true;
}

QStringList extraSettingsFields(const SiteSettings &s)
{
    QStringList out;
    if (s.ignoreRobots)
        out << QStringLiteral("ignore-robots=1");
    if (s.requestsPerSecond > 0)
        out << QStringLiteral("requests-per-second=%1").arg(s.requestsPerSecond);
    if (s.maxKBytesPerSecond > 0)
        out << QStringLiteral("max-kbytes-per-second=%1").arg(s.maxKBytesPerSecond);
    if (!s.offsiteRequisites)
        out << QStringLiteral("offsite-requisites=0");
    for (const QString &host : s.alsoHosts)
        out << QStringLiteral("also-host=") + host;
    if (s.renderPages)
        out << QStringLiteral("render=1");
    if (s.renderAllPages)
        out << QStringLiteral("render-all=1");
    return out;
}

bool readExtraSettingsFields(const QStringList &fields, SiteSettings &s, QString *problem)
{
    // An absent field means the default, so everything is reset first; otherwise a reused
    // SiteSettings would keep the previous site's values, and alsoHosts would grow with each load.
    s.ignoreRobots = false;
    s.requestsPerSecond = 0;
    s.maxKBytesPerSecond = 0;
    s.offsiteRequisites = true;
    s.alsoHosts.clear();
    s.renderPages = false;
    s.renderAllPages = false;
    for (const QString &field : fields) {
        // Only the first "=" separates. Without one, left(-1) returns the whole field as the name
        // and the value is empty, so a bare "render" is refused while an unknown word is passed
        // over.
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        const QString name = field.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : field.mid(eq + 1).trimmed();
        bool ok = true;
        if (name == QLatin1String("ignore-robots")) {
            const auto v = settingsBool(value);
            ok = v.has_value();
            s.ignoreRobots = v.value_or(false);
        } else if (name == QLatin1String("offsite-requisites")) {
            const auto v = settingsBool(value);
            ok = v.has_value();
            s.offsiteRequisites = v.value_or(true);
        } else if (name == QLatin1String("render") || name == QLatin1String("render-all")) {
            const auto v = settingsBool(value);
            ok = v.has_value();
            (name == QLatin1String("render") ? s.renderPages : s.renderAllPages) = v.value_or(false);
        } else if (name == QLatin1String("also-host")) {
            // The ban on "/" refuses a full address or a host with a path; hosts are kept in lower
            // case.
            ok = !value.isEmpty() && !value.contains(QLatin1Char('/'));
            if (ok)
                s.alsoHosts << value.toLower();
        } else if (name == QLatin1String("requests-per-second") || name == QLatin1String("max-kbytes-per-second")) {
            // Unlike the two limits among the ten fields, these must be whole numbers: "2.5" is
            // refused, as are negatives and anything above 1000000. The first letter of the name
            // then picks the target, which works because just one of the two names starts with
            // "r".
            const int v = value.toInt(&ok);
            ok = ok && v >= 0 && v <= 1000000;
            (name.startsWith(QLatin1Char('r')) ? s.requestsPerSecond : s.maxKBytesPerSecond) = ok ? v : 0;
        }
        // Stops at the first bad field: those before it stay applied, those after it keep their
        // defaults.
        if (!ok) {
            if (problem)
                *problem = QStringLiteral("\"%1\" is not a valid setting").arg(field);
            return false;
        }
    }
    return true;
}

QByteArray siteSettingsLine(const SiteSettings &s)
{
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    // A loaded list ends with the empty element after its last "{}"; it is not an item.
    auto list = [](QStringList words) {
        // Without this, a loaded "a{}" (the items "a" and "") would be written as "a{}{}" and gain
        // another empty item with every load and save. Only one trailing empty item is dropped,
        // and a list without one is written in full.
        if (!words.isEmpty() && words.last().isEmpty())
            words.removeLast();
        return joinSettingsList(words);
    };
    const QStringList fields = {b(s.ignoreFileTypes),
                                b(s.skipDynamicPages),
                                b(s.limitPages),
                                b(s.noParentDirs),
                                b(s.limitSubdirs),
                                b(s.ignoreUrls),
                                QString::number(s.maxPages),
                                QString::number(s.maxSubdirLevels),
                                list(s.ignoreUrlList),
                                list(s.ignoreTypeList)};
    // Default settings give "0|0|0|0|0|0|0|0||": the ten positional fields are written even when
    // empty or switched off, since the loader finds them by place.
    return (fields + extraSettingsFields(s)).join(QLatin1Char('|')).toUtf8();
}

bool saveSiteSettings(const QString &path, const SiteSettings &settings)
{
    // The line end added here is what readFirstLine strips again, so it never becomes part of the
    // last field.
    return writeFileAtomically(path, siteSettingsLine(settings) + "\r\n");
}

} // namespace catalogue
