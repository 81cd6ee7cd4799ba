#include "crawl/resume.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace crawl {

namespace {

// A field never holds the line end or the field separator, which would cut its row apart
// and lose it on loading: line breaks (a multi-line error text) become blanks, and a "|"
// in a URL is written in its escaped form, which names the same resource.
QByteArray field(const QString &text, bool isUrl)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('|')) {
        bytes.replace("\r\n", " ");
        bytes.replace('\r', ' ');
        bytes.replace('\n', ' ');
        bytes.replace("|", isUrl ? "%7C" : " ");
    }
    return bytes;
}

// Appends `text` as field() gives it. Nearly every field is plain ASCII without a line end
// or a bar: copied as it stands, without a text of its own (a crawl of tens of thousands
// of rows saves them all every few seconds).
void appendField(QByteArray &out, const QString &text, bool isUrl)
{
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char *to = out.data() + start;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u == u'\r' || u == u'\n' || u == u'|') {
            out.truncate(start);
            out += field(text, isUrl);
            return;
        }
        *to++ = char(u);
    }
}

} // namespace

QByteArray resumeDataText(const Queues &queues, const QSet<QString> &unwritten,
                          const KeptRows *kept)
{
    QByteArray text;
    qsizetype total = 2;
    for (const CrawlQueue *q : queues) {
        for (const QueueEntry &e : q->entries())
            total += e.url.size() + e.size.size() + e.state.size() + 16;
    }
    text.reserve(total);
    for (int channel = 0; channel < channelCount; ++channel) {
        const QByteArray kind = QByteArray::number(kindOfChannel(channel)) + '|';
        for (const QueueEntry &e : queues[channel]->entries()) {
            text += kind;
            appendField(text, e.url, true);
            text += '|';
            const bool pending = channel == ChannelPages && !unwritten.isEmpty()
                && e.state == state::Yes && unwritten.contains(e.url);
            const QString *keptSize = nullptr;
            if (kept && (e.state == state::No || pending)) {
                const auto it = (*kept)[channel].constFind(e.url);
                if (it != (*kept)[channel].cend())
                    keptSize = &it.value();
            }
            appendField(text, keptSize ? *keptSize : e.size, false);
            text += '|';
            appendField(text, keptSize ? state::Yes : pending ? state::No : e.state, false);
            text += '|';
            if (e.icon >= 0 && e.icon < 10)
                text += char('0' + e.icon);
            else
                text += QByteArray::number(e.icon);
            text += "\r\n";
        }
    }
    // The text is written as one line, so the file ends with one empty line.
    text += "\r\n";
    return text;
}

bool saveResumeData(const QString &siteFolder, const Queues &queues,
                    const QSet<QString> &unwritten, const KeptRows *kept,
                    catalogue::BackgroundWriter *later)
{
    if (siteFolder.isEmpty())
        return false;
    catalogue::makeDirs(siteFolder);
    const QString path = siteFolder + QStringLiteral("/data2.dat");
    QByteArray text = resumeDataText(queues, unwritten, kept);
    if (later) {
        later->write(path, std::move(text));
        return true;
    }
    return catalogue::writeFileAtomically(path, text);
}

namespace {

// One row of the file, or false when the line is not a valid row.
bool parseLine(QByteArrayView line, int &channel, QueueEntry &entry)
{
    if (!line.contains('|'))
        return false;
    const QList<QByteArrayView> fields = [&] {
        QList<QByteArrayView> out;
        qsizetype from = 0;
        while (out.size() < 5) {
            const qsizetype bar = line.indexOf('|', from);
            if (bar < 0) {
                out << line.sliced(from);
                break;
            }
            out << line.sliced(from, bar - from);
            from = bar + 1;
        }
        return out;
    }();
    if (fields.size() < 5)
        return false;
    bool ok = false;
    const int kind = fields[0].toInt(&ok);
    if (!ok || kind < 1 || kind > channelCount)
        return false;
    const int icon = fields[4].toInt(&ok);
    if (!ok)
        return false;
    channel = channelOfKind(kind);
    entry.url = QString::fromUtf8(fields[1]);
    entry.size = QString::fromUtf8(fields[2]);
    entry.state = QString::fromUtf8(fields[3]);
    entry.icon = icon;
    return true;
}

} // namespace

bool loadResumeData(const QString &path, const Queues &queues, QStringList *problems)
{
    const auto report = [problems](const QString &text) {
        if (problems)
            *problems << text;
        else
            catalogue::showMessage(text);
    };
    std::array<QVector<QueueEntry>, channelCount> rows;
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        for (CrawlQueue *q : queues)
            q->clear();
        report(QStringLiteral("Error: Could not load resume data.  Looking for file: \r\n\r\n") + path);
        return false;
    }
    // Rows that cannot be understood are reported rather than silently dropped; a row whose
    // state is damaged is fetched again, since nothing says its file is whole.
    QList<int> unreadable, refetched;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray all = file.readAll();
        qsizetype from = 0;
        int lineNumber = 0;
        while (from < all.size()) {
            qsizetype end = all.indexOf('\n', from);
            if (end < 0)
                end = all.size();
            QByteArrayView line(all.constData() + from, end - from);
            if (line.endsWith('\r'))
                line.chop(1);
            from = end + 1;
            ++lineNumber;
            if (line.trimmed().isEmpty())
                continue;
            int channel = 0;
            QueueEntry entry;
            if (!parseLine(line, channel, entry) || entry.url.isEmpty()) {
                unreadable << lineNumber;
                continue;
            }
            if (entry.state != state::No && entry.state != state::Yes && !state::isLeftOut(entry.state)) {
                refetched << lineNumber;
                entry.state = state::No;
            }
            rows[channel].append(std::move(entry));
        }
    }
    if (!unreadable.isEmpty() || !refetched.isEmpty()) {
        auto lineList = [](const QList<int> &lines) {
            QStringList words;
            for (int i = 0; i < lines.size() && i < 20; ++i)
                words << QString::number(lines[i]);
            if (lines.size() > 20)
                words << QStringLiteral("...");
            return words.join(QStringLiteral(", "));
        };
        QString text = QStringLiteral("Some rows of the resume file could not be understood:\r\n") + path;
        if (!unreadable.isEmpty())
            text += QStringLiteral("\r\n\r\n%1 row(s) were left out (line %2).")
                        .arg(unreadable.size())
                        .arg(lineList(unreadable));
        if (!refetched.isEmpty())
            text += QStringLiteral("\r\n\r\n%1 row(s) had no valid state and will be fetched again "
                                   "(line %2).")
                        .arg(refetched.size())
                        .arg(lineList(refetched));
        text += QStringLiteral("\r\n\r\nStart copies the whole site again if anything is missing.");
        report(text);
    }
    for (int channel = 0; channel < channelCount; ++channel)
        queues[channel]->reset(std::move(rows[channel]));
    return true;
}

} // namespace crawl
