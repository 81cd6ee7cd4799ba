#pragma once
// What a server said about each saved file so that Update can ask "changed since?": the
// ETag and Last-Modified of the last full response, per queue entry. Kept in the site
// folder beside the resume data (validators.dat); a copy without that file updates with
// plain requests.
#include "catalogue/backgroundwriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace crawl {

struct Validators {
    QByteArray etag;
    QByteArray lastModified;
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
};

// Longer values are not kept: no real server sends them, and each one goes back out as a
// request header.
constexpr qsizetype maxValidatorBytes = 256;

// Whether a value from a server may be stored and sent back in a request header: bounded,
// printable ASCII or blanks, and never a line break or other control byte that could start a
// header line of its own.
bool isSafeValidator(QByteArrayView value);

class ValidatorStore {
public:
    // Unsafe values are dropped (an entry left with neither value is removed).
    void set(int channel, const QString &url, Validators v);
    Validators get(int channel, const QString &url) const;
    void remove(int channel, const QString &url);
    void clear();
    int count() const { return int(m_entries.size()); }
    bool isDirty() const { return m_dirty; }

    // One line per entry: kind, TAB, ETag, TAB, Last-Modified, TAB, URL.
    QByteArray text() const;
    // Replaces the entries with the file text's valid lines; returns how many lines were
    // refused (malformed, or holding an unsafe value).
    int setText(QByteArrayView text);

    // siteFolder/validators.dat. A missing file loads as empty (every entry fetched in
    // full); save writes through a temporary file and only when something changed.
    // With `later` the text is handed to that writer and the store stays marked changed, so
    // the next save in the foreground writes it for certain.
    static QString filePath(const QString &siteFolder);
    void load(const QString &siteFolder);
    bool save(const QString &siteFolder, catalogue::BackgroundWriter *later = nullptr);

private:
    static QString key(int channel, const QString &url);
    QHash<QString, Validators> m_entries; // "kind|url"
    bool m_dirty = false;
};

} // namespace crawl
