#pragma once
// The resume file data2.dat, one row per list entry:
//     kind|url|size|state|icon CR LF
// kind 1 pages, 2 pictures, 3 other files; url in the scheme-less form "host[:port]/path";
// size as the list shows it ("18 KB", "Error 404 Not Found"); state "Yes", "No", "Skipped",
// "Excluded by rule", "Excluded by robots.txt" or "Excluded by rule (redirect)"; the lists one after another, and one
// empty line at the end. The rows are read and written here and nowhere else.
#include "frontier/frontier.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace frontier {

namespace statetext {
inline const QString No = QStringLiteral("No");
inline const QString Yes = QStringLiteral("Yes");
inline const QString Skipped = QStringLiteral("Skipped");
inline const QString Excluded = QStringLiteral("Excluded by rule");
inline const QString ExcludedRobots = QStringLiteral("Excluded by robots.txt");
inline const QString ExcludedRedirect = QStringLiteral("Excluded by rule (redirect)");
} // namespace statetext

struct ResumeRow {
    int kind = 0; // 1..3
    QString url;
    QString size;
    QString state;
    int icon = 0;
};

// Appends one row and its line end. A field never holds the line end or the separator,
// which would cut the row apart: line breaks become blanks, a "|" in a URL its escaped
// form "%7C" (naming the same resource), elsewhere a blank.
void appendResumeRow(QByteArray &out, int kind, const QString &url, const QString &size,
                     const QString &state, int icon);
// One line (without its line end) as a row; false when it is not a valid one.
bool parseResumeRow(QByteArrayView line, ResumeRow &row);
// Whether a state text is one the file may hold.
bool isResumeState(const QString &state);

// Reads a whole file: every row that is valid, with its line number; the numbers of the
// lines that are not go to `unreadable`. Blank lines are skipped; CR LF and LF both end a
// line.
void readResumeRows(QByteArrayView text, const std::function<void(int line, ResumeRow &row)> &take,
                    QList<int> *unreadable);
// The message naming the lines that were left out or fetched again, or empty when none.
QString resumeProblemText(const QString &path, const QList<int> &unreadable, const QList<int> &refetched);

// --- The frontier's side ---------------------------------------------------------------

struct ResumeReport {
    QList<int> unreadable; // lines left out
    QList<int> refetched;  // lines whose state was damaged: waiting again
};

// Fills `f` (cleared first) from a file's text. The file names URLs without their scheme:
// hosts in `httpsHosts` ("host[:port]" in lower case) are reached over TLS, the rest over
// plain HTTP. A row naming a URL already read, or one the crawl cannot fetch, is no record
// of its own; it is kept as it stands and written back in its place, so a file reads back
// byte for byte.
ResumeReport readResumeFile(QByteArrayView text, Frontier &f, const QSet<QString> &httpsHosts = {});

// The size column of a record without a kept caption: "Error " + the error text for a
// failure, else the bytes as the list shows them (`formatBytes`, 0 while not known).
using FormatBytes = QString (*)(double);
QString sizeCaption(const Store &s, Id id, FormatBytes formatBytes);
QString stateText(State state, Reason reason);

// Sets a record as a row of the file says: its state and its size column (kept to show).
void applyResumeRow(Frontier &f, Id id, const QString &size, const QString &state);

// The whole file text for a frontier's content (any thread: give it a snapshot). An
// override may change the size column and state a row is written with.
using RowOverride = std::function<void(Kind kind, const QString &url, QString &size, QString &state)>;
QByteArray resumeFileText(const Store &s, FormatBytes formatBytes, const RowOverride &override = {});

} // namespace frontier
