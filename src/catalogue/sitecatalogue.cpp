/*
 * Keeps the site list in m_rows and reads and writes it as sites.dat, one "name|code|url" record a
 * line. loadSites() replaces the rows from the file and saveSites() rewrites the file from the
 * rows, but appendSite() changes the file alone, so loadSites() must follow before the new row
 * shows. Only the status text stands for the code in memory: lookOfCode() turns a code into text,
 * icon and colour, and statusCode() turns the text back when saving.
 */
#include "catalogue/sitecatalogue.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"

#include <QFile>
#include <QSet>

namespace catalogue {

namespace {
const QByteArray crlf("\r\n");

struct StatusLook {
    const char *text;
    int icon;
    quint32 colour;
};

// The row's look for a stored code; anything but 1..3 is an error record.
StatusLook lookOfCode(const QString &code)
{
    if (code == QLatin1String("1"))
        return {"Pending", 1, 0x000000};
    if (code == QLatin1String("2"))
        return {"Partial", 2, 0xC00000};
    if (code == QLatin1String("3"))
        return {"Complete", 3, 0x008000};
    return {"Error", 0, 0xC00000};
}

QByteArray recordBytes(const QString &name, const QString &code, const QString &url)
{
    return (name + QLatin1Char('|') + code + QLatin1Char('|') + url).toUtf8();
}

void reportWriteFailure(const QString &path, const QString &reason)
{
    showMessage(QStringLiteral("The site list could not be saved to:") + QLatin1String("\r\n") + path
                + QLatin1String("\r\n\r\n") + reason + QLatin1String("\r\n\r\n")
                + QStringLiteral("The file was left as it was."));
}
} // namespace

SiteCatalogue::SiteCatalogue(QObject *parent) : QObject(parent) {}

QString SiteCatalogue::sitesFile() const
{
    return appDataFolder() + QStringLiteral("/sites.dat");
}

// Clears the selection without emitting selectionChanged, so listeners have to take it from
// rowsReset. That signal comes on every path, also when the file cannot be opened and the list
// stays empty.
void SiteCatalogue::loadSites()
{
    m_rows.clear();
    m_selected = -1;
    const QString path = sitesFile();
    if (!fileExists(path)) {
        // First start: leave an empty catalogue behind (only when the folder exists).
        writeFileAtomically(path, crlf);
        Q_EMIT rowsReset();
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray all = file.readAll();
        QSet<QString> keys;
        // Blank lines are skipped because both writers put extra line ends around records.
        // "Docs|3" becomes a complete site without a URL, and a line of just "Docs" a pending one.
        for (QByteArray line : all.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty() || line == " ")
                continue;
            const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('|'));
            // A line without a code reads as a pending site, one without a URL has no key.
            const QString code = fields.size() > 1 ? fields.at(1) : QStringLiteral("1");
            const StatusLook look = lookOfCode(code);
            SiteRow row;
            row.name = fields.at(0);
            row.status = QLatin1String(look.text);
            row.icon = look.icon;
            row.colour = look.colour;
            // Row keys are unique: a URL held by an earlier row is not given again.
            const QString url = fields.value(2);
            if (!url.isEmpty() && !keys.contains(url)) {
                keys.insert(url);
                row.url = url;
            }
            m_rows.append(row);
        }
    }
    Q_EMIT rowsReset();
}

// Rewrites the whole file from memory, so records that appendSite() added since the last load
// would be lost; load first.
bool SiteCatalogue::saveSites()
{
    QByteArray bytes;
    for (const SiteRow &row : std::as_const(m_rows))
        bytes += recordBytes(row.name, QString::number(statusCode(row.status)), row.url) + crlf + crlf;
    QString error;
    if (!writeFileAtomically(sitesFile(), bytes, &error)) {
        reportWriteFailure(sitesFile(), error);
        return false;
    }
    return true;
}

// The record gets a line end in front as well, so it starts on a line of its own even when the old
// text does not end with one.
bool SiteCatalogue::appendSite(const QString &name, const QString &code, const QString &url)
{
    const QString path = sitesFile();
    QByteArray old;
    QFile file(path);
    if (file.exists()) {
        // Without the old text the rewrite below would drop every other site, so a file that
        // cannot be read stops here.
        if (!file.open(QIODevice::ReadOnly)) {
            reportWriteFailure(path, file.errorString());
            return false;
        }
        old = file.readAll();
        file.close();
    }
    QString error;
    if (!writeFileAtomically(path, old + crlf + recordBytes(name, code, url) + crlf, &error)) {
        reportWriteFailure(path, error);
        return false;
    }
    return true;
}

void SiteCatalogue::setSiteStatus(int code)
{
    // Without a selected row, or with a code outside 0 to 3, no row changes, but the list is still
    // saved below.
    if (code >= StatusError && code <= StatusComplete && m_selected >= 0 && m_selected < m_rows.size()) {
        const StatusLook look = lookOfCode(QString::number(code));
        // The colour follows at the next load, as the icon and text change at once.
        m_rows[m_selected].status = QLatin1String(look.text);
        m_rows[m_selected].icon = look.icon;
        Q_EMIT rowChanged(m_selected);
    }
    saveSites();
}

int SiteCatalogue::findByName(const QString &name) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name == name)
            return i;
    return -1;
}

// An empty url finds the first row that has none, such as one whose URL an earlier row already
// holds.
int SiteCatalogue::findByUrl(const QString &url) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].url == url)
            return i;
    return -1;
}

// Changes memory only; saveSites() makes it last. An index out of range, such as the -1 of a
// failed search, does nothing.
void SiteCatalogue::removeRow(int i)
{
    if (i < 0 || i >= m_rows.size())
        return;
    m_rows.remove(i);
    // The selection stays on the same site: with row 3 selected, removing row 1 makes it row 2.
    // Removing the selected row itself leaves none selected.
    if (m_selected == i)
        m_selected = -1;
    else if (m_selected > i)
        --m_selected;
    Q_EMIT rowsReset();
}

// An index out of range clears the selection. The signal is sent even when the selection stays the
// same.
void SiteCatalogue::setSelectedRow(int i)
{
    m_selected = (i >= 0 && i < m_rows.size()) ? i : -1;
    Q_EMIT selectionChanged(m_selected);
}

// The pointer leads into m_rows, so it must not be kept across loadSites() or removeRow().
const SiteRow *SiteCatalogue::selected() const
{
    return m_selected >= 0 && m_selected < m_rows.size() ? &m_rows[m_selected] : nullptr;
}

// Compares the exact English texts that lookOfCode() gives, so a translated or changed text would
// be saved as an error.
int SiteCatalogue::statusCode(const QString &status)
{
    if (status == QLatin1String("Pending"))
        return StatusPending;
    if (status == QLatin1String("Partial"))
        return StatusPartial;
    if (status == QLatin1String("Complete"))
        return StatusComplete;
    return StatusError;
}

} // namespace catalogue
