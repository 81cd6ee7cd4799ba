/*
 * Keeps the response headers of fetched URLs in a hash keyed by queue kind and URL, and turns that
 * hash into line-based text and back. Values are checked on both ways in, by set for a server's
 * answer and by setText for a line of the file, so text can write them without escaping. The dirty
 * flag links changes to saving: set, remove and clear raise it, while a load or a successful
 * direct save lowers it.
 */
#include "crawl/validators.h"

#include "catalogue/files.h"
#include "crawl/queue.h"

#include <QFile>

#include <algorithm>

namespace crawl {

namespace {
const QByteArray fileHeader = QByteArrayLiteral("tollbrook-validators 1");
}

bool isSafeValidator(QByteArrayView value)
{
    if (value.size() > maxValidatorBytes)
        return false;
    // A tab fails the lower bound, which keeps the field separator of the stored lines out of the
    // values. An empty value passes, so callers test for emptiness themselves.
    return std::all_of(value.begin(), value.end(), [](char c) {
        const uchar b = uchar(c);
        return b >= 0x20 && b < 0x7f;
    });
}

QString ValidatorStore::key(int channel, const QString &url)
{
    return QString::number(kindOfChannel(channel)) + QLatin1Char('|') + url;
}

void ValidatorStore::set(int channel, const QString &url, Validators v)
{
    // Each value is judged alone: an unusable ETag is dropped without costing the entry its date
    // or content type.
    if (!isSafeValidator(v.etag))
        v.etag.clear();
    if (!isSafeValidator(v.lastModified))
        v.lastModified.clear();
    if (!isSafeValidator(v.contentType))
        v.contentType.clear();
    // The URL ends its stored line.
    if (url.isEmpty() || url.contains(QLatin1Char('\n')) || url.contains(QLatin1Char('\r')))
        return;
    // Nothing usable is left, so an older entry goes too; its values belong to a response that has
    // since been replaced.
    if (v.isEmpty()) {
        remove(channel, url);
        return;
    }
    // insert returns the element already in the set when there is an equal one, so the entry
    // shares that text's data instead of holding its own.
    if (!v.contentType.isEmpty())
        v.contentType = *m_contentTypes.insert(v.contentType);
    // A new key yields an empty slot here. As v is not empty, the comparison then differs and the
    // new entry marks the store changed.
    Validators &slot = m_entries[key(channel, url)];
    if (slot.etag != v.etag || slot.lastModified != v.lastModified || slot.contentType != v.contentType) {
        slot = std::move(v);
        m_dirty = true;
    }
}

Validators ValidatorStore::get(int channel, const QString &url) const
{
    return m_entries.value(key(channel, url));
}

void ValidatorStore::remove(int channel, const QString &url)
{
    if (m_entries.remove(key(channel, url)))
        m_dirty = true;
}

void ValidatorStore::clear()
{
    if (!m_entries.isEmpty())
        m_dirty = true;
    m_entries.clear();
    m_contentTypes.clear();
}

void ValidatorStore::forEach(
    const std::function<void(int channel, const QString &url, const Validators &)> &visit) const
{
    // The visitor must not change this store, because the loop holds an iterator into m_entries.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const QStringView key = it.key();
        const qsizetype bar = key.indexOf(QLatin1Char('|'));
        visit(channelOfKind(key.left(bar).toInt()), key.mid(bar + 1).toString(), it.value());
    }
}

QByteArray ValidatorStore::text() const
{
    // Written whole at every save of a crawl that may hold tens of thousands of entries:
    // one buffer, no text made per entry.
    QByteArray out;
    // 128 bytes per entry is an estimate; longer entries only make the buffer grow.
    out.reserve(fileHeader.size() + 1 + m_entries.size() * 128);
    out += fileHeader;
    out += '\n';
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const QStringView key = it.key();
        const qsizetype bar = key.indexOf(QLatin1Char('|'));
        const QByteArray kind = key.left(bar).toLatin1();
        const QByteArray url = key.mid(bar + 1).toUtf8();
        if (!it->etag.isEmpty() || !it->lastModified.isEmpty()) {
            out += kind;
            out += '\t';
            out += it->etag;
            out += '\t';
            out += it->lastModified;
            out += '\t';
            out += url;
            out += '\n';
        }
        if (!it->contentType.isEmpty()) {
            out += 't';
            out += kind;
            out += '\t';
            out += it->contentType;
            out += '\t';
            out += url;
            out += '\n';
        }
    }
    return out;
}

int ValidatorStore::setText(QByteArrayView text)
{
    m_entries.clear();
    m_contentTypes.clear();
    // The entries now stand for what was read, so refused lines alone do not cause a save.
    m_dirty = false;
    int refused = 0;
    qsizetype from = 0;
    bool first = true;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(from, end - from);
        from = end + 1;
        // Only the first line can be the header; any other first line is parsed as an entry.
        if (first) {
            first = false;
            if (line == fileHeader)
                continue;
        }
        if (line.isEmpty())
            continue;
        // "t" kind TAB type TAB url, or kind TAB etag TAB date TAB url: the URL takes the
        // rest of the line.
        const bool typeLine = line.startsWith('t');
        const QByteArrayView fields = typeLine ? line.sliced(1) : line;
        const qsizetype t1 = fields.indexOf('\t');
        const qsizetype t2 = t1 < 0 ? -1 : fields.indexOf('\t', t1 + 1);
        // A missing tab leaves -1, which makes urlFrom 0 and refuses the line below. For "1 TAB E
        // TAB D TAB u" the tabs are at 1, 3 and 5 and the URL starts at 6.
        const qsizetype t3 = t2 < 0 || typeLine ? -1 : fields.indexOf('\t', t2 + 1);
        const qsizetype urlFrom = typeLine ? t2 + 1 : t3 + 1;
        bool ok = false;
        const int kind = t1 < 0 ? 0 : fields.first(t1).toInt(&ok);
        // This test has to come before the slicing, which needs valid tab positions, and before
        // channelOfKind gets the number.
        if (urlFrom <= 0 || !ok || kind < 1 || kind > channelCount) {
            ++refused;
            continue;
        }
        const QByteArrayView value = fields.sliced(t1 + 1, t2 - t1 - 1); // ETag or type
        const QByteArrayView date = typeLine ? QByteArrayView() : fields.sliced(t2 + 1, t3 - t2 - 1);
        const QString url = QString::fromUtf8(fields.sliced(urlFrom));
        if (!isSafeValidator(value) || !isSafeValidator(date) || url.isEmpty()
            || url.contains(QLatin1Char('\r')) || (value.isEmpty() && date.isEmpty())) {
            ++refused;
            continue;
        }
        // The two lines of one URL meet in the same entry, in either order, since each sets only
        // its own fields. A repeated line overwrites the earlier one.
        Validators &entry = m_entries[key(channelOfKind(kind), url)];
        if (typeLine) {
            entry.contentType = *m_contentTypes.insert(value.toByteArray());
        } else {
            entry.etag = value.toByteArray();
            entry.lastModified = date.toByteArray();
        }
    }
    return refused;
}

QString ValidatorStore::filePath(const QString &siteFolder)
{
    return siteFolder + QStringLiteral("/validators.dat");
}

void ValidatorStore::load(const QString &siteFolder)
{
    QFile f(filePath(siteFolder));
    if (!f.open(QIODevice::ReadOnly)) {
        m_entries.clear();
        m_dirty = false;
        return;
    }
    // Bounded: a damaged or foreign file cannot take the memory (a line is a few hundred
    // bytes; this is room for a few hundred thousand entries).
    setText(f.read(256LL * 1024 * 1024));
}

bool ValidatorStore::save(const QString &siteFolder, catalogue::BackgroundWriter *later)
{
    if (!m_dirty || siteFolder.isEmpty())
        return true;
    if (later) {
        // True means handed over here, not yet written.
        later->write(filePath(siteFolder), text());
        return true;
    }
    if (!catalogue::writeFileAtomically(filePath(siteFolder), text()))
        return false;
    // Lowered only after the write succeeded, so a failed save is tried again by the next one.
    m_dirty = false;
    return true;
}

} // namespace crawl
