/*
 * Writes a frontier as the text of a resume file and reads such a text back. A row has five fields
 * with bars between them: kind, URL, size, state and icon. Reading goes from readResumeRows()
 * through parseResumeRow() to ResumeReader, which adds the URL and lets applyResumeRow() set its
 * state; a row that makes no new record is kept as an extra line. Writing runs the other way in
 * resumeFileText(), which needs only a Store, so a snapshot will do, and puts the extra lines back
 * between the records.
 */
#include "frontier/resumecodec.h"

namespace frontier {

namespace {

QByteArray field(const QString &text, bool isUrl)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('|')) {
        // The CR LF pair goes first so that it leaves one space, not two. A bar is escaped in a
        // URL and blanked elsewhere; left alone it would shift the fields after it.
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
    // One byte per UTF-16 unit is right for ASCII only. At the first character that does not fit,
    // the output is cut back to this point and the whole field is done again by field().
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

void appendResumeRow(QByteArray &out, int kind, const QString &url, const QString &size,
                     const QString &state, int icon)
{
    if (kind >= 0 && kind < 10)
        out += char('0' + kind);
    else
        out += QByteArray::number(kind);
    out += '|';
    appendField(out, url, true);
    out += '|';
    appendField(out, size, false);
    out += '|';
    appendField(out, state, false);
    out += '|';
    if (icon >= 0 && icon < 10)
        out += char('0' + icon);
    else
        out += QByteArray::number(icon);
    out += "\r\n";
}

bool parseResumeRow(QByteArrayView line, ResumeRow &row)
{
    if (!line.contains('|'))
        return false;
    // The first five fields; anything after a fifth bar is not read.
    QByteArrayView fields[5];
    int count = 0;
    qsizetype from = 0;
    while (count < 5) {
        const qsizetype bar = line.indexOf('|', from);
        if (bar < 0) {
            // The last field has no bar behind it and takes the rest of the line. For "1|u|s|t"
            // that is already the fourth, so the count test below refuses the row.
            fields[count++] = line.sliced(from);
            break;
        }
        fields[count++] = line.sliced(from, bar - from);
        from = bar + 1;
    }
    if (count < 5)
        return false;
    bool ok = false;
    const int kind = fields[0].toInt(&ok);
    // The reader turns this number less one into a Kind, which indexes the per-kind arrays, so
    // nothing outside 1 to 3 may pass.
    if (!ok || kind < 1 || kind > kindCount)
        return false;
    const int icon = fields[4].toInt(&ok);
    if (!ok || fields[1].isEmpty())
        return false;
    row.kind = kind;
    row.url = QString::fromUtf8(fields[1]);
    row.size = QString::fromUtf8(fields[2]);
    row.state = QString::fromUtf8(fields[3]);
    row.icon = icon;
    return !row.url.isEmpty();
}

bool isResumeState(const QString &st)
{
    return st == statetext::No || st == statetext::Yes || st == statetext::Skipped
        || st == statetext::Excluded || st == statetext::ExcludedRobots
        || st == statetext::ExcludedRedirect;
}

void readResumeRows(QByteArrayView all, const std::function<void(int, ResumeRow &)> &take,
                    QList<int> *unreadable)
{
    qsizetype from = 0;
    int lineNumber = 0;
    // One row serves all lines. The callback may change it, since a successful parse sets all five
    // fields anew.
    ResumeRow row;
    while (from < all.size()) {
        qsizetype end = all.indexOf('\n', from);
        // A last line without a line feed is read to the end of the text.
        if (end < 0)
            end = all.size();
        QByteArrayView line = all.sliced(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        from = end + 1;
        // Blank lines are counted too, so that the numbers reported match the lines of the file.
        ++lineNumber;
        if (line.trimmed().isEmpty())
            continue;
        if (!parseResumeRow(line, row)) {
            if (unreadable)
                *unreadable << lineNumber;
            continue;
        }
        take(lineNumber, row);
    }
}

QString resumeProblemText(const QString &path, const QList<int> &unreadable, const QList<int> &refetched)
{
    if (unreadable.isEmpty() && refetched.isEmpty())
        return QString();
    auto lineList = [](const QList<int> &lines) {
        QStringList words;
        // The list stops after 20 numbers: 21 lines give 20 numbers and "...".
        for (int i = 0; i < lines.size() && i < 20; ++i)
            words << QString::number(lines[i]);
        if (lines.size() > 20)
            words << QStringLiteral("...");
        return words.join(QStringLiteral(", "));
    };
    // The path is appended rather than passed through arg(), so a "%1" in a file name stays as it
    // is.
    QString text = QStringLiteral("Some rows of the resume file could not be understood:\r\n") + path;
    if (unreadable.size() == 1)
        text += QStringLiteral("\r\n\r\n1 row was left out (line %1).").arg(unreadable.first());
    else if (!unreadable.isEmpty())
        text += QStringLiteral("\r\n\r\n%1 rows were left out (lines %2).")
                    .arg(unreadable.size())
                    .arg(lineList(unreadable));
    if (refetched.size() == 1)
        text += QStringLiteral("\r\n\r\n1 row had no valid state and will be fetched again (line %1).")
                    .arg(refetched.first());
    else if (!refetched.isEmpty())
        text += QStringLiteral("\r\n\r\n%1 rows had no valid state and will be fetched again "
                               "(lines %2).")
                    .arg(refetched.size())
                    .arg(lineList(refetched));
    text += QStringLiteral("\r\n\r\nStart copies the whole site again if anything is missing.");
    return text;
}

// --- The frontier's side ---------------------------------------------------------------

namespace {

// The leading number of an error text ("404 Not Found" -> 404), 0 when it has none.
int leadingCode(QStringView text)
{
    qsizetype n = 0;
    // Counting goes on to a fourth digit so that "4040" gives 4 and therefore no code, instead of
    // being read as 404.
    while (n < text.size() && n < 4 && text[n].isDigit())
        ++n;
    return n == 3 ? text.left(3).toInt() : 0;
}

} // namespace

void applyResumeRow(Frontier &f, Id id, const QString &size, const QString &state)
{
    // "Yes" with an error in the size column is a failure; the size column itself is kept
    // as the list showed it.
    const bool error = size.startsWith(QLatin1String("Error"));
    if (state == statetext::Yes) {
        // "Error 404 Not Found" loses its first six characters and gives code 404 with the text
        // "404 Not Found". The qMin covers a bare "Error", which has only five: sliced() may not
        // start past the end, while mid() may.
        if (error)
            f.fail(id, leadingCode(QStringView(size).sliced(qMin<qsizetype>(6, size.size()))), size.mid(6));
        else
            f.finish(id, -1);
    } else if (state == statetext::Skipped) {
        f.setState(id, State::Skipped);
    } else if (state == statetext::Excluded) {
        f.setState(id, State::Excluded, Reason::Rule);
    } else if (state == statetext::ExcludedRobots) {
        f.setState(id, State::Excluded, Reason::Robots);
    } else if (state == statetext::ExcludedRedirect) {
        f.setState(id, State::Excluded, Reason::Redirect);
    } else if (f.state(id) != State::Waiting && f.state(id) != State::InFlight) {
        f.setState(id, State::Waiting);
    }
    // This has to come last, because finish() and fail() clear the kept caption.
    f.keepCaption(id, size);
}

class ResumeReader {
public:
    static ResumeReport read(QByteArrayView text, Frontier &f, const QSet<QString> &httpsHosts)
    {
        // The previous content goes even when the text turns out to hold no readable row.
        f.clear();
        ResumeReport report;
        const QString errorPrefix = QStringLiteral("Error");
        readResumeRows(
            text,
            [&](int line, ResumeRow &row) {
                if (!isResumeState(row.state)) {
                    // Nothing says its file is whole: fetched again.
                    report.refetched << line;
                    row.state = statetext::No;
                }
                const Kind kind = Kind(row.kind - 1);
                // A row's URL carries no scheme, so the host is looked up in httpsHosts; with an
                // empty set the host key is not even worked out.
                const bool https = !httpsHosts.isEmpty()
                    && httpsHosts.contains(url::Url::hostKeyOfQueueText(row.url));
                const url::Url u = url::Url::fromQueueText(row.url, https);
                const Frontier::Added added = f.add(u, kind);
                // The URL is already known or cannot be held. The line is rebuilt from the parsed
                // fields, and its CR LF is cut off because resumeFileText() adds one to each extra
                // line.
                if (!added.added) {
                    QByteArray extra;
                    appendResumeRow(extra, row.kind, row.url, row.size, row.state, row.icon);
                    extra.chop(2);
                    f.addExtra(kind, std::move(extra));
                    return;
                }
                const Id id = added.id;
                const QByteArrayView stored = f.urlBytes(id);
                // The stored form can differ from what the file said; then the file's own text is
                // kept, and queueText() writes that one back.
                if (QLatin1StringView(stored.sliced(stored.indexOf("://") + 3)) != row.url)
                    f.keepQueueText(id, row.url);
                f.setIcon(id, row.icon);
                applyResumeRow(f, id, row.size, row.state);
            },
            &report.unreadable);
        return report;
    }
};

ResumeReport readResumeFile(QByteArrayView text, Frontier &f, const QSet<QString> &httpsHosts)
{
    return ResumeReader::read(text, f, httpsHosts);
}

QString stateText(State state, Reason reason)
{
    switch (state) {
    case State::Waiting:
    // A transfer under way is saved as not done, so a crawl resumed from the file fetches it
    // again.
    case State::InFlight:
        return statetext::No;
    case State::Done:
    // Both are "Yes" in the file; the "Error" at the start of the size column tells them apart
    // when it is read back.
    case State::Failed:
        return statetext::Yes;
    case State::Skipped:
        return statetext::Skipped;
    case State::Excluded:
        return reason == Reason::Robots     ? statetext::ExcludedRobots
            : reason == Reason::Redirect ? statetext::ExcludedRedirect
                                         : statetext::Excluded;
    }
    return statetext::No;
}

QString sizeCaption(const Store &s, Id id, FormatBytes formatBytes)
{
    // A kept caption wins, because the byte count of a record read from a file is not known.
    if (s.hasKeptCaption(id))
        return s.keptCaption(id);
    // A failure without a text still gives "Error ", which applyResumeRow() recognises as a
    // failure.
    if (s.state(id) == State::Failed || !s.errorText(id).isEmpty())
        return QStringLiteral("Error ") + s.errorText(id);
    // An unknown size, stored as -1, is formatted as 0 bytes.
    return formatBytes(double(qMax<qint64>(0, s.bytes(id))));
}

QByteArray resumeFileText(const Store &s, FormatBytes formatBytes, const RowOverride &override)
{
    QByteArray text;
    // The 64 bytes per record only spare reallocations; longer rows make the text grow as usual.
    text.reserve(s.size() * 64 + 2);
    for (int k = 0; k < kindCount; ++k) {
        const Kind kind = Kind(k);
        QVector<const Store::Extra *> extras;
        for (const Store::Extra &x : s.extras()) {
            if (x.kind == kind)
                extras << &x;
        }
        qsizetype e = 0;
        // The extra rows that came before record `id` (ids grow down a list).
        const auto extrasBefore = [&](Id id) {
            // An extra anchored to record 4 is written before the next higher id, even if record 4
            // has since been removed, because ids are compared by order. noId is the largest
            // number and means the very start here, so it needs its own test. Extras were added in
            // file order, so the index only moves forward.
            while (e < extras.size() && (extras[e]->after == noId || extras[e]->after < id)) {
                text += extras[e]->line;
                text += "\r\n";
                ++e;
            }
        };
        for (const Id id : s.order(kind)) {
            extrasBefore(id);
            const QString url = s.queueText(id);
            QString size = sizeCaption(s, id, formatBytes);
            QString state = stateText(s.state(id), s.reason(id));
            // This runs before the row is appended, so a size or state changed here is what the
            // file gets.
            if (override)
                override(kind, url, size, state);
            appendResumeRow(text, k + 1, url, size, state, s.icon(id));
        }
        // As noId is above every real id, this writes the extras still left, including those of a
        // kind without records.
        extrasBefore(noId);
    }
    // The rows are followed by one empty line.
    text += "\r\n";
    return text;
}

} // namespace frontier
