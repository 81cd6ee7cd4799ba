#pragma once
// What a server said about each saved file so that Update can ask "changed since?": the
// ETag and Last-Modified of the last full response, per queue entry; and the Content-Type it
// came with, so the served copy answers with the type the site gave. Kept in the site folder
// beside the resume data (validators.dat); a copy without that file updates with plain
// requests, and its files are served with types guessed from their names.
#include "catalogue/backgroundwriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

namespace crawl {

struct Validators {
    QByteArray etag;
    QByteArray lastModified;
    QByteArray contentType; // as the server sent it, parameters included ("text/html; charset=utf-8")
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty() && contentType.isEmpty(); }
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

    // Every entry with its channel, in no particular order.
    void forEach(const std::function<void(int channel, const QString &url, const Validators &)> &visit) const;

    // One line per entry with an ETag or a Last-Modified: kind, TAB, ETag, TAB,
    // Last-Modified, TAB, URL; and one per entry with a content type: "t" and the kind, TAB,
    // content type, TAB, URL. Readers that know only the first kind of line refuse the second
    // and keep the first, so a file written here still serves them.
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
    // The content types seen, so that the entries share a handful of texts.
    QSet<QByteArray> m_contentTypes;
    bool m_dirty = false;
};

} // namespace crawl
